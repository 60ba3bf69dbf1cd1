#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Our implementation of the compound file binary format: version 3 (512-byte
// sectors) and 4 (4096-byte sectors) are read, version 3 is written; the mini
// stream and DIFAT chains past 109 FAT sectors both ways.
//
// Reading trusts nothing in the file: every sector number, chain, size and
// directory link is checked, each sector may belong to one chain only, so a
// hostile document costs at most its own size in memory and time.
namespace zxls::cfb {

enum class EntryType : std::uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };

struct Node {
  std::u16string Name;
  EntryType Type = EntryType::Stream;
  std::vector<std::uint8_t> Data;         // streams
  std::vector<std::unique_ptr<Node>> Children; // storages, in directory (sorted) order
};

// Raised for a damaged or hostile document. Kind tells where it failed.
class FormatError : public std::runtime_error {
public:
  enum Kind { Document, Storage, Stream };
  FormatError(Kind kind, const std::string& what) : std::runtime_error(what), FKind(kind) {}
  Kind kind() const { return FKind; }

private:
  Kind FKind;
};

// Parses a whole document held in memory. The root node is returned with its
// subtree; streams carry their bytes.
std::unique_ptr<Node> Parse(const std::uint8_t* data, std::size_t size);

// Reads up to n bytes at offset into out; returns how many it got (fewer only
// at the end of the document).
using ReadAt = std::function<std::size_t(std::size_t offset, std::uint8_t* out, std::size_t n)>;

// The same for a document of the given size read piece by piece (a file):
// each byte is read once, straight into the stream that holds it.
std::unique_ptr<Node> Parse(std::size_t size, const ReadAt& read);

// What the writer needs of a tree: names, kinds, children and stream bytes.
struct View {
  std::u16string Name;
  EntryType Type = EntryType::Stream;
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::vector<View> Children;
};

// Serialises a tree as a version 3 document.
std::vector<std::uint8_t> Serialize(const View& root);

// The format's name order: shorter names first, then by upper-cased code units.
int CompareNames(const std::u16string& a, const std::u16string& b);

constexpr std::size_t kMaxNameLength = 31;
constexpr std::size_t kMaxDocumentSize = std::size_t(1) << 31;

} // namespace zxls::cfb

/*
 * Reads and writes the compound file format, with 512- or 4096-byte sectors on input and 512-byte
 * sectors on output. Reading has a fixed order, as each step needs the one before: the header
 * gives the sector size and table locations, the FAT gives the sector chains, and the directory,
 * itself a chain, gives the tree from which nodes and their data are built. Writing collects the
 * directory entries first, then lays out the chains in one FAT array and fills in the bytes last.
 * Damage found while reading is thrown as FormatError.
 */
#include "xls/CfbFormat.h"

#include "xls/CodePage.h"

#include <algorithm>
#include <cstring>

namespace zxls::cfb {

namespace {

// Sector numbers from here up are markers and not places in the file.
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::size_t kDirEntrySize = 128;
// Bounds the recursion of FillStorage, and with it the stack a deeply nested document can use.
constexpr int kMaxStorageDepth = 64;
const std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | (std::uint64_t(get32(p + 4)) << 32); }
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

[[noreturn]] void fail(FormatError::Kind kind, const char* what) { throw FormatError(kind, what); }

// A directory entry as stored. Left and Right link siblings and Child starts a storage's own
// sibling tree; all three are directory indexes, while Start is a sector, or a mini sector for a
// short stream.
struct DirEntry {
  std::u16string Name;
  std::uint8_t Type = 0;
  std::uint32_t Left = kNoStream, Right = kNoStream, Child = kNoStream;
  std::uint32_t Start = 0;
  std::uint64_t Size = 0;
};

class Reader {
public:
  Reader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  // Keeps the address of read, so the callable must outlive the Reader.
  Reader(std::size_t size, const ReadAt& read) : FData(nullptr), FSize(size), FRead(&read) {}

  std::unique_ptr<Node> Run() {
    ReadHeader();
    ReadFat();
    ReadDirectory();
    auto root = std::make_unique<Node>();
    root->Name = FDir[0].Name;
    root->Type = EntryType::Root;
    // Shared by the whole walk, so an entry can appear in one place of one storage. The root is
    // marked first, which stops a link back to it.
    std::vector<bool> visited(FDir.size(), false);
    visited[0] = true;
    FillStorage(*root, FDir[0].Child, visited, 0);
    return root;
  }

private:
  const std::uint8_t* FData; // the whole document, or null when it is read piece by piece
  std::size_t FSize;
  const ReadAt* FRead = nullptr;
  std::uint8_t FHeader[512] = {};
  std::uint32_t FSectorSize = 512;
  bool FVersion4 = false;
  std::uint32_t FSectorCount = 0;
  std::uint32_t FFatSectors = 0, FFirstDir = 0, FFirstMiniFat = 0, FMiniFatSectors = 0;
  std::uint32_t FFirstDifat = 0, FDifatSectors = 0;
  std::vector<std::uint32_t> FFat, FMiniFat;
  std::vector<bool> FClaimed, FMiniClaimed;
  std::vector<DirEntry> FDir;
  std::vector<std::uint8_t> FMiniStream;
  bool FMiniLoaded = false;

  // Bytes of the document; those past its end read as zeros.
  void ReadBytes(std::size_t off, std::uint8_t* out, std::size_t n) const {
    const std::size_t have = off < FSize ? std::min(n, FSize - off) : 0;
    if (FData) {
      std::memcpy(out, FData + off, have);
    } else {
      std::size_t done = 0;
      while (done < have) {
        // The callback may return less than asked for, so it is called until the range is
        // complete; zero means that no progress is possible.
        const std::size_t got = (*FRead)(off + done, out + done, have - done);
        if (got == 0)
          fail(FormatError::Document, "document shorter than its size");
        done += got;
      }
    }
    std::memset(out + have, 0, n - have);
  }

  // Sector i starts after the header sector; a short last sector reads as zeros.
  // Appends n bytes from the start of a sector on (zeros past the end of the file).
  void AppendSectors(std::uint32_t sector, std::vector<std::uint8_t>& out, std::size_t n) const {
    // The header takes the space of one sector at the front, so sector 0 starts at offset 512 with
    // 512-byte sectors and at 4096 with 4096-byte ones.
    const std::size_t off = (std::size_t(sector) + 1) * FSectorSize;
    if (FData) {
      const std::size_t have = off < FSize ? std::min(n, FSize - off) : 0;
      out.insert(out.end(), FData + off, FData + off + have);
      out.resize(out.size() + (n - have), 0);
      return;
    }
    // Through a small buffer that stays in the cache: the stream's memory is
    // written once.
    std::uint8_t piece[32 * 1024];
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = std::min(sizeof piece, n - done);
      ReadBytes(off + done, piece, k);
      out.insert(out.end(), piece, piece + k);
      done += k;
    }
  }

  void CopySector(std::uint32_t sector, std::uint8_t* out) const {
    ReadBytes((std::size_t(sector) + 1) * FSectorSize, out, FSectorSize);
  }

  // Sectors must pass through here before they are copied. The bound is tested first because the
  // flag lookup relies on it.
  void Claim(std::uint32_t sector, FormatError::Kind kind) {
    if (sector >= FSectorCount)
      fail(kind, "sector number past the end of the file");
    if (FClaimed[sector])
      fail(kind, "sector used twice");
    FClaimed[sector] = true;
  }

  void ReadHeader() {
    if (FSize < 512)
      fail(FormatError::Document, "not a compound document");
    ReadBytes(0, FHeader, sizeof FHeader);
    if (std::memcmp(FHeader, kSignature, 8) != 0)
      fail(FormatError::Document, "not a compound document");
    if (FSize > kMaxDocumentSize)
      fail(FormatError::Document, "document too large");
    const std::uint16_t major = get16(FHeader + 26);
    const std::uint16_t byteOrder = get16(FHeader + 28);
    const std::uint16_t sectorShift = get16(FHeader + 30);
    const std::uint16_t miniShift = get16(FHeader + 32);
    if (byteOrder != 0xFFFE || miniShift != 6)
      fail(FormatError::Document, "bad header");
    // Version and sector size go in fixed pairs: 3 with a shift of 9 (512 bytes), 4 with 12 (4096
    // bytes). Other pairs are refused.
    if (major == 3 && sectorShift == 9) {
      FSectorSize = 512;
    } else if (major == 4 && sectorShift == 12) {
      FSectorSize = 4096;
      FVersion4 = true;
    } else {
      fail(FormatError::Document, "unsupported version");
    }
    if (FSize <= FSectorSize)
      fail(FormatError::Document, "no sectors");
    // Rounds up so that a cut last sector counts: 1025 bytes with 512-byte sectors are the header,
    // one full sector and one of a single byte, so the count is 2.
    const std::size_t count = (FSize - FSectorSize + FSectorSize - 1) / FSectorSize;
    FSectorCount = static_cast<std::uint32_t>(std::min<std::size_t>(count, kMaxRegSect));
    FClaimed.assign(FSectorCount, false);
    FFatSectors = get32(FHeader + 44);
    FFirstDir = get32(FHeader + 48);
    FFirstMiniFat = get32(FHeader + 60);
    FMiniFatSectors = get32(FHeader + 64);
    FFirstDifat = get32(FHeader + 68);
    FDifatSectors = get32(FHeader + 72);
    // This bound comes before ReadFat reserves memory by the same count.
    if (FFatSectors == 0 || FFatSectors > FSectorCount)
      fail(FormatError::Document, "bad FAT sector count");
  }

  void ReadFat() {
    std::vector<std::uint32_t> fatSectors;
    fatSectors.reserve(FFatSectors);
    for (std::size_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < FFatSectors; ++i)
      fatSectors.push_back(get32(FHeader + 76 + 4 * i));
    std::vector<std::uint8_t> buf(FSectorSize);
    // The last slot of a DIFAT sector links to the next one: with 512-byte sectors, 127 of the 128
    // slots hold FAT sector numbers.
    const std::uint32_t perSector = FSectorSize / 4 - 1;
    std::uint32_t next = FFirstDifat;
    std::uint32_t difatRead = 0;
    while (fatSectors.size() < FFatSectors) {
      if (next == kEndOfChain || next == kFreeSect || difatRead >= FDifatSectors)
        fail(FormatError::Document, "DIFAT ends early");
      Claim(next, FormatError::Document);
      CopySector(next, buf.data());
      ++difatRead;
      for (std::uint32_t i = 0; i < perSector && fatSectors.size() < FFatSectors; ++i)
        fatSectors.push_back(get32(buf.data() + 4 * i));
      next = get32(buf.data() + 4 * perSector);
    }
    FFat.reserve(std::size_t(FFatSectors) * (FSectorSize / 4));
    // Appended in list order, so entry s of FFat belongs to sector s; another order would mix up
    // the chains.
    for (std::uint32_t s : fatSectors) {
      Claim(s, FormatError::Document);
      CopySector(s, buf.data());
      for (std::uint32_t i = 0; i < FSectorSize / 4; ++i)
        FFat.push_back(get32(buf.data() + 4 * i));
    }
  }

  // The sectors of a chain in order; each is claimed, so chains cannot loop
  // or overlap. The walk stops after maxSectors when the size is known.
  std::vector<std::uint32_t> Chain(std::uint32_t start, FormatError::Kind kind,
                                   std::size_t maxSectors = SIZE_MAX) {
    std::vector<std::uint32_t> out;
    std::uint32_t s = start;
    while (s != kEndOfChain && out.size() < maxSectors) {
      // The number is used as an index below, so it needs a FAT entry of its own. A chain may also
      // end before maxSectors; callers that know the size check for that.
      if (s >= FFat.size())
        fail(kind, "broken sector chain");
      Claim(s, kind);
      out.push_back(s);
      s = FFat[s];
    }
    return out;
  }

  void ReadDirectory() {
    const auto sectors = Chain(FFirstDir, FormatError::Document);
    if (sectors.empty())
      fail(FormatError::Document, "no directory");
    std::vector<std::uint8_t> buf(FSectorSize);
    for (std::uint32_t s : sectors) {
      CopySector(s, buf.data());
      // A 512-byte sector holds 4 entries and a 4096-byte one 32. Unused entries are kept as well,
      // because links are positions in this list.
      for (std::size_t off = 0; off + kDirEntrySize <= FSectorSize; off += kDirEntrySize)
        FDir.push_back(ParseEntry(buf.data() + off));
    }
    if (FDir.empty() || FDir[0].Type != static_cast<std::uint8_t>(EntryType::Root))
      fail(FormatError::Document, "no root entry");
  }

  DirEntry ParseEntry(const std::uint8_t* p) const {
    DirEntry e;
    std::uint16_t nameBytes = get16(p + 64);
    // The stored length counts bytes with the closing zero. It is capped at the 32 units of the
    // field, and the loop stops at the first zero, so "Book" with length 10 gives 4 characters.
    std::size_t chars = std::min<std::size_t>(nameBytes / 2, 32);
    for (std::size_t i = 0; i < chars; ++i) {
      char16_t c = get16(p + 2 * i);
      if (c == 0)
        break;
      e.Name += c;
    }
    e.Type = p[66];
    e.Left = get32(p + 68);
    e.Right = get32(p + 72);
    e.Child = get32(p + 76);
    e.Start = get32(p + 116);
    e.Size = FVersion4 ? get64(p + 120) : get32(p + 120); // v3 ignores the high half
    return e;
  }

  // Runs when the first short stream is met, so a document without one does not need a readable
  // mini stream. The root entry's chain holds the data, and the mini FAT links its 64-byte pieces.
  void LoadMiniStream() {
    if (FMiniLoaded)
      return;
    FMiniLoaded = true;
    const DirEntry& root = FDir[0];
    const std::size_t maxSectors = (root.Size + FSectorSize - 1) / FSectorSize;
    const auto sectors = Chain(root.Start, FormatError::Stream, maxSectors);
    // A false size ends here, before memory is taken for it, and the second resize below then only
    // cuts the padding of the last sector.
    if (std::uint64_t(sectors.size()) * FSectorSize < root.Size)
      fail(FormatError::Stream, "mini stream shorter than its size");
    FMiniStream.resize(sectors.size() * std::size_t(FSectorSize));
    for (std::size_t i = 0; i < sectors.size(); ++i)
      CopySector(sectors[i], FMiniStream.data() + i * FSectorSize);
    FMiniStream.resize(static_cast<std::size_t>(root.Size));
    const auto miniFatSectors = Chain(FFirstMiniFat, FormatError::Stream);
    std::vector<std::uint8_t> buf(FSectorSize);
    for (std::uint32_t s : miniFatSectors) {
      CopySector(s, buf.data());
      for (std::uint32_t i = 0; i < FSectorSize / 4; ++i)
        FMiniFat.push_back(get32(buf.data() + 4 * i));
    }
    // Counts whole mini sectors, so an index that passes the check in StreamData has 64 bytes
    // behind it.
    FMiniClaimed.assign(FMiniStream.size() / kMiniSectorSize, false);
  }

  // The size picks the table: below 4096 bytes the start is a mini sector, from 4096 on an
  // ordinary one. An empty stream returns at once and its start is not looked at.
  std::vector<std::uint8_t> StreamData(const DirEntry& e) {
    std::vector<std::uint8_t> out;
    if (e.Size == 0)
      return out;
    // A stream cannot hold more than its document, so a false size is refused before memory is
    // reserved for it.
    if (e.Size > 0xFFFFFFFFull || e.Size > FSize)
      fail(FormatError::Stream, "stream larger than the document");
    const std::size_t size = static_cast<std::size_t>(e.Size);
    if (size < kMiniStreamCutoff) {
      LoadMiniStream();
      // 100 bytes take 2 mini sectors: 128 bytes are copied, and the last 28 are cut off by the
      // resize after the loop.
      const std::size_t count = (size + kMiniSectorSize - 1) / kMiniSectorSize;
      out.resize(count * kMiniSectorSize);
      std::uint32_t s = e.Start;
      for (std::size_t i = 0; i < count; ++i) {
        if (s >= FMiniClaimed.size() || s >= FMiniFat.size() || FMiniClaimed[s])
          fail(FormatError::Stream, "broken mini sector chain");
        FMiniClaimed[s] = true;
        std::memcpy(out.data() + i * kMiniSectorSize, FMiniStream.data() + std::size_t(s) * kMiniSectorSize,
                    kMiniSectorSize);
        s = FMiniFat[s];
      }
      out.resize(size);
      return out;
    }
    const std::size_t count = (size + FSectorSize - 1) / FSectorSize;
    const auto sectors = Chain(e.Start, FormatError::Stream, count);
    if (sectors.size() < count)
      fail(FormatError::Stream, "stream shorter than its size");
    // Appended sector by sector: a stream of many megabytes is not zeroed first.
    out.reserve(size);
    // Runs of neighbouring sectors (the usual layout) are copied at once.
    for (std::size_t i = 0; i < count;) {
      // For 5000 bytes in runs of 8 and 2 sectors of 512 bytes, the first call appends 4096 bytes
      // and the second 904, as the last run is cut to the size.
      std::size_t j = i + 1;
      while (j < count && sectors[j] == sectors[j - 1] + 1)
        ++j;
      AppendSectors(sectors[i], out, std::min<std::size_t>((j - i) * FSectorSize, size - i * FSectorSize));
      i = j;
    }
    return out;
  }

  // Children of a storage: the in-order walk of the sibling tree under child.
  void FillStorage(Node& storage, std::uint32_t child, std::vector<bool>& visited, int depth) {
    if (depth > kMaxStorageDepth)
      fail(FormatError::Storage, "storages nested too deep");
    // An explicit stack serves the sibling links, whose depth is limited by nothing but the number
    // of entries; recursion is kept for nested storages, which have a depth limit.
    std::vector<std::uint32_t> stack;
    std::uint32_t cur = child;
    while (cur != kNoStream || !stack.empty()) {
      while (cur != kNoStream) {
        if (cur >= FDir.size() || visited[cur])
          fail(FormatError::Storage, "broken directory tree");
        visited[cur] = true;
        stack.push_back(cur);
        cur = FDir[cur].Left;
      }
      const std::uint32_t id = stack.back();
      stack.pop_back();
      const DirEntry& e = FDir[id];
      auto node = std::make_unique<Node>();
      node->Name = e.Name;
      if (e.Type == static_cast<std::uint8_t>(EntryType::Storage)) {
        node->Type = EntryType::Storage;
        FillStorage(*node, e.Child, visited, depth + 1);
      } else if (e.Type == static_cast<std::uint8_t>(EntryType::Stream)) {
        node->Type = EntryType::Stream;
        node->Data = StreamData(e);
      } else {
        fail(FormatError::Storage, "bad directory entry type");
      }
      storage.Children.push_back(std::move(node));
      cur = e.Right;
    }
  }
};

// ---- writing ----

struct OutEntry {
  const View* Source;
  std::uint32_t Left = kNoStream, Right = kNoStream, Child = kNoStream;
  std::uint32_t Start = kEndOfChain;
  std::uint32_t Size = 0;
};

class Writer {
public:
  // Collect runs here, so Run finds the directory complete, with the root as entry 0. The view is
  // referenced and not copied: it must live until Run is done.
  explicit Writer(const View& root) { Collect(root); }

  std::vector<std::uint8_t> Run() {
    // Streams below the cut-off go into the mini stream.
    std::vector<std::uint8_t> mini;
    std::vector<std::uint32_t> miniFat;
    std::vector<std::uint32_t> fat;
    std::vector<std::pair<std::uint32_t, const View*>> bigStreams;
    for (auto& e : FEntries) {
      const View& v = *e.Source;
      if (v.Type != EntryType::Stream)
        continue;
      e.Size = static_cast<std::uint32_t>(v.Size);
      if (v.Size == 0) {
        e.Start = kEndOfChain;
      } else if (v.Size < kMiniStreamCutoff) {
        // The mini stream is padded after each stream, so this division is exact. A 100-byte
        // stream at the front takes mini sectors 0 and 1, whose table entries are 1 and the end
        // marker.
        const std::uint32_t first = static_cast<std::uint32_t>(mini.size() / kMiniSectorSize);
        const std::uint32_t n = static_cast<std::uint32_t>((v.Size + kMiniSectorSize - 1) / kMiniSectorSize);
        mini.insert(mini.end(), v.Data, v.Data + v.Size);
        mini.resize(std::size_t(first + n) * kMiniSectorSize, 0);
        for (std::uint32_t i = 0; i < n; ++i)
          miniFat.push_back(i + 1 < n ? first + i + 1 : kEndOfChain);
        e.Start = first;
      } else {
        e.Start = AppendChain(fat, (v.Size + 511) / 512);
        bigStreams.emplace_back(e.Start, &v);
      }
    }
    FEntries[0].Size = static_cast<std::uint32_t>(mini.size());
    FEntries[0].Start = mini.empty() ? kEndOfChain : AppendChain(fat, (mini.size() + 511) / 512);
    const std::uint32_t miniFatCount = static_cast<std::uint32_t>((miniFat.size() * 4 + 511) / 512);
    // The order of the AppendChain calls is the order of the sectors in the file: long streams,
    // mini stream, mini FAT, directory.
    const std::uint32_t firstMiniFat = miniFat.empty() ? kEndOfChain : AppendChain(fat, miniFatCount);
    const std::uint32_t dirCount = static_cast<std::uint32_t>((FEntries.size() * kDirEntrySize + 511) / 512);
    const std::uint32_t firstDir = AppendChain(fat, dirCount);

    // FAT and DIFAT sectors go last; their count depends on themselves.
    const std::size_t used = fat.size();
    // Grows the guess until the table has room for itself. With 128 sectors used, one FAT sector
    // gives a need of 256 / 128 = 2; with two the need is 257 / 128 = 2, so the loop stops.
    std::size_t fatCount = 1, difatCount = 0;
    for (;;) {
      // The header lists 109 FAT sectors and each DIFAT sector 127 more: 110 need one DIFAT
      // sector, 237 need two.
      difatCount = fatCount <= kHeaderDifatEntries ? 0 : (fatCount - kHeaderDifatEntries + 126) / 127;
      const std::size_t need = (used + fatCount + difatCount + 127) / 128;
      if (need <= fatCount)
        break;
      fatCount = need;
    }
    const std::uint32_t firstFat = static_cast<std::uint32_t>(used);
    for (std::size_t i = 0; i < fatCount; ++i)
      fat.push_back(kFatSect);
    const std::uint32_t firstDifat = static_cast<std::uint32_t>(fat.size());
    for (std::size_t i = 0; i < difatCount; ++i)
      fat.push_back(kDifSect);
    // Taken before the padding: the free entries fill up the last FAT sector but stand for no
    // sectors in the file.
    const std::size_t totalSectors = fat.size();
    fat.resize(fatCount * 128, kFreeSect);

    // Zeroed, which supplies the padding of short last sectors and the header and directory fields
    // that are not set below.
    std::vector<std::uint8_t> out((totalSectors + 1) * 512, 0);
    auto sector = [&](std::uint32_t s) { return out.data() + (std::size_t(s) + 1) * 512; };

    // Header.
    std::uint8_t* h = out.data();
    std::memcpy(h, kSignature, 8);
    put16(h + 24, 0x003E);
    put16(h + 26, 3);
    put16(h + 28, 0xFFFE);
    put16(h + 30, 9);
    put16(h + 32, 6);
    put32(h + 44, static_cast<std::uint32_t>(fatCount));
    put32(h + 48, firstDir);
    put32(h + 56, kMiniStreamCutoff);
    put32(h + 60, firstMiniFat);
    put32(h + 64, miniFat.empty() ? 0 : miniFatCount);
    put32(h + 68, difatCount ? firstDifat : kEndOfChain);
    put32(h + 72, static_cast<std::uint32_t>(difatCount));
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i)
      put32(h + 76 + 4 * i, i < fatCount ? firstFat + static_cast<std::uint32_t>(i) : kFreeSect);
    for (std::size_t d = 0; d < difatCount; ++d) {
      std::uint8_t* p = sector(firstDifat + static_cast<std::uint32_t>(d));
      for (std::size_t i = 0; i < 127; ++i) {
        // The DIFAT goes on where the header stops: the first slot of its first sector is for FAT
        // sector 109.
        const std::size_t fi = kHeaderDifatEntries + d * 127 + i;
        put32(p + 4 * i, fi < fatCount ? firstFat + static_cast<std::uint32_t>(fi) : kFreeSect);
      }
      put32(p + 508, d + 1 < difatCount ? firstDifat + static_cast<std::uint32_t>(d + 1) : kEndOfChain);
    }
    for (std::size_t i = 0; i < fat.size(); ++i)
      put32(sector(firstFat + static_cast<std::uint32_t>(i / 128)) + 4 * (i % 128), fat[i]);

    for (auto& [start, v] : bigStreams)
      std::memcpy(sector(start), v->Data, v->Size);
    if (!mini.empty())
      std::memcpy(sector(FEntries[0].Start), mini.data(), mini.size());
    if (!miniFat.empty()) {
      // Bytes of 0xFF make the unused entries at the end equal to kFreeSect.
      std::vector<std::uint8_t> bytes(std::size_t(miniFatCount) * 512, 0xFF);
      for (std::size_t i = 0; i < miniFat.size(); ++i)
        put32(bytes.data() + 4 * i, miniFat[i]);
      std::memcpy(sector(firstMiniFat), bytes.data(), bytes.size());
    }
    for (std::size_t i = 0; i < dirCount * 4; ++i)
      WriteEntry(sector(firstDir) + i * kDirEntrySize, i < FEntries.size() ? &FEntries[i] : nullptr);
    return out;
  }

private:
  std::vector<OutEntry> FEntries;

  // Adds count sectors in a row and returns the first: three added to a table of 10 give entries
  // 10, 11 and 12 the values 11, 12 and the end marker. The count must not be zero, or the result
  // would name a sector of the next chain.
  static std::uint32_t AppendChain(std::vector<std::uint32_t>& fat, std::size_t count) {
    const std::uint32_t first = static_cast<std::uint32_t>(fat.size());
    for (std::size_t i = 0; i < count; ++i)
      fat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1 : kEndOfChain);
    return first;
  }

  // Entries in pre-order; each storage's children form a balanced tree, all
  // black (a valid red-black tree).
  std::uint32_t Collect(const View& v) {
    const std::uint32_t id = static_cast<std::uint32_t>(FEntries.size());
    FEntries.push_back(OutEntry{&v});
    if (v.Type == EntryType::Stream)
      return id;
    std::vector<const View*> kids;
    for (const auto& c : v.Children)
      kids.push_back(&c);
    // Readers search the sibling tree by this order, so the names must be sorted before Balance
    // builds it.
    std::sort(kids.begin(), kids.end(),
              [](const View* a, const View* b) { return CompareNames(a->Name, b->Name) < 0; });
    std::vector<std::uint32_t> ids;
    for (const View* k : kids)
      ids.push_back(Collect(*k));
    // Indexed anew and not through a reference, because the recursive calls grow FEntries and may
    // move it.
    FEntries[id].Child = Balance(ids, 0, ids.size());
    return id;
  }

  // Takes the middle of the half-open range as the root and builds both halves the same way: ids
  // 1, 2, 3 give 2 with 1 on the left and 3 on the right. An empty range gives no link.
  std::uint32_t Balance(const std::vector<std::uint32_t>& ids, std::size_t lo, std::size_t hi) {
    if (lo >= hi)
      return kNoStream;
    const std::size_t mid = lo + (hi - lo) / 2;
    FEntries[ids[mid]].Left = Balance(ids, lo, mid);
    FEntries[ids[mid]].Right = Balance(ids, mid + 1, hi);
    return ids[mid];
  }

  static void WriteEntry(std::uint8_t* p, const OutEntry* e) {
    // A free slot keeps the zero type of the cleared buffer, but its links must be set, since 0
    // would point to the root entry.
    if (!e) {
      put32(p + 68, kNoStream);
      put32(p + 72, kNoStream);
      put32(p + 76, kNoStream);
      return;
    }
    const View& v = *e->Source;
    const std::size_t n = std::min(v.Name.size(), kMaxNameLength);
    for (std::size_t i = 0; i < n; ++i)
      put16(p + 2 * i, v.Name[i]);
    put16(p + 64, static_cast<std::uint16_t>((n + 1) * 2));
    p[66] = static_cast<std::uint8_t>(v.Type);
    p[67] = 1; // black
    put32(p + 68, e->Left);
    put32(p + 72, e->Right);
    put32(p + 76, e->Child);
    // A storage has no data of its own, and its size stays zero from the cleared buffer. The root
    // goes on, since it carries the place and size of the mini stream.
    if (v.Type == EntryType::Storage) {
      put32(p + 116, 0);
      return;
    }
    put32(p + 116, e->Start);
    put32(p + 120, e->Size);
  }
};

} // namespace

int CompareNames(const std::u16string& a, const std::u16string& b) {
  // Length decides before letters, so "Z" comes before "AA". Names of equal length are compared
  // upper-cased, and 0 means that they count as the same name.
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperChar(a[i]), y = UpperChar(b[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

std::unique_ptr<Node> Parse(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size);
  return r.Run();
}

std::unique_ptr<Node> Parse(std::size_t size, const ReadAt& read) {
  Reader r(size, read);
  return r.Run();
}

std::vector<std::uint8_t> Serialize(const View& root) {
  Writer w(root);
  return w.Run();
}

} // namespace zxls::cfb

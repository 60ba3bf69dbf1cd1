#pragma once

#include "xls/XLSStrUtil.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zxls::cfb {
struct Node;
}

enum TCFileErrorCode : int {
  ECFILE_CREATE_DOCFILE = 0,
  ECFILE_CREATE_STREAM = 1,
  ECFILE_CREATE_STORAGE = 2,
  ECFILE_OPEN_DOCFILE = 3,
  ECFILE_OPEN_STREAM = 4,
  ECFILE_OPEN_STORAGE = 5,
  ECFILE_STREAM_SETPOSITION = 6,
  ECFILE_COMMIT_STORAGE = 7,
};

class ECFileError : public std::runtime_error {
public:
  explicit ECFileError(TCFileErrorCode code);
  TCFileErrorCode ErrorCode() const { return FErrorCode; }
  static std::string MessageOf(TCFileErrorCode code);

private:
  TCFileErrorCode FErrorCode;
};

enum TCFileCreateMode { cfCreateNew, cfCreateFromFile, cfCreateNewInMemory };
enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TCFile;
class TCFileStorage;
namespace zxls::cfb {
struct Node;
}

class TCFileItem {
public:
  virtual ~TCFileItem() = default;
  // Single-byte name in the ANSI code page.
  const AnsiString& Name() const { return FName; }
  const WideString& WideName() const { return FWideName; }
  virtual bool IsStorage() const = 0;

protected:
  TCFileItem(TCFile* owner, const WideString& name);
  TCFile* FOwner; // the document, borrowed
  AnsiString FName;
  WideString FWideName;
  friend class TCFileStorage;
  friend class TCFile;
};

// A stream of a compound document, held in memory; 32-bit size and position.
class TCFileStream : public TCFileItem {
public:
  TCFileStream(TCFile* owner, const WideString& name, std::vector<std::uint8_t> data = {});
  bool IsStorage() const override { return false; }

  std::uint32_t Read(void* buffer, std::uint32_t count);
  std::uint32_t Write(const void* buffer, std::uint32_t count);
  std::uint32_t Seek(TSeekOrigin origin, std::int64_t offset);
  std::uint32_t Size();
  std::uint32_t Position() const { return FPosition; }
  void SetPosition(std::uint32_t position);

  bool WriteByte(std::uint8_t value);
  bool WriteWord(std::uint16_t value);
  bool WriteDWord(std::uint32_t value);
  bool WriteBytes(const void* buffer, std::uint32_t size);
  bool ReadWord(std::uint16_t& value);
  bool ReadDWord(std::uint32_t& value);
  bool ReadBytes(void* buffer, std::uint32_t size);

  const std::vector<std::uint8_t>& Data() const { return FData; }

private:
  std::vector<std::uint8_t> FData;
  std::uint32_t FPosition = 0;
};

class TCFileStorage : public TCFileItem {
public:
  TCFileStorage(TCFile* owner, const WideString& name);
  bool IsStorage() const override { return true; }

  int Count() const { return static_cast<int>(FItems.size()); }
  TCFileItem* GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }

  TCFileStorage* AddNewStorage(const AnsiString& name);
  TCFileStream* AddNewStream(const AnsiString& name);
  // Names compared upper-cased in the ANSI code page; nullptr when absent.
  TCFileItem* FindItem(const AnsiString& name) const;
  TCFileStream* FindStream(const AnsiString& name) const;
  TCFileStorage* FindStorage(const AnsiString& name) const;
  void Commit();

private:
  std::vector<std::unique_ptr<TCFileItem>> FItems;
  bool CheckNewName(const AnsiString& name, WideString& wide) const;
  friend class TCFile;
};

// A compound document opened from or created as a file, or held in memory.
// File documents are locked (flock) while the object lives: shared for
// reading, exclusive for a new document. A new file document is written out
// on Commit of the root and when freed.
class TCFile {
public:
  TCFile(TCFileCreateMode mode, const std::string& fileName);
  // Loads a whole document from a stream (read from its current position)
  // or from bytes, into memory.
  explicit TCFile(std::istream& stream);
  static std::unique_ptr<TCFile> CreateFromStream(std::istream& stream);
  static std::unique_ptr<TCFile> CreateFromBytes(const void* data, std::size_t size);
  ~TCFile();
  TCFile(const TCFile&) = delete;
  TCFile& operator=(const TCFile&) = delete;

  const std::string& Name() const { return FName; }
  TCFileStorage* Root() const { return FRoot.get(); }
  bool InMemory() const { return FInMemory; }
  bool ReadOnly() const { return FReadOnly; }

  // Memory documents only: replace the byte array from a stream and open it.
  void ReadLockBytesFromStream(std::istream& stream);
  // Memory documents only: commit, then copy the byte array into the stream.
  void SaveLockBytesToStream(std::ostream& stream);
  // The byte array of a memory document (after a commit).
  const std::vector<std::uint8_t>& LockBytes() const { return FLockBytes; }

  void Commit();

private:
  TCFile() = default;
  void OpenBytes(TCFileErrorCode failCode);
  void OpenData(const std::uint8_t* data, std::size_t size, TCFileErrorCode failCode);
  void OpenParsed(const std::function<std::unique_ptr<zxls::cfb::Node>()>& parse, TCFileErrorCode failCode);
  void Fill(TCFileStorage& storage, zxls::cfb::Node& node);
  void WriteOut();

  std::string FName;
  std::unique_ptr<TCFileStorage> FRoot;
  std::vector<std::uint8_t> FLockBytes;
  bool FInMemory = false;
  bool FReadOnly = false;
  int FFd = -1;
};

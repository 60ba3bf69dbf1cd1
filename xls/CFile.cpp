/*
 * Keeps a compound document as a tree of storages and streams in memory, backed by a locked file
 * or a byte array. Opening parses the bytes through zxls::cfb::Parse and Fill moves the result
 * into the tree; from then on stream reads and writes touch memory alone. Changes reach the file
 * or the array when WriteOut serializes the whole tree, on Commit, on SaveLockBytesToStream or,
 * for files, in the destructor. Items borrow a pointer to their document and ask it whether they
 * may be changed, so they must not outlive it.
 */
#include "xls/CFile.h"

#include "xls/CfbFormat.h"
#include "xls/CodePage.h"
#include "xls/XLSContext.h"

#include <algorithm>
#include <new>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Indexed by the value of TCFileErrorCode, so the order here must follow that enum.
const char* const kCFileMessages[] = {
    "Can not create a file",
    "Can not create a stream",
    "Can not create a storage",
    "Can not open a file (probably it is already opened or does not exist)",
    "Can not open a stream",
    "Can not open a storage",
    "Can not set stream position",
    "Can not commit a storage",
};

constexpr std::size_t kCopyPiece = 100000;

int ansiCodePage() { return zxls::Context().Locale.AnsiCodePage; }

AnsiString toAnsi(const WideString& w) { return zxls::EncodeCodePage(ansiCodePage(), w.data(), w.size()); }

// Reads what is left of a stream, in pieces, up to the document size limit.
bool readAll(std::istream& in, std::vector<std::uint8_t>& out) {
  out.clear();
  std::vector<char> piece(kCopyPiece);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0)
      break;
    // Tested before the insert, so the buffer stays within the limit even when the stream has no
    // end.
    if (out.size() + got > zxls::cfb::kMaxDocumentSize)
      return false;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return !in.bad();
}

// Writes at explicit offsets from 0, so the descriptor's file position does not matter. After a
// partial write the loop goes on with the rest.
bool writeAllFd(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  // A document shorter than the last one would leave old bytes at the tail, so the file is cut to
  // the new length.
  return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
}

// The view borrows the stream bytes, so the tree must stay unchanged until the view has been
// serialized. The root flag is needed because an item itself knows only that it is a storage.
zxls::cfb::View viewOf(const TCFileItem& item, bool root) {
  zxls::cfb::View v;
  v.Name = item.WideName();
  if (item.IsStorage()) {
    v.Type = root ? zxls::cfb::EntryType::Root : zxls::cfb::EntryType::Storage;
    const auto& st = static_cast<const TCFileStorage&>(item);
    for (int i = 0; i < st.Count(); ++i)
      v.Children.push_back(viewOf(*st.GetItem(i), false));
  } else {
    const auto& s = static_cast<const TCFileStream&>(item);
    v.Type = zxls::cfb::EntryType::Stream;
    v.Data = s.Data().data();
    v.Size = s.Data().size();
  }
  return v;
}

} // namespace

// ---- ECFileError ----

std::string ECFileError::MessageOf(TCFileErrorCode code) {
  const int i = static_cast<int>(code);
  if (i < 0 || i >= static_cast<int>(std::size(kCFileMessages)))
    return {};
  return kCFileMessages[i];
}

ECFileError::ECFileError(TCFileErrorCode code) : std::runtime_error(MessageOf(code)), FErrorCode(code) {}

// ---- items ----

TCFileItem::TCFileItem(TCFile* owner, const WideString& name)
    : FOwner(owner), FName(toAnsi(name)), FWideName(name) {}

TCFileStream::TCFileStream(TCFile* owner, const WideString& name, std::vector<std::uint8_t> data)
    : TCFileItem(owner, name), FData(std::move(data)) {}

std::uint32_t TCFileStream::Read(void* buffer, std::uint32_t count) {
  // At or past the end nothing is read. Otherwise the count is cut to what is left: with 10 bytes,
  // position 8 and count 5, two bytes are copied.
  if (!buffer || FPosition >= FData.size())
    return 0;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(count, FData.size() - FPosition));
  std::memcpy(buffer, FData.data() + FPosition, n);
  FPosition += n;
  return n;
}

std::uint32_t TCFileStream::Write(const void* buffer, std::uint32_t count) {
  if (!buffer || (FOwner && FOwner->ReadOnly()))
    return 0;
  // The sum is taken in 64 bits because it could wrap in 32. A write that would pass the limit is
  // refused whole, with no part of it stored.
  if (std::uint64_t(FPosition) + count > 0xFFFFFFFFull)
    return 0;
  const std::size_t end = std::size_t(FPosition) + count;
  // A position beyond the end leaves a gap of zeros: writing 2 bytes at position 8 of a 5-byte
  // stream makes it 10 bytes long, with bytes 5 to 7 zero.
  if (end > FData.size())
    FData.resize(end, 0);
  std::memcpy(FData.data() + FPosition, buffer, count);
  FPosition = static_cast<std::uint32_t>(end);
  return count;
}

// A target past the end is accepted, and the stream grows only if something is written there. A
// target below zero or above 32 bits is ignored, and the old position is returned.
std::uint32_t TCFileStream::Seek(TSeekOrigin origin, std::int64_t offset) {
  std::int64_t base = 0;
  if (origin == soCurrent)
    base = FPosition;
  else if (origin == soEnd)
    base = static_cast<std::int64_t>(FData.size());
  const std::int64_t target = base + offset;
  if (target >= 0 && target <= 0xFFFFFFFFll)
    FPosition = static_cast<std::uint32_t>(target);
  return FPosition;
}

std::uint32_t TCFileStream::Size() { return static_cast<std::uint32_t>(FData.size()); }

void TCFileStream::SetPosition(std::uint32_t position) {
  if (Seek(soBeginning, position) != position)
    throw ECFileError(ECFILE_STREAM_SETPOSITION);
}

bool TCFileStream::WriteByte(std::uint8_t value) { return Write(&value, 1) == 1; }

bool TCFileStream::WriteWord(std::uint16_t value) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return Write(b, 2) == 2;
}

bool TCFileStream::WriteDWord(std::uint32_t value) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i)
    b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return Write(b, 4) == 4;
}

bool TCFileStream::WriteBytes(const void* buffer, std::uint32_t size) {
  if (!buffer)
    return false;
  return Write(buffer, size) == size;
}

bool TCFileStream::ReadWord(std::uint16_t& value) {
  std::uint8_t b[2];
  // The size is tested first because size - 2 would wrap around for a shorter stream. On failure
  // neither the position nor value changes.
  if (FData.size() < 2 || FPosition > FData.size() - 2)
    return false;
  Read(b, 2);
  value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool TCFileStream::ReadDWord(std::uint32_t& value) {
  std::uint8_t b[4];
  if (FData.size() < 4 || FPosition > FData.size() - 4)
    return false;
  Read(b, 4);
  value = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
  return true;
}

// True as soon as one byte was read: a short read also succeeds and leaves the end of the buffer
// as it was, while a count of zero gives false.
bool TCFileStream::ReadBytes(void* buffer, std::uint32_t size) { return Read(buffer, size) > 0; }

TCFileStorage::TCFileStorage(TCFile* owner, const WideString& name) : TCFileItem(owner, name) {}

// Gate for both Add methods: fails for a read-only document or an unusable name, and otherwise
// hands back the decoded name, which the callers compare and store.
bool TCFileStorage::CheckNewName(const AnsiString& name, WideString& wide) const {
  if (FOwner && FOwner->ReadOnly())
    return false;
  wide = zxls::DecodeCodePage(ansiCodePage(), name.data(), name.size());
  if (wide.empty() || wide.size() > zxls::cfb::kMaxNameLength)
    return false;
  for (char16_t c : wide)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0)
      return false;
  return true;
}

// The returned pointer is borrowed. Replacing destroys the old element with all it contains, so
// pointers into it end here; pointers to its siblings stay good, as the vector holds owning
// pointers.
TCFileStorage* TCFileStorage::AddNewStorage(const AnsiString& name) {
  WideString wide;
  if (!CheckNewName(name, wide))
    throw ECFileError(ECFILE_CREATE_STORAGE);
  // Creating a storage replaces an element of the same name.
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(),
                              [&](const auto& it) { return zxls::cfb::CompareNames(it->FWideName, wide) == 0; }),
               FItems.end());
  FItems.push_back(std::make_unique<TCFileStorage>(FOwner, wide));
  return static_cast<TCFileStorage*>(FItems.back().get());
}

TCFileStream* TCFileStorage::AddNewStream(const AnsiString& name) {
  WideString wide;
  if (!CheckNewName(name, wide))
    throw ECFileError(ECFILE_CREATE_STREAM);
  // A stream does not replace: an element of the same name, storage or stream, makes the call fail
  // and stays as it is.
  for (const auto& it : FItems)
    if (zxls::cfb::CompareNames(it->FWideName, wide) == 0)
      throw ECFileError(ECFILE_CREATE_STREAM);
  FItems.push_back(std::make_unique<TCFileStream>(FOwner, wide));
  return static_cast<TCFileStream*>(FItems.back().get());
}

TCFileItem* TCFileStorage::FindItem(const AnsiString& name) const {
  const AnsiString wanted = UpperCaseText(name);
  for (const auto& it : FItems)
    if (UpperCaseText(it->FName) == wanted)
      return it.get();
  return nullptr;
}

TCFileStream* TCFileStorage::FindStream(const AnsiString& name) const {
  TCFileItem* it = FindItem(name);
  return it && !it->IsStorage() ? static_cast<TCFileStream*>(it) : nullptr;
}

TCFileStorage* TCFileStorage::FindStorage(const AnsiString& name) const {
  TCFileItem* it = FindItem(name);
  return it && it->IsStorage() ? static_cast<TCFileStorage*>(it) : nullptr;
}

// Does nothing for a nested storage; its changes go out with the root.
void TCFileStorage::Commit() {
  if (FOwner && FOwner->Root() == this)
    FOwner->Commit();
}

// ---- TCFile ----

TCFile::TCFile(TCFileCreateMode mode, const std::string& fileName) : FName(fileName) {
  FRoot = std::make_unique<TCFileStorage>(this, u"Root Entry");
  switch (mode) {
  case cfCreateNew: {
    // Opened without O_TRUNC: an existing file must keep its contents until the lock is held, so
    // ftruncate comes after flock below.
    FFd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (FFd < 0)
      throw ECFileError(ECFILE_CREATE_DOCFILE);
    if (::flock(FFd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(FFd, 0) != 0) {
      ::close(FFd);
      FFd = -1;
      throw ECFileError(ECFILE_CREATE_DOCFILE);
    }
    // Writes an empty document at once, so a file that cannot be written fails here and not at the
    // first Commit. The destructor does not run when a constructor throws, hence the close by
    // hand.
    try {
      WriteOut();
    } catch (...) {
      ::close(FFd);
      FFd = -1;
      throw ECFileError(ECFILE_CREATE_DOCFILE);
    }
    break;
  }
  case cfCreateFromFile: {
    FReadOnly = true;
    FFd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (FFd < 0)
      throw ECFileError(ECFILE_OPEN_DOCFILE);
    // Readers share the file with each other; a writer's lock keeps them out.
    if (::flock(FFd, LOCK_SH | LOCK_NB) != 0 || ::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > zxls::cfb::kMaxDocumentSize) {
      ::close(FFd);
      FFd = -1;
      throw ECFileError(ECFILE_OPEN_DOCFILE);
    }
    // The file is read piece by piece straight into the streams: no copy of
    // the whole file is held on the way.
    const int fd = FFd;
    try {
      OpenParsed(
          [&] {
            return zxls::cfb::Parse(static_cast<std::size_t>(st.st_size),
                                    [fd](std::size_t offset, std::uint8_t* out, std::size_t n) -> std::size_t {
                                      // Zero stands for end of file and for a read error alike,
                                      // and the parser then fails. A short count is fine, as the
                                      // parser asks again for the rest.
                                      for (;;) {
                                        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
                                        if (got < 0 && errno == EINTR)
                                          continue;
                                        return got > 0 ? static_cast<std::size_t>(got) : 0;
                                      }
                                    });
          },
          ECFILE_OPEN_DOCFILE);
    } catch (...) {
      ::close(FFd);
      FFd = -1;
      throw;
    }
    break;
  }
  case cfCreateNewInMemory:
    FInMemory = true;
    break;
  }
}

TCFile::TCFile(std::istream& stream) {
  FInMemory = true;
  FReadOnly = true;
  FRoot = std::make_unique<TCFileStorage>(this, u"Root Entry");
  ReadLockBytesFromStream(stream);
}

std::unique_ptr<TCFile> TCFile::CreateFromStream(std::istream& stream) {
  return std::make_unique<TCFile>(stream);
}

std::unique_ptr<TCFile> TCFile::CreateFromBytes(const void* data, std::size_t size) {
  std::unique_ptr<TCFile> f(new TCFile());
  f->FInMemory = true;
  f->FReadOnly = true;
  f->FRoot = std::make_unique<TCFileStorage>(f.get(), u"Root Entry");
  if (size > zxls::cfb::kMaxDocumentSize)
    throw ECFileError(ECFILE_CREATE_DOCFILE);
  auto p = static_cast<const std::uint8_t*>(data);
  f->FLockBytes.assign(p, p + size);
  f->OpenBytes(ECFILE_CREATE_DOCFILE);
  return f;
}

TCFile::~TCFile() {
  if (FFd >= 0) {
    // A read-only document has nothing to write; a new one goes out once more, so changes made
    // since the last Commit are kept. Closing the descriptor then drops the lock.
    if (!FReadOnly) {
      try {
        WriteOut();
      } catch (...) {
        // a destructor must not throw; Commit reports write errors
      }
    }
    ::close(FFd);
  }
}

void TCFile::OpenBytes(TCFileErrorCode failCode) { OpenData(FLockBytes.data(), FLockBytes.size(), failCode); }

void TCFile::OpenData(const std::uint8_t* data, std::size_t size, TCFileErrorCode failCode) {
  OpenParsed([&] { return zxls::cfb::Parse(data, size); }, failCode);
}

// Turns parser errors into ECFileError: stream and storage damage have their own codes, while
// other format errors and running out of memory take the code given by the caller.
void TCFile::OpenParsed(const std::function<std::unique_ptr<zxls::cfb::Node>()>& parse, TCFileErrorCode failCode) {
  std::unique_ptr<zxls::cfb::Node> tree;
  try {
    tree = parse();
  } catch (const zxls::cfb::FormatError& e) {
    if (e.kind() == zxls::cfb::FormatError::Stream)
      throw ECFileError(ECFILE_OPEN_STREAM);
    if (e.kind() == zxls::cfb::FormatError::Storage)
      throw ECFileError(ECFILE_OPEN_STORAGE);
    throw ECFileError(failCode);
  } catch (const std::bad_alloc&) {
    throw ECFileError(failCode);
  }
  // The old tree is replaced after the parse has succeeded, so a failed parse leaves it in place.
  // On success pointers to the old items are dead.
  FRoot = std::make_unique<TCFileStorage>(this, u"Root Entry");
  Fill(*FRoot, *tree);
}

void TCFile::ReadLockBytesFromStream(std::istream& stream) {
  if (!FInMemory)
    return;
  stream.clear();
  stream.seekg(0);
  // A failed seek sets the fail bit, which would end the read loop before its first byte; clearing
  // it lets a stream that cannot seek be read from where it stands.
  if (!stream)
    stream.clear();
  if (!readAll(stream, FLockBytes))
    throw ECFileError(ECFILE_CREATE_DOCFILE);
  OpenBytes(ECFILE_CREATE_DOCFILE);
}

void TCFile::SaveLockBytesToStream(std::ostream& stream) {
  if (!FInMemory)
    return;
  // An editable document is serialized first, or the array would lack the latest changes.
  if (!FReadOnly)
    Commit();
  for (std::size_t off = 0; off < FLockBytes.size(); off += kCopyPiece) {
    const std::size_t n = std::min(kCopyPiece, FLockBytes.size() - off);
    stream.write(reinterpret_cast<const char*>(FLockBytes.data() + off), static_cast<std::streamsize>(n));
  }
}

void TCFile::Commit() {
  if (FReadOnly)
    return;
  try {
    WriteOut();
  } catch (const ECFileError&) {
    throw;
  } catch (...) {
    throw ECFileError(ECFILE_COMMIT_STORAGE);
  }
}

void TCFile::WriteOut() {
  const auto view = viewOf(*FRoot, true);
  std::vector<std::uint8_t> bytes = zxls::cfb::Serialize(view);
  if (FInMemory) {
    FLockBytes = std::move(bytes);
    return;
  }
  if (FFd < 0 || !writeAllFd(FFd, bytes))
    throw ECFileError(ECFILE_COMMIT_STORAGE);
}

// Consumes the parsed tree: stream data is moved out of the nodes, so a large document is not held
// twice.
void TCFile::Fill(TCFileStorage& storage, zxls::cfb::Node& node) {
  storage.FItems.clear();
  for (auto& child : node.Children) {
    if (child->Type == zxls::cfb::EntryType::Storage) {
      auto st = std::make_unique<TCFileStorage>(this, child->Name);
      Fill(*st, *child);
      storage.FItems.push_back(std::move(st));
    } else {
      storage.FItems.push_back(std::make_unique<TCFileStream>(this, child->Name, std::move(child->Data)));
    }
  }
}

#pragma once

#include "xls/BiffStream.h"
#include "xls/CFile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

// What the compound-document fuzz target runs on every input, also run over
// the saved corpus by the regression test: open, walk, read every stream as
// BIFF records, write the tree out again and reopen it. Only ECFileError may
// leave the reader.
namespace xlsfuzz {

inline void CopyTree(const TCFileStorage& from, TCFileStorage& to) {
  for (int i = 0; i < from.Count(); ++i) {
    TCFileItem* it = from.GetItem(i);
    if (it->IsStorage()) {
      CopyTree(*static_cast<TCFileStorage*>(it), *to.AddNewStorage(it->Name()));
    } else {
      const auto& d = static_cast<TCFileStream*>(it)->Data();
      TCFileStream* s = to.AddNewStream(it->Name());
      if (!d.empty())
        s->WriteBytes(d.data(), static_cast<std::uint32_t>(d.size()));
    }
  }
}

inline std::size_t ReadRecords(const TCFileStorage& st) {
  std::size_t records = 0;
  for (int i = 0; i < st.Count(); ++i) {
    TCFileItem* it = st.GetItem(i);
    if (it->IsStorage()) {
      records += ReadRecords(*static_cast<TCFileStorage*>(it));
      continue;
    }
    TBIFFStream b(static_cast<TCFileStream*>(it));
    b.Reset();
    TXLSDigest digest{};
    while (b.ReadBIFFRecord()) {
      ++records;
      if (b.BIFFRecord().RecNum == 0x002F && records < 4)
        b.SetBIFF8Encryption(digest);
    }
  }
  return records;
}

// Returns false when the input was refused (as it may be).
inline bool RunCompoundDocument(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<TCFile> doc;
  try {
    doc = TCFile::CreateFromBytes(data, size);
  } catch (const ECFileError&) {
    return false;
  }
  ReadRecords(*doc->Root());
  // Names the writer refuses (too long, reserved characters) end the copy.
  TCFile copy(cfCreateNewInMemory, "");
  try {
    CopyTree(*doc->Root(), *copy.Root());
  } catch (const ECFileError&) {
    return true;
  }
  std::stringstream bytes;
  copy.SaveLockBytesToStream(bytes);
  bytes.seekg(0);
  TCFile again(bytes);
  return true;
}

} // namespace xlsfuzz

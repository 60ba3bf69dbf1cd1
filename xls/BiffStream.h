#pragma once

#include "xls/CFile.h"
#include "xls/Streams.h"
#include "xls/XLSProtect.h"

#include <cstdint>
#include <vector>

class TBIFFRecord {
public:
  TEasyStream& Data() { return FDataStream; }
  const TEasyStream& Data() const { return FDataStream; }
  int RecNum = 0;
  int Size = 0;

private:
  TEasyStream FDataStream;
};

// A stream of a compound document as a sequence of BIFF records, read and
// written in 1024-byte blocks so that each block can take its own RC4 key.
// Record headers stay in the clear, and so do the payloads of BOF, FILEPASS,
// INTERFACEHDR and the other records the format never encrypts, and the first
// four payload bytes (the sheet offset) of BOUNDSHEET.
class TBIFFStream {
public:
  static constexpr int kBlockSize = 1024;
  static constexpr int kRecBOF = 0x0809;
  static constexpr int kRecBoundSheet = 0x0085;

  explicit TBIFFStream(TCFileStream* stream);

  TBIFFRecord& BIFFRecord() { return FBIFFRecord; }
  std::uint32_t Size() { return FCFileStream->Size(); }
  std::uint32_t Position() const { return FCFileStream->Position(); }
  void SetPosition(std::uint32_t position) { FCFileStream->SetPosition(position); }

  void Reset();
  // The next record into BIFFRecord; false at the end of the records (a zero
  // record number) or of the stream, also in the middle of a record.
  bool ReadBIFFRecord();
  // Calls f with each record after the current one, as ReadBIFFRecord would
  // read them, without moving; false (and no calls) for an encrypted stream.
  template <class F>
  bool ScanAhead(F&& f) const {
    if (FBIFF8Encryption)
      return false;
    const std::vector<std::uint8_t>& data = FCFileStream->Data();
    const std::size_t size = data.size();
    // Blocks start at 0; the last one reads as zeros past the end of the data.
    const std::size_t end = (size + FBlockSize - 1) / FBlockSize * FBlockSize;
    auto at = [&](std::size_t i) -> unsigned { return i < size ? data[i] : 0; };
    std::size_t pos = FBlockNum < 0 ? 0 : std::size_t(FBlockNum) * FBlockSize + std::size_t(FOffsetInBlock);
    std::vector<std::uint8_t> padded;
    while (pos + 4 <= end) {
      const int recNum = int(at(pos) | (at(pos + 1) << 8));
      if (recNum == 0)
        break;
      const int len = int(at(pos + 2) | (at(pos + 3) << 8));
      pos += 4;
      if (pos + std::size_t(len) > end)
        break;
      if (pos + std::size_t(len) <= size) {
        f(recNum, data.data() + pos, len);
      } else {
        padded.assign(std::size_t(len), 0);
        for (int i = 0; i < len; ++i)
          padded[std::size_t(i)] = static_cast<std::uint8_t>(at(pos + std::size_t(i)));
        f(recNum, padded.data(), len);
      }
      pos += std::size_t(len);
    }
    return true;
  }
  // Decryption on from now; the block already loaded is decrypted at once.
  void SetBIFF8Encryption(const TXLSDigest& keyDigest);
  void SetBIFF8EncryptionForWrite(const TXLSDigest& keyDigest);
  void WriteBIFFRecord();
  void WriteBIFFRecordFinal();

private:
  bool LoadBlock();
  bool TakeBytes(std::uint8_t* out, int count, bool payload);
  static bool PayloadInClear(int recNum);
  void PutBytes(const std::uint8_t* data, int count, bool clear);
  void WriteBlock(int used = kBlockSize);

  TCFileStream* FCFileStream;
  TBIFFRecord FBIFFRecord;
  bool FBIFF8Encryption = false;
  TXLSDigest FBIFF8Digest{};
  bool FBlockInProcess = false;
  int FBlockSize = kBlockSize;
  std::uint8_t FRawBlock[kBlockSize];
  std::uint8_t FCryptBlock[kBlockSize];
  std::uint8_t FMaskBlock[kBlockSize];
  int FBlockNum = -1;
  int FOffsetInBlock = 0;
};

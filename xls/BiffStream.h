#pragma once

#include "xls/CFile.h"
#include "xls/Streams.h"
#include "xls/XLSProtect.h"

#include <cstdint>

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

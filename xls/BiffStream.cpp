/*
 * Reads and writes BIFF records, each a two-byte number, a two-byte size and a payload, over
 * fixed-size blocks of the file stream. LoadBlock and WriteBlock move the blocks; TakeBytes and
 * PutBytes let a record run across their borders. With encryption on, FCryptBlock holds the
 * ciphered or deciphered twin of FRawBlock at the same offsets, and the cipher depends on the
 * block number, so blocks must be handled in order. Both directions share the buffers and the
 * offset, and writing must end with WriteBIFFRecordFinal.
 */
#include "xls/BiffStream.h"

#include <algorithm>
#include <cstring>

TBIFFStream::TBIFFStream(TCFileStream* stream) : FCFileStream(stream) {
  std::memset(FRawBlock, 0, sizeof FRawBlock);
  std::memset(FCryptBlock, 0, sizeof FCryptBlock);
  std::memset(FMaskBlock, 0, sizeof FMaskBlock);
}

void TBIFFStream::Reset() { FCFileStream->SetPosition(0); }

bool TBIFFStream::LoadBlock() {
  // Zeroed so that zeros follow a short last read; ReadBIFFRecord takes record number 0 as the
  // end.
  std::memset(FRawBlock, 0, sizeof FRawBlock);
  const std::uint32_t got = FCFileStream->Read(FRawBlock, FBlockSize);
  if (got == 0)
    return false;
  ++FBlockNum;
  FOffsetInBlock = 0;
  FBlockInProcess = true;
  if (FBIFF8Encryption)
    XLSBlockCipher(FRawBlock, FCryptBlock, static_cast<std::uint32_t>(FBlockNum), FBIFF8Digest, FBlockSize);
  return true;
}

// Returns false when the stream ends, perhaps with out partly filled. With 3 bytes left in the
// block, a request for 10 takes 3, loads the next block and takes 7.
bool TBIFFStream::TakeBytes(std::uint8_t* out, int count, bool payload) {
  while (count > 0) {
    if (FOffsetInBlock >= FBlockSize && !LoadBlock())
      return false;
    const int n = std::min(count, FBlockSize - FOffsetInBlock);
    const std::uint8_t* src = (payload && FBIFF8Encryption) ? FCryptBlock : FRawBlock;
    std::memcpy(out, src + FOffsetInBlock, static_cast<std::size_t>(n));
    FOffsetInBlock += n;
    out += n;
    count -= n;
  }
  return true;
}

// Records whose payload an encrypted stream keeps in the clear.
bool TBIFFStream::PayloadInClear(int recNum) {
  switch (recNum) {
  case kRecBOF:
  case 0x002F: // FILEPASS
  case 0x00E1: // INTERFACEHDR
  case 0x0194: // USREXCL
  case 0x0195: // FILELOCK
  case 0x0196: // RRDINFO
  case 0x0138: // RRDHEAD
    return true;
  default:
    return false;
  }
}

bool TBIFFStream::ReadBIFFRecord() {
  if ((!FBlockInProcess || FOffsetInBlock >= FBlockSize) && !LoadBlock())
    return false;
  // Most records lie within the block in the clear: one copy.
  if (!FBIFF8Encryption && FOffsetInBlock + 4 <= FBlockSize) {
    // The offset moves only on success, so record number 0 or a record crossing the border is read
    // again from its header below. Bytes 09 08 give the number 0x0809.
    const std::uint8_t* at = FRawBlock + FOffsetInBlock;
    const int recNum = at[0] | (at[1] << 8);
    const int size = at[2] | (at[3] << 8);
    if (recNum != 0 && FOffsetInBlock + 4 + size <= FBlockSize) {
      FBIFFRecord.RecNum = recNum;
      FBIFFRecord.Size = size;
      TEasyStream& data = FBIFFRecord.Data();
      data.SetSize(static_cast<std::size_t>(size));
      if (size > 0)
        std::memcpy(data.Memory(), at + 4, static_cast<std::size_t>(size));
      data.SetPosition(0);
      FOffsetInBlock += 4 + size;
      return true;
    }
  }
  std::uint8_t head[2];
  if (!TakeBytes(head, 2, false))
    return false;
  const int recNum = head[0] | (head[1] << 8);
  if (recNum == 0)
    return false;
  if (!TakeBytes(head, 2, false))
    return false;
  const int size = head[0] | (head[1] << 8);
  FBIFFRecord.RecNum = recNum;
  FBIFFRecord.Size = size;
  TEasyStream& data = FBIFFRecord.Data();
  data.SetSize(static_cast<std::size_t>(size));
  // The first four bytes, the sheet's position in the stream, stay in the clear in an encrypted
  // file.
  if (recNum == kRecBoundSheet && size >= 4) {
    if (!TakeBytes(data.Memory(), 4, false) || !TakeBytes(data.Memory() + 4, size - 4, true))
      return false;
  } else if (size > 0 && !TakeBytes(data.Memory(), size, !PayloadInClear(recNum))) {
    return false;
  }
  data.SetPosition(0);
  return true;
}

void TBIFFStream::SetBIFF8Encryption(const TXLSDigest& keyDigest) {
  FBIFF8Digest = keyDigest;
  FBIFF8Encryption = true;
  // The current block was loaded before the key was known, so it is deciphered now for the records
  // that follow in it.
  if (FBlockInProcess && FBlockNum >= 0)
    XLSBlockCipher(FRawBlock, FCryptBlock, static_cast<std::uint32_t>(FBlockNum), FBIFF8Digest, FBlockSize);
}

// Ciphers nothing yet: bytes already in the block were marked clear by PutBytes and stay so in
// WriteBlock.
void TBIFFStream::SetBIFF8EncryptionForWrite(const TXLSDigest& keyDigest) {
  FBIFF8Digest = keyDigest;
  FBIFF8Encryption = true;
}

void TBIFFStream::PutBytes(const std::uint8_t* data, int count, bool clear) {
  while (count > 0) {
    const int n = std::min(count, FBlockSize - FOffsetInBlock);
    std::memcpy(FRawBlock + FOffsetInBlock, data, static_cast<std::size_t>(n));
    // A 1 marks a byte that WriteBlock leaves unciphered.
    std::memset(FMaskBlock + FOffsetInBlock, clear ? 1 : 0, static_cast<std::size_t>(n));
    FOffsetInBlock += n;
    data += n;
    count -= n;
    if (FOffsetInBlock == FBlockSize)
      WriteBlock();
  }
}

// Writes the block, or its first `used` bytes for the last one: the stream
// then ends where its records end, as independent readers expect.
void TBIFFStream::WriteBlock(int used) {
  ++FBlockNum;
  const std::uint8_t* out = FRawBlock;
  if (FBIFF8Encryption) {
    // The whole block is ciphered, clear bytes included, so each payload byte meets the cipher at
    // its own offset; the mask then puts the clear bytes back.
    XLSBlockCipher(FRawBlock, FCryptBlock, static_cast<std::uint32_t>(FBlockNum), FBIFF8Digest, FBlockSize);
    for (int i = 0; i < FBlockSize; ++i)
      if (FMaskBlock[i])
        FCryptBlock[i] = FRawBlock[i];
    out = FCryptBlock;
  }
  FCFileStream->Write(out, static_cast<std::uint32_t>(used));
  std::memset(FCryptBlock, 0, sizeof FCryptBlock);
  std::memset(FMaskBlock, 0, sizeof FMaskBlock);
  std::memset(FRawBlock, 0, sizeof FRawBlock);
  FOffsetInBlock = 0;
}

void TBIFFStream::WriteBIFFRecord() {
  const TEasyStream& data = FBIFFRecord.Data();
  const int size = static_cast<int>(data.Size() & 0xFFFF);
  const int recNum = FBIFFRecord.RecNum;
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(recNum), static_cast<std::uint8_t>(recNum >> 8),
                                static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
  PutBytes(head, 4, true);
  const bool payloadClear = !FBIFF8Encryption;
  const std::uint8_t* p = data.Memory();
  if (PayloadInClear(recNum)) {
    PutBytes(p, size, true);
  } else if (recNum == kRecBoundSheet) {
    const int clearPart = std::min(size, 4);
    PutBytes(p, clearPart, true);
    PutBytes(p + clearPart, size - clearPart, payloadClear);
  } else {
    PutBytes(p, size, payloadClear);
  }
}

void TBIFFStream::WriteBIFFRecordFinal() {
  // Offset 0 means the last record ended exactly on a block border and is already written.
  if (FOffsetInBlock > 0)
    WriteBlock(FOffsetInBlock);
}

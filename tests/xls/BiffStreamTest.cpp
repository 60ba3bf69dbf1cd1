/*
 * Reads and writes BIFF records through TBIFFStream over streams held in a TCFile, in the clear
 * and with RC4 encryption, and checks TEasyStream on its own at the end. ReadAll turns a stream
 * into a list of Rec values and switches decryption on as soon as it has passed FILEPASS.
 * WriteEncrypted goes the other way, from such a list to the bytes of a whole document. Most
 * checks compare two lists, so record numbers, sizes and payloads are covered together. In both
 * directions the place of the switch matters, because the records before it are in the clear.
 */
#include "XlsTestUtil.h"

#include "xls/BiffStream.h"
#include "xls/CFile.h"
#include "xls/XLSProtect.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

struct Rec {
  int num;
  std::vector<std::uint8_t> data;
  bool operator==(const Rec& o) const { return num == o.num && data == o.data; }
};

constexpr int kFilePass = 0x002F;
constexpr int kInterfaceHdr = 0x00E1;
constexpr int kPassword = 0x0013;

// The payload is 6 bytes of type and version followed by three blocks of 16, at offsets 6, 22 and
// 38, which gives 6 + 3 * 16 = 54. FilePassPayload builds the same layout, so a change to one
// needs the same change in the other.
TFilePassData ParseFilePass(const std::vector<std::uint8_t>& d) {
  TFilePassData f;
  // encryption type 1 (RC4), version 1.1, then salt, verifier, verifier hash
  EXPECT_EQ(d.size(), 54u);
  std::memcpy(f.Salt.data(), d.data() + 6, 16);
  std::memcpy(f.EncryptedVerifier.data(), d.data() + 22, 16);
  std::memcpy(f.EncryptedVerifierHash.data(), d.data() + 38, 16);
  return f;
}

std::vector<std::uint8_t> FilePassPayload(const TFilePassData& f) {
  // Three little-endian words of 1: the encryption type, then the two halves of version 1.1.
  std::vector<std::uint8_t> d = {1, 0, 1, 0, 1, 0};
  d.insert(d.end(), f.Salt.begin(), f.Salt.end());
  d.insert(d.end(), f.EncryptedVerifier.begin(), f.EncryptedVerifier.end());
  d.insert(d.end(), f.EncryptedVerifierHash.begin(), f.EncryptedVerifierHash.end());
  return d;
}

// Every record of a workbook stream; decrypts after FILEPASS with the password.
std::vector<Rec> ReadAll(TCFileStream* s, const std::u16string& password = u"", bool* verified = nullptr) {
  TBIFFStream b(s);
  // The stream may come in standing at its end, after a write or an earlier ReadAll, so reading
  // has to start over here.
  b.Reset();
  std::vector<Rec> out;
  while (b.ReadBIFFRecord()) {
    TBIFFRecord& r = b.BIFFRecord();
    // The bytes are copied out because the reader's record is filled again by the next
    // ReadBIFFRecord.
    Rec rec{r.RecNum, std::vector<std::uint8_t>(r.Data().Memory(), r.Data().Memory() + r.Size)};
    out.push_back(rec);
    // This has to happen between FILEPASS and the next read, as the records that follow are
    // encrypted. The result of the password check only goes to the caller: decryption is switched
    // on either way and the loop runs on to the end of the stream.
    if (r.RecNum == kFilePass) {
      TXLSDigest digest{};
      const bool ok = XLSCheckFilePassword(password, ParseFilePass(rec.data), digest);
      if (verified)
        *verified = ok;
      b.SetBIFF8Encryption(digest);
    }
  }
  return out;
}

TCFileStream* Workbook(TCFile& f) { return f.Root()->FindStream("Workbook"); }

class BiffStreamTest : public xlstest::ContextTest {};

TEST_F(BiffStreamTest, ReadsXlwtRecordsAndItsPasswordHash) {
  TCFile f(cfCreateFromFile, xlstest::Fixture("xlwt_small.xls"));
  const auto recs = ReadAll(Workbook(f));
  int bofs = 0;
  std::vector<int> hashes;
  for (const auto& r : recs) {
    bofs += r.num == TBIFFStream::kRecBOF;
    // The hash is a little-endian word, and the size test keeps data[1] within the payload. A
    // workbook can hold several such records, so they are collected and one match is enough.
    if (r.num == kPassword && r.data.size() == 2)
      hashes.push_back(r.data[0] | (r.data[1] << 8));
  }
  EXPECT_EQ(bofs, 3);
  ASSERT_FALSE(hashes.empty());
  EXPECT_NE(std::find(hashes.begin(), hashes.end(), XLSProtectionHash("zorvane")), hashes.end());
}

// LibreOffice saved the same workbook twice, once with the password "secret":
// decrypted, the records match apart from FILEPASS and the moved sheet offsets.
TEST_F(BiffStreamTest, DecryptsLibreOfficeRc4) {
  TCFile plain(cfCreateFromFile, xlstest::Fixture("lo_small.xls"));
  TCFile enc(cfCreateFromFile, xlstest::Fixture("lo_encrypted.xls"));
  const auto expected = ReadAll(Workbook(plain));
  bool verified = false;
  auto got = ReadAll(Workbook(enc), u"secret", &verified);
  ASSERT_TRUE(verified);
  // The encrypted copy has just one record more, the FILEPASS right after the first BOF. Once it
  // is erased the same index means the same record in both lists.
  ASSERT_EQ(got.size(), expected.size() + 1);
  EXPECT_EQ(got[1].num, kFilePass);
  got.erase(got.begin() + 1);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].num, expected[i].num) << i;
    // The bucket offsets of EXTSST move with the stream; LibreOffice's
    // second save rounds the column widths and the window settings differently.
    if (got[i].num == 0x00FF || got[i].num == 0x007D || got[i].num == 0x023E)
      continue;
    if (got[i].num == TBIFFStream::kRecBoundSheet) {
      // The low three bytes of the sheet's stream position, enough for files of this size.
      // FILEPASS adds 4 header bytes and 54 of payload ahead of every sheet, hence the 58; the
      // bytes from 4 on do not depend on the position and must be equal.
      auto pos = [](const Rec& r) { return r.data[0] | (r.data[1] << 8) | (r.data[2] << 16); };
      EXPECT_EQ(pos(got[i]), pos(expected[i]) + 58);
      EXPECT_TRUE(std::equal(got[i].data.begin() + 4, got[i].data.end(), expected[i].data.begin() + 4));
    } else {
      EXPECT_TRUE(got[i].data == expected[i].data) << "record " << i << " 0x" << std::hex << got[i].num;
    }
  }
  // Starts as true so that a false afterwards proves that ReadAll reached FILEPASS and stored its
  // answer. The password differs from the right one only in the case of its first letter.
  bool wrong = true;
  ReadAll(Workbook(enc), u"Secret", &wrong);
  EXPECT_FALSE(wrong);
}

// Writes the records of lo_small.xls encrypted with a new password, the way
// the writer's encryption pass does. Returns the document's bytes.
std::vector<std::uint8_t> WriteEncrypted(const std::vector<Rec>& input, const std::u16string& password,
                                         std::vector<Rec>& written) {
  // XLSMakeFilePassData returns what goes into FILEPASS and fills digest, the key material for the
  // writer below. Both must come from the same call, or the password would not open the result.
  TXLSDigest digest{};
  const TFilePassData pass = XLSMakeFilePassData(password, digest);
  written = input;
  // FILEPASS goes to index 1, behind the BOF, so input must hold at least one record.
  written.insert(written.begin() + 1, Rec{kFilePass, FilePassPayload(pass)});
  for (auto& r : written)
    if (r.num == TBIFFStream::kRecBoundSheet) {
      // Sheet positions count from the start of the stream, so the inserted 58 bytes move them
      // all: 0x0123 becomes 0x015D. The change is made in written, which lets the caller compare
      // it directly with what is read back.
      std::uint32_t pos = r.data[0] | (r.data[1] << 8) | (r.data[2] << 16) | (std::uint32_t(r.data[3]) << 24);
      pos += 58;
      for (int k = 0; k < 4; ++k)
        r.data[k] = static_cast<std::uint8_t>(pos >> (8 * k));
    }
  TCFile out(cfCreateNewInMemory, "");
  TCFileStream* s = out.Root()->AddNewStream("Workbook");
  TBIFFStream b(s);
  bool switchAfterThis = false;
  for (const auto& r : written) {
    b.BIFFRecord().RecNum = r.num;
    b.BIFFRecord().Data().Clear();
    b.BIFFRecord().Data().Write(r.data.data(), r.data.size());
    b.WriteBIFFRecord();
    // The flag is tested before it is set further down, which delays the switch by one record:
    // index 1 (FILEPASS) sets it, index 2 is still written in the clear and then switches, and
    // index 3 is the first one encrypted.
    if (switchAfterThis) {
      b.SetBIFF8EncryptionForWrite(digest);
      switchAfterThis = false;
    }
    if (r.num == kFilePass)
      switchAfterThis = true; // the record after FILEPASS stays in the clear
  }
  // Comes after the last record and before the document is saved.
  b.WriteBIFFRecordFinal();
  std::ostringstream bytes;
  out.SaveLockBytesToStream(bytes);
  const std::string str = bytes.str();
  return std::vector<std::uint8_t>(str.begin(), str.end());
}

TEST_F(BiffStreamTest, EncryptedWriteReadsBackAndKeepsClearParts) {
  TCFile plain(cfCreateFromFile, xlstest::Fixture("lo_small.xls"));
  const auto input = ReadAll(Workbook(plain));
  std::vector<Rec> written;
  const auto bytes = WriteEncrypted(input, u"test", written);
  auto doc = TCFile::CreateFromBytes(bytes.data(), bytes.size());
  bool verified = false;
  // Exact equality is possible because written already contains FILEPASS and the moved sheet
  // positions. The call also sets verified, so it must stay ahead of the next check.
  EXPECT_EQ(ReadAll(Workbook(*doc), u"test", &verified), written);
  EXPECT_TRUE(verified);

  // Raw bytes: the sheet's BOF and the first 4 bytes of BOUNDSHEET are clear,
  // the sheet name is not.
  const auto& raw = Workbook(*doc)->Data();
  std::size_t off = 0;
  // Walks the raw stream by the sizes of the clear records. That works because RC4 keeps the
  // length of a payload and the 4-byte headers are not encrypted, so each number can be checked in
  // place.
  for (const auto& r : written) {
    const auto* p = raw.data() + off;
    EXPECT_EQ(p[0] | (p[1] << 8), r.num);
    if (r.num == TBIFFStream::kRecBOF || r.num == kInterfaceHdr)
      EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), p + 4)) << off;
    if (r.num == TBIFFStream::kRecBoundSheet) {
      // The payload starts at p + 4, so p + 8 is its byte 4, where the encrypted part of
      // BOUNDSHEET begins.
      EXPECT_TRUE(std::equal(r.data.begin(), r.data.begin() + 4, p + 4));
      EXPECT_FALSE(std::equal(r.data.begin() + 4, r.data.end(), p + 8));
    }
    if (r.num == 0x00FC) // the shared strings are encrypted
      EXPECT_FALSE(std::equal(r.data.begin(), r.data.end(), p + 4));
    off += 4 + r.data.size();
  }
  EXPECT_EQ(raw.size(), off); // the stream ends with its last record
}

// An independent decryptor and reader take what we encrypted.
TEST_F(BiffStreamTest, EncryptedWriteOpensInMsoffcryptoAndXlrd) {
  if (!xlstest::HavePython("msoffcrypto") || !xlstest::HavePython("xlrd"))
    GTEST_SKIP() << "python3-msoffcrypto-tool or python3-xlrd missing";
  TCFile plain(cfCreateFromFile, xlstest::Fixture("lo_small.xls"));
  std::vector<Rec> written;
  const auto bytes = WriteEncrypted(ReadAll(Workbook(plain)), u"Эфир2024", written);
  xlstest::TempDir dir;
  xlstest::WriteFileBytes(dir.File("enc.xls"), bytes);
  int status = 0;
  // The script stands in double quotes for the shell, so the Python code uses single quotes only.
  // Its error output is merged into out, which makes a traceback show up in the failure message.
  const std::string out = xlstest::RunCommand(
      "/usr/bin/python3 -c \"import msoffcrypto, sys, io, xlrd\n"
      "f = msoffcrypto.OfficeFile(open(sys.argv[1], 'rb'))\n"
      "f.load_key(password='Эфир2024')\n"
      "o = io.BytesIO(); f.decrypt(o)\n"
      "b = xlrd.open_workbook(file_contents=o.getvalue())\n"
      "print(b.sheet_by_index(0).cell_value(1, 1))\" '" + dir.File("enc.xls") + "' 2>&1",
      status);
  EXPECT_EQ(status, 0) << out;
  // Row and column count from 0, so this is cell B2; print adds the line end.
  EXPECT_EQ(out, "Реклама 1\n");
}

TEST_F(BiffStreamTest, RecordsAcrossBlockBoundariesAndEmptyOnes) {
  TCFile f(cfCreateNewInMemory, "");
  TCFileStream* s = f.Root()->AddNewStream("Workbook");
  // Raw records: the second header straddles offset 1024, one record is empty.
  std::vector<Rec> recs = {{0x0809, std::vector<std::uint8_t>(16, 1)},
                           {0x00FC, std::vector<std::uint8_t>(1022 - 20 - 4 + 1, 2)},
                           {0x0203, std::vector<std::uint8_t>(3000, 3)},
                           {0x00E2, {}},
                           {0x000A, {}}};
  // The first two records take 20 and 4 + 999 bytes and end at 1023, so the header of the
  // 3000-byte record lies at 1023..1026. Its payload then runs up to 4027 and crosses 2048 and
  // 3072 as well.
  for (const auto& r : recs) {
    s->WriteWord(static_cast<std::uint16_t>(r.num));
    s->WriteWord(static_cast<std::uint16_t>(r.data.size()));
    if (!r.data.empty())
      s->WriteBytes(r.data.data(), static_cast<std::uint32_t>(r.data.size()));
  }
  EXPECT_EQ(ReadAll(s), recs);
  // A stream that ends inside a record: reading ends without an error.
  TCFileStream* cut = f.Root()->AddNewStream("Cut");
  // 1500 lies inside the payload of the third record, which would need 4027 bytes. The two records
  // before it are complete and must still be delivered.
  cut->WriteBytes(s->Data().data(), 1500);
  const auto partial = ReadAll(cut);
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[1], recs[1]);
}

TEST_F(BiffStreamTest, DecryptionSwitchedOnMidBlock) {
  // Encrypt a stream with block keys, then read it switching on after record 1.
  TXLSDigest digest{};
  for (int i = 0; i < 16; ++i)
    digest[i] = static_cast<std::uint8_t>(200 - i);
  // Record 1 has its header at 20..23 and its payload at 24..1021. Record 2 starts at 1022, so its
  // header ends in the next 1024-byte block and its payload begins at 1026.
  std::vector<Rec> recs = {{0x0809, std::vector<std::uint8_t>(16, 9)},
                           {0x0031, std::vector<std::uint8_t>(998, 7)}, // the next header spans offset 1024
                           {0x0031, std::vector<std::uint8_t>(40, 5)},
                           {0x000A, {}}};
  TCFile f(cfCreateNewInMemory, "");
  TCFileStream* s = f.Root()->AddNewStream("Workbook");
  TBIFFStream w(s);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    w.BIFFRecord().RecNum = recs[i].num;
    w.BIFFRecord().Data().Clear();
    w.BIFFRecord().Data().Write(recs[i].data.data(), recs[i].data.size());
    w.WriteBIFFRecord();
    // The key changes with every 1024 bytes of the stream and the keystream also runs on under the
    // clear headers. Switching on at offset 20 therefore has to begin 20 bytes into block 0, for
    // the writer and the reader alike.
    if (i == 0)
      w.SetBIFF8EncryptionForWrite(digest);
  }
  w.WriteBIFFRecordFinal();
  // Record 1's payload is encrypted in the stream; its header is clear, and
  // so is the header of record 2 at 1022..1025.
  EXPECT_EQ(s->Data()[20], 0x31);
  EXPECT_NE(s->Data()[24], 7);
  EXPECT_EQ(s->Data()[1022], 0x31);
  EXPECT_EQ(s->Data()[1024], 40);

  TBIFFStream r(s);
  r.Reset();
  // Record 0 is read before the switch, at the same point where the writer switched, which leaves
  // three records for the loop.
  ASSERT_TRUE(r.ReadBIFFRecord());
  r.SetBIFF8Encryption(digest);
  std::vector<Rec> got;
  while (r.ReadBIFFRecord())
    got.push_back({r.BIFFRecord().RecNum, std::vector<std::uint8_t>(r.BIFFRecord().Data().Memory(),
                                                                    r.BIFFRecord().Data().Memory() +
                                                                        r.BIFFRecord().Size)});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], recs[1]);
  EXPECT_EQ(got[1], recs[2]);
}

TEST_F(BiffStreamTest, EasyStreamReads) {
  TEasyStream e;
  e.WriteWord(0x1234);
  e.WriteDWord(0xFFFFFFFE);
  e.WriteBytes("xyz", 3);
  e.SetPosition(0);
  std::uint16_t w = 0;
  std::int32_t i = 0;
  std::string s;
  EXPECT_TRUE(e.ReadWord(w));
  EXPECT_TRUE(e.ReadInt(i));
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(i, -2);
  // 2 + 4 of the 9 bytes are used, so a request for 4 fails. It must not move the position: the 3
  // bytes left can still be read afterwards.
  EXPECT_FALSE(e.ReadString(s, 4));
  EXPECT_EQ(e.ReadableSize(), 3u);
  EXPECT_TRUE(e.ReadString(s, 3));
  EXPECT_EQ(s, "xyz");
  std::uint32_t d = 77;
  // A failed read leaves the caller's variable as it was.
  EXPECT_FALSE(e.ReadDWord(d));
  EXPECT_EQ(d, 77u);
  // Skipping back past the start stops at 0.
  e.SkipBytes(-100);
  EXPECT_EQ(e.Position(), 0u);
}

} // namespace

/*
 * Checks the hashing and encryption used for protected workbooks, from the primitives up to the
 * password functions. MD5 and RC4 are held to published results first, because the key derivation
 * and the block cipher tests build on them. The sheet password hash is compared with fixed values
 * and, where python3-xlwt is installed, with that library. The file password tests make
 * verification data and then check passwords against it, with a digest passed out by both steps.
 * Each test sets up its own state.
 */
#include "XlsTestUtil.h"

#include "xls/XLSProtect.h"

#include <cstring>

namespace {

// Writes the high half of each byte first, so 0xd4 becomes "d4" and n bytes give 2n characters.
std::string HexOf(const std::uint8_t* p, std::size_t n) {
  static const char* h = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += h[p[i] >> 4];
    s += h[p[i] & 15];
  }
  return s;
}

TEST(MD5Test, Rfc1321Vectors) {
  struct Case {
    std::string in;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    const auto d = TMD5::Digest(c.in.data(), c.in.size());
    EXPECT_EQ(HexOf(d.data(), d.size()), c.digest) << c.in;
    // Fed in uneven pieces, the same digest.
    TMD5 m;
    // The empty input makes no Update call, so Final must also work on an untouched state. The
    // 80-character input goes in as eleven pieces of 7 and one of 3, and the piece starting at 63
    // crosses MD5's 64-byte block boundary.
    for (std::size_t i = 0; i < c.in.size(); i += 7)
      m.Update(c.in.data() + i, std::min<std::size_t>(7, c.in.size() - i));
    const auto d2 = m.Final();
    EXPECT_EQ(d, d2);
  }
}

TEST(RC4Test, PublishedVectors) {
  struct Case {
    std::string key, plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& c : cases) {
    // A new state for each key, since Crypt moves the keystream on and the next case must begin at
    // its start.
    TRC4State rc4;
    rc4.Init(reinterpret_cast<const std::uint8_t*>(c.key.data()), c.key.size());
    std::string data = c.plain;
    // Two calls run one keystream.
    rc4.Crypt(reinterpret_cast<std::uint8_t*>(data.data()), 2);
    rc4.Crypt(reinterpret_cast<std::uint8_t*>(data.data()) + 2, data.size() - 2);
    EXPECT_EQ(HexOf(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), c.cipher);
  }
  // RFC 6229, 40-bit key 0102030405: keystream at offsets 0 and 16.
  const std::uint8_t key[5] = {1, 2, 3, 4, 5};
  TRC4State rc4;
  rc4.Init(key, 5);
  // RC4 XORs the keystream into the data, so encrypting zeros leaves the keystream itself in the
  // buffer.
  std::uint8_t ks[32] = {};
  rc4.Crypt(ks, sizeof ks);
  EXPECT_EQ(HexOf(ks, 16), "b2396305f03dc027ccc3524a0a1118a8");
  EXPECT_EQ(HexOf(ks + 16, 16), "6982944f18fc82d589c403a47a0d0919");
}

TEST(ProtectionHashTest, KnownValuesAndLimits) {
  EXPECT_EQ(XLSProtectionHash(""), 0xCE4B);
  // 15 characters is the longest password accepted and 16 the shortest one refused, so the two
  // calls pin the limit from both sides.
  EXPECT_NO_THROW(XLSProtectionHash(std::string(15, 'p')));
  try {
    XLSProtectionHash(std::string(16, 'p'));
    // Reached only when nothing was thrown; without it a missing exception would pass unnoticed.
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Sheet protection password must have 0-15 characters.");
  }
}

TEST(ProtectionHashTest, AgreesWithXlwt) {
  if (!xlstest::HavePython("xlwt"))
    GTEST_SKIP() << "python3-xlwt missing";
  const char* words[] = {"a", "abc", "zorvane", "Password1", "123456789012345", "QWERTYUIOPASDFG"};
  for (const char* w : words) {
    int status = 0;
    // The word is pasted between quotes into a shell command, so entries in the list must stay
    // plain letters and digits.
    const std::string out = xlstest::RunCommand(
        std::string("/usr/bin/python3 -c \"from xlwt.BIFFRecords import PasswordRecord as P; "
                    "print(P().passwd_hash('") + w + "'))\"", status);
    // Stops before std::stoi would try to parse the output of a failed command.
    ASSERT_EQ(status, 0);
    EXPECT_EQ(XLSProtectionHash(w), std::stoi(out)) << w;
  }
}

TEST(FilePasswordTest, MadeDataVerifiesOnlyForItsPassword) {
  TXLSDigest digest{}, check{};
  const TFilePassData data = XLSMakeFilePassData(u"Пароль", digest);
  EXPECT_EQ(data.EncryptedVerifier, data.Salt);
  EXPECT_TRUE(XLSCheckFilePassword(u"Пароль", data, check));
  // The digest found while checking must equal the one handed out when the data was made, as both
  // stand for the same password and salt.
  EXPECT_EQ(check, digest);
  // Differs from the right password only in the case of its first letter.
  EXPECT_FALSE(XLSCheckFilePassword(u"пароль", data, check));
  EXPECT_FALSE(XLSCheckFilePassword(u"", data, check));
  // Two makes use two salts.
  TXLSDigest other{};
  EXPECT_NE(XLSMakeFilePassData(u"Пароль", other).Salt, data.Salt);
}

TEST(FilePasswordTest, LengthLimits) {
  TXLSDigest d{};
  EXPECT_NO_THROW(XLSMakeFilePassData(std::u16string(15, u'x'), d));
  try {
    XLSMakeFilePassData(std::u16string(16, u'x'), d);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "File protection password must have 0-15 characters.");
  }
  // The length limit holds on the checking side too, and is reported as an exception rather than
  // as a wrong password.
  EXPECT_THROW(XLSCheckFilePassword(std::u16string(16, u'x'), TFilePassData{}, d), std::runtime_error);
}

TEST(FilePasswordTest, KeyDerivationIsTheOfficeRc4One) {
  // H1 for password "password" and the salt 00..0F, computed step by step here.
  std::array<std::uint8_t, 16> salt{};
  for (int i = 0; i < 16; ++i)
    salt[i] = static_cast<std::uint8_t>(i);
  const std::u16string pw = u"password";
  // Each of the 8 characters takes two bytes, so 16 bytes are hashed. The temporary byte string
  // lives until the end of this statement, long enough for Digest to read it.
  const auto h0 = TMD5::Digest(WideToUnicodeBytes(pw).data(), pw.size() * 2);
  std::string buf;
  // Sixteen rounds of 5 hash bytes and 16 salt bytes make the 336 bytes that are hashed once more.
  for (int i = 0; i < 16; ++i) {
    buf.append(reinterpret_cast<const char*>(h0.data()), 5);
    buf.append(reinterpret_cast<const char*>(salt.data()), 16);
  }
  EXPECT_EQ(XLSMakeKeyDigest(pw, salt), TMD5::Digest(buf.data(), buf.size()));
}

TEST(BlockCipherTest, TwiceGivesTheInputAndBlocksDiffer) {
  TXLSDigest digest{};
  for (int i = 0; i < 16; ++i)
    digest[i] = static_cast<std::uint8_t>(i * 13);
  std::uint8_t in[1024], enc[1024], back[1024], other[1024];
  for (int i = 0; i < 1024; ++i)
    in[i] = static_cast<std::uint8_t>(i);
  XLSBlockCipher(in, enc, 3, digest);
  // Running the cipher again with the same block number and digest restores the input, so one
  // function serves both directions.
  XLSBlockCipher(enc, back, 3, digest);
  EXPECT_EQ(std::memcmp(in, back, 1024), 0);
  EXPECT_NE(std::memcmp(in, enc, 1024), 0);
  // Only the block number changes here, so a different result shows that the number takes part in
  // the key.
  XLSBlockCipher(in, other, 4, digest);
  EXPECT_NE(std::memcmp(enc, other, 1024), 0);
}

} // namespace

/*
 * Implements the password hash for sheet protection and the MD5 and RC4 scheme for encrypted
 * files. A password and salt become a key digest in XLSMakeKeyDigest; XLSInitBlockKey combines
 * that digest with a block number to key RC4. XLSMakeFilePassData creates the salt and verifier
 * pair, XLSCheckFilePassword tests a password against it, and both hand back the key digest that
 * XLSBlockCipher needs for the data.
 */
#include "xls/XLSProtect.h"

#include <cstring>
#include <stdexcept>
#include <sys/random.h>
#include <cerrno>

// At 15 characters this just fits the limit in checkFilePasswordLength.
const WideString XLSDefaultFilePassword = u"VelvetSweatshop";

namespace {

// c must lie between 1 and 31, because a shift by 32 is undefined; the amounts in kR do.
std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

const std::uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kR[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

void checkFilePasswordLength(const WideString& password) {
  if (password.size() > 15)
    throw std::runtime_error("File protection password must have 0-15 characters.");
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
// continues from done until the buffer is full.
void fillRandom(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw std::runtime_error("Error: no random source");
    done += static_cast<std::size_t>(n);
  }
}

} // namespace

void TMD5::Init() {
  FState[0] = 0x67452301;
  FState[1] = 0xefcdab89;
  FState[2] = 0x98badcfe;
  FState[3] = 0x10325476;
  FBitCount = 0;
  std::memset(FBuffer, 0, sizeof FBuffer);
}

void TMD5::Transform(const std::uint8_t* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = block[4 * i] | (block[4 * i + 1] << 8) | (block[4 * i + 2] << 16) |
           (std::uint32_t(block[4 * i + 3]) << 24);
  std::uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each group of 16 steps visits all the message words in a different order: this one starts
      // with words 1, 6 and 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t tmp = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kK[i] + m[g], kR[i]);
    a = tmp;
  }
  FState[0] += a;
  FState[1] += b;
  FState[2] += c;
  FState[3] += d;
}

void TMD5::Update(const void* data, std::size_t size) {
  if (size == 0)
    return;
  auto p = static_cast<const std::uint8_t*>(data);
  // The fill level of FBuffer is derived from the bit count, so it must be read before the count
  // grows.
  std::size_t have = static_cast<std::size_t>((FBitCount / 8) % 64);
  FBitCount += std::uint64_t(size) * 8;
  if (have) {
    const std::size_t take = std::min(size, 64 - have);
    std::memcpy(FBuffer + have, p, take);
    have += take;
    p += take;
    size -= take;
    if (have < 64)
      return;
    // The completed block is hashed before the rest of the input. With 60 bytes waiting and 10
    // arriving, 4 complete the block and the other 6 end up at the start of FBuffer.
    Transform(FBuffer);
  }
  while (size >= 64) {
    Transform(p);
    p += 64;
    size -= 64;
  }
  std::memcpy(FBuffer, p, size);
}

std::array<std::uint8_t, 16> TMD5::Final() {
  // Saved first because Update counts the padding as well, and the trailer must hold the length of
  // the message alone.
  const std::uint64_t bits = FBitCount;
  const std::uint8_t pad = 0x80;
  Update(&pad, 1);
  const std::uint8_t zero = 0;
  // Stops with 8 bytes left for the length. A 3-byte message takes 52 zeros after the 0x80 byte; a
  // 60-byte one runs over into a second block.
  while ((FBitCount / 8) % 64 != 56)
    Update(&zero, 1);
  std::uint8_t len[8];
  for (int i = 0; i < 8; ++i)
    len[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(len, 8);
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      out[4 * i + k] = static_cast<std::uint8_t>(FState[i] >> (8 * k));
  Init();
  return out;
}

std::array<std::uint8_t, 16> TMD5::Digest(const void* data, std::size_t size) {
  TMD5 m;
  m.Update(data, size);
  return m.Final();
}

// keySize must not be zero, as it is the divisor that repeats the key over the 256 steps.
void TRC4State::Init(const std::uint8_t* key, std::size_t keySize) {
  for (int i = 0; i < 256; ++i)
    S[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + S[i] + key[i % keySize]);
    std::swap(S[i], S[j]);
  }
  I = 0;
  J = 0;
}

// Encrypts and decrypts alike, since it XORs a key stream into data. I, J and S persist between
// calls, so consecutive calls continue one stream and their order matters.
void TRC4State::Crypt(std::uint8_t* data, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    I = static_cast<std::uint8_t>(I + 1);
    J = static_cast<std::uint8_t>(J + S[I]);
    std::swap(S[I], S[J]);
    data[k] ^= S[static_cast<std::uint8_t>(S[I] + S[J])];
  }
}

std::uint16_t XLSProtectionHash(const AnsiString& password) {
  if (password.size() > 15)
    throw std::runtime_error("Sheet protection password must have 0-15 characters.");
  std::uint32_t hash = 0;
  for (std::size_t i = 0; i < password.size(); ++i) {
    std::uint32_t c = static_cast<unsigned char>(password[i]);
    const int shift = static_cast<int>(i + 1) % 15;
    // Rotates within 15 bits. The 15th character gets a shift of 0 and stays unchanged. For the
    // password "a", 0x61 becomes 0xC2, the length makes it 0xC3, and the constant gives 0xCE88.
    c = ((c << shift) | (c >> (15 - shift))) & 0x7FFF;
    hash ^= c;
  }
  hash ^= static_cast<std::uint32_t>(password.size());
  hash ^= 0xCE4B;
  return static_cast<std::uint16_t>(hash);
}

TXLSDigest XLSMakeKeyDigest(const WideString& password, const std::array<std::uint8_t, 16>& salt) {
  const std::string units = WideToUnicodeBytes(password);
  const auto h0 = TMD5::Digest(units.data(), units.size());
  // Sixteen repeats of 5 digest bytes and the 16-byte salt: 16 * 21 = 336.
  std::uint8_t buf[336];
  for (int i = 0; i < 16; ++i) {
    std::memcpy(buf + 21 * i, h0.data(), 5);
    std::memcpy(buf + 21 * i + 5, salt.data(), 16);
  }
  return TMD5::Digest(buf, sizeof buf);
}

void XLSInitBlockKey(TRC4State& rc4, const TXLSDigest& keyDigest, std::uint32_t blockNum) {
  std::uint8_t buf[9];
  // Just the first five bytes of the key digest enter the block key, followed by the block number
  // in little-endian order.
  std::memcpy(buf, keyDigest.data(), 5);
  for (int i = 0; i < 4; ++i)
    buf[5 + i] = static_cast<std::uint8_t>(blockNum >> (8 * i));
  const auto key = TMD5::Digest(buf, sizeof buf);
  rc4.Init(key.data(), key.size());
}

bool XLSCheckFilePassword(const WideString& password, const TFilePassData& data, TXLSDigest& keyDigest) {
  checkFilePasswordLength(password);
  // keyDigest is overwritten even when the password turns out wrong, so callers should use it only
  // after a true result.
  keyDigest = XLSMakeKeyDigest(password, data.Salt);
  TRC4State rc4;
  XLSInitBlockKey(rc4, keyDigest, 0);
  auto verifier = data.EncryptedVerifier;
  auto verifierHash = data.EncryptedVerifierHash;
  rc4.Crypt(verifier.data(), verifier.size());
  // The hash continues the key stream where the verifier ended, at byte 16; swapping these calls
  // or keying again between them would break the comparison.
  rc4.Crypt(verifierHash.data(), verifierHash.size());
  return TMD5::Digest(verifier.data(), verifier.size()) == verifierHash;
}

TFilePassData XLSMakeFilePassData(const WideString& password, TXLSDigest& keyDigest) {
  checkFilePasswordLength(password);
  TFilePassData d;
  fillRandom(d.Salt.data(), d.Salt.size());
  d.Salt[6] = static_cast<std::uint8_t>((d.Salt[6] & 0x0F) | 0x40); // a version-4 GUID
  d.Salt[8] = static_cast<std::uint8_t>((d.Salt[8] & 0x3F) | 0x80);
  // The encrypted form is chosen first and the plain verifier x is then found by running the
  // cipher over it. The salt bits must be final before this, because the key digest depends on
  // them.
  d.EncryptedVerifier = d.Salt;
  keyDigest = XLSMakeKeyDigest(password, d.Salt);
  TRC4State rc4;
  XLSInitBlockKey(rc4, keyDigest, 0);
  std::array<std::uint8_t, 16> x = d.EncryptedVerifier;
  rc4.Crypt(x.data(), x.size());
  d.EncryptedVerifierHash = TMD5::Digest(x.data(), x.size());
  // rc4 has already consumed 16 bytes for x, which matches the order in XLSCheckFilePassword.
  rc4.Crypt(d.EncryptedVerifierHash.data(), d.EncryptedVerifierHash.size());
  return d;
}

void XLSBlockCipher(const std::uint8_t* in, std::uint8_t* out, std::uint32_t blockNum,
                    const TXLSDigest& keyDigest, std::size_t blockSize) {
  TRC4State rc4;
  // Every call starts the block's key stream from its beginning, so blocks can be handled in any
  // order, but one block must not be split over several calls.
  XLSInitBlockKey(rc4, keyDigest, blockNum);
  // in and out may be the same buffer; a partial overlap is not allowed by memcpy.
  if (out != in)
    std::memcpy(out, in, blockSize);
  rc4.Crypt(out, blockSize);
}

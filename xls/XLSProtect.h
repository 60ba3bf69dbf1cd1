#pragma once

#include "xls/XLSStrUtil.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// MD5 (RFC 1321).
class TMD5 {
public:
  TMD5() { Init(); }
  void Init();
  void Update(const void* data, std::size_t size);
  std::array<std::uint8_t, 16> Final();
  static std::array<std::uint8_t, 16> Digest(const void* data, std::size_t size);

private:
  void Transform(const std::uint8_t* block);
  std::uint32_t FState[4];
  std::uint64_t FBitCount;
  std::uint8_t FBuffer[64];
};

// RC4: the permutation and the two indexes stay between calls, so one
// keystream runs over several calls.
struct TRC4State {
  std::uint8_t S[256];
  std::uint8_t I = 0;
  std::uint8_t J = 0;
  void Init(const std::uint8_t* key, std::size_t keySize);
  // Applies the next count keystream bytes to data in place.
  void Crypt(std::uint8_t* data, std::size_t count);
};

using TXLSDigest = std::array<std::uint8_t, 16>;

struct TFilePassData {
  std::array<std::uint8_t, 16> Salt{};
  std::array<std::uint8_t, 16> EncryptedVerifier{};
  std::array<std::uint8_t, 16> EncryptedVerifierHash{};
};

// The default password of write-protected documents, tried when a file must
// open without asking.
extern const WideString XLSDefaultFilePassword;

// 16-bit verifier of the PASSWORD records (workbook and sheet protection).
// Raises std::runtime_error for more than 15 characters.
std::uint16_t XLSProtectionHash(const AnsiString& password);

// H1 of the RC4 key derivation: MD5 of 16 x (first 5 bytes of MD5(password) + salt).
TXLSDigest XLSMakeKeyDigest(const WideString& password, const std::array<std::uint8_t, 16>& salt);

// Initialises an RC4 state with the key of block blockNum.
void XLSInitBlockKey(TRC4State& rc4, const TXLSDigest& keyDigest, std::uint32_t blockNum);

// True when the password verifies against FILEPASS data; keyDigest receives
// the digest made from it either way.
bool XLSCheckFilePassword(const WideString& password, const TFilePassData& data, TXLSDigest& keyDigest);

// New FILEPASS data for a password (the salt from the system's random source).
TFilePassData XLSMakeFilePassData(const WideString& password, TXLSDigest& keyDigest);

// out = in with the keystream of block blockNum applied (encrypts and decrypts).
void XLSBlockCipher(const std::uint8_t* in, std::uint8_t* out, std::uint32_t blockNum,
                    const TXLSDigest& keyDigest, std::size_t blockSize = 1024);

/*
 * Helpers for the .xls tests that turn exceptions into comparable codes, move whole files to and
 * from byte vectors, and run outside commands. ContextTest resets the library's process-wide state
 * before and after each test, so settings changed by one don't reach the next. TempDir owns its
 * folder, so paths from File are good only while the object lives.
 */
#pragma once

#include "xls/XLSContext.h"
#include "xls/XLSError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace xlstest {

// The error code f raises, EXLS_NOERROR when it returns.
inline TXLSErrorCode codeOf(const std::function<void()>& f) {
  // Only EXLSError becomes a code; other exceptions pass through to the caller.
  try {
    f();
  } catch (const EXLSError& e) {
    return e.ErrorCode();
  }
  return EXLS_NOERROR;
}

// Every test starts from the library's default process state.
class ContextTest : public ::testing::Test {
protected:
  void SetUp() override { zxls::ResetContext(); }
  void TearDown() override { zxls::ResetContext(); }
};

inline std::string Fixture(const std::string& name) { return std::string(XLS_FIXTURES) + "/" + name; }

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators copy raw bytes without skipping whitespace; a file that can't be
  // opened gives an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    FPath = std::filesystem::temp_directory_path() / ("zrv_xls_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(FPath);
  }
  ~TempDir() {
    // With ec, file system errors are reported instead of thrown; an exception leaving the
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
  std::filesystem::path FPath;
};

inline bool HavePython(const std::string& module) {
  std::string cmd = "/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a command and returns its standard output; status receives the exit code.
inline std::string RunCommand(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int rc = pclose(p);
  // A command ended by a signal has no exit code and gives -1, as a failed popen does.
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep c >> 4 within 0 to 15; bytes 0x09 and 0xE1 give "09 E1".
  for (unsigned char c : bytes) {
    if (!out.empty())
      out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

} // namespace xlstest

#include "XlsTestUtil.h"

#include <random>

#include "fuzz/CfbFuzzBody.h"

#include <filesystem>

namespace {

// The saved fuzz corpus, replayed: every input opens or is refused with
// ECFileError, and what opens survives a write and a reopen.
TEST(FuzzCorpusTest, SavedInputsReplay) {
  int files = 0, opened = 0;
  for (const auto& e : std::filesystem::directory_iterator(XLS_FUZZ_CORPUS)) {
    if (!e.is_regular_file())
      continue;
    const auto bytes = xlstest::ReadFileBytes(e.path().string());
    ++files;
    bool ok = false;
    EXPECT_NO_THROW(ok = xlsfuzz::RunCompoundDocument(bytes.data(), bytes.size())) << e.path();
    opened += ok;
  }
  EXPECT_GT(files, 0);
  EXPECT_GT(opened, 0);
}

// Cut and bit-flipped copies of real documents: refused or read, never more.
TEST(FuzzCorpusTest, DamagedFixtures) {
  std::mt19937 rng(12345);
  for (const char* name : {"lo_small.xls", "xlwt_small.xls"}) {
    const auto good = xlstest::ReadFileBytes(xlstest::Fixture(name));
    for (std::size_t cut : {std::size_t(0), std::size_t(100), std::size_t(512), std::size_t(1024),
                            good.size() / 2, good.size() - 1}) {
      EXPECT_NO_THROW(xlsfuzz::RunCompoundDocument(good.data(), cut)) << name << " cut " << cut;
    }
    for (int round = 0; round < 300; ++round) {
      auto bad = good;
      for (int k = 0; k < 4; ++k) {
        // Mostly the header, FAT and directory sectors, where the links are.
        const std::size_t at = rng() % (rng() % 2 ? std::min<std::size_t>(bad.size(), 2048) : bad.size());
        bad[at] = static_cast<std::uint8_t>(rng());
      }
      EXPECT_NO_THROW(xlsfuzz::RunCompoundDocument(bad.data(), bad.size())) << name << " round " << round;
    }
  }
}

} // namespace

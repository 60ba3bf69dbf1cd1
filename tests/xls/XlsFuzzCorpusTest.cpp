/*
 * Replays saved fuzz inputs through the bodies the fuzz targets run. Inputs gathers the paths, and
 * Replay hands each file's bytes to the chosen body and expects an empty finding. A file the
 * reader refuses is not a failure by itself.
 */
#include "XlsTestUtil.h"

#include "fuzz/XlsFuzzBody.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The saved corpora of the workbook fuzz targets and the .xls fixtures they
// were seeded from.
std::vector<fs::path> Inputs(const std::string& corpus) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(XLS_FUZZ_CORPUS).parent_path() / corpus;
  for (const fs::path& d : {dir, fs::path(XLS_FIXTURES)}) {
    // A missing corpus folder is skipped, which leaves the .xls fixtures to run alone.
    if (!fs::is_directory(d))
      continue;
    for (const auto& e : fs::directory_iterator(d))
      if (e.is_regular_file() && (d == dir || e.path().extension() == ".xls"))
        files.push_back(e.path());
  }
  return files;
}

void Replay(const std::string& corpus,
            const std::function<xlsfuzz::WorkbookRun(const std::uint8_t*, std::size_t)>& body) {
  int files = 0, opened = 0;
  for (const fs::path& p : Inputs(corpus)) {
    const auto bytes = xlstest::ReadFileBytes(p.string());
    ++files;
    const xlsfuzz::WorkbookRun run = body(bytes.data(), bytes.size());
    EXPECT_EQ(run.Finding, "") << p;
    opened += run.Opened;
  }
  // Without these two checks, an empty input list or a reader that refuses every file would pass.
  EXPECT_GT(files, 0);
  EXPECT_GT(opened, 0);
}

class XlsFuzzCorpusTest : public xlstest::ContextTest {};

TEST_F(XlsFuzzCorpusTest, ReaderInputsReplay) { Replay("corpus_xls_read", xlsfuzz::RunWorkbookRead); }

TEST_F(XlsFuzzCorpusTest, RoundTripInputsReplay) { Replay("corpus_xls_roundtrip", xlsfuzz::RunWorkbookRoundTrip); }

} // namespace

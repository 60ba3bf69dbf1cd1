// Reading and writing .xls workbooks through the facade.
//   xls_bench read FILE [--password P] [--dump] [--repeat N]
//       times one read (the median of N); --dump prints every sheet ("== " +
//       name, then the used area's rows as tab-joined display texts, UTF-8)
//       and sends the timing to stderr
//   xls_bench write N FILE [--text]                writes N text and number
//       cells (text only with --text, as the standard text case)
//   xls_bench                                      the standard cases, as
//       `name: value unit` lines, with xlrd's time for the same text file
#include "xls/XLSFile.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double timeMs(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return msSince(t0);
}

// Peak resident memory in MB since the last reset.
double peakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

// Starts a new peak (Linux: "5" to clear_refs resets VmHWM to the current RSS).
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

WideString cyrillicText(int row, int col) {
  static const WideString words[] = {u"Реклама", u"Джингл", u"Новости", u"Погода", u"Песня", u"Анонс"};
  return words[(row + col) % 6] + u" №" + Utf8ToWide(std::to_string(row)) + u" колонка " +
         Utf8ToWide(std::to_string(col));
}

void fillText(TXLSFile& f, int rows, int cols) {
  TCells& cells = f.Workbook().Sheets().Item(0).Cells();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      cells.Cell(r, c)->SetValue(cyrillicText(r, c));
}

void fillMixed(TXLSFile& f, int rows, int cols) {
  TCells& cells = f.Workbook().Sheets().Item(0).Cells();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      TCellRef cell = cells.Cell(r, c);
      switch (c % 3) {
      case 0: cell->SetValue(r * 1.25 + c); break;
      case 1: cell->SetValue(TXLSDate{45000 + r / 24.0 + c / 1440.0}); break;
      default: cell->SetValue(cyrillicText(r, c));
      }
    }
}

void fillNumbers(TXLSFile& f, int rows, int cols) {
  TCells& cells = f.Workbook().Sheets().Item(0).Cells();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      cells.Cell(r, c)->SetValue(static_cast<double>(r) * cols + c + 0.5);
}

void dump(TXLSFile& f) {
  TSheets& sheets = f.Workbook().Sheets();
  std::string out;
  for (int i = 0; i < sheets.Count(); ++i) {
    TSheet& sheet = sheets.Item(i);
    out += "== " + WideToUtf8(sheet.Name()) + "\n";
    TRangeRect used;
    if (!sheet.GetUsedRect(used))
      continue;
    for (int r = used.RowFrom; r <= used.RowTo; ++r) {
      for (int c = used.ColumnFrom; c <= used.ColumnTo; ++c) {
        if (c != used.ColumnFrom)
          out += '\t';
        if (const TCell* cell = sheet.Cells().StoredCell(r, c))
          out += WideToUtf8(cell->ValueAsString());
      }
      out += '\n';
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int readCommand(int argc, char** argv) {
  std::string file, password;
  bool doDump = false;
  int repeat = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dump")
      doDump = true;
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--password" && i + 1 < argc)
      password = argv[++i];
    else
      file = a;
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: xls_bench read FILE [--password P] [--dump] [--repeat N]\n");
    return 2;
  }
  std::vector<double> times;
  std::unique_ptr<TXLSFile> f;
  try {
    for (int i = 0; i < repeat; ++i) {
      f = std::make_unique<TXLSFile>();
      times.push_back(timeMs([&] { f->OpenProtectedFile(file, Utf8ToWide(password)); }));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  std::sort(times.begin(), times.end());
  const double ms = times[times.size() / 2];
  if (doDump)
    dump(*f);
  std::fprintf(doDump ? stderr : stdout, "read_ms: %.1f ms\n", ms);
  return 0;
}

int writeCommand(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: xls_bench write N FILE [--text]\n");
    return 2;
  }
  const bool textOnly = argc > 4 && std::string(argv[4]) == "--text";
  const long n = std::strtol(argv[2], nullptr, 10);
  if (n < 0 || n > 65536L * 256) {
    std::fprintf(stderr, "error: N must be 0..%ld\n", 65536L * 256);
    return 2;
  }
  TXLSFile f;
  TCells& cells = f.Workbook().Sheets().Item(0).Cells();
  // Four columns, wider when the rows would run out.
  long width = 4;
  while ((n + width - 1) / width > 65536)
    width *= 2;
  for (long i = 0; i < n; ++i) {
    const int r = static_cast<int>(i / width), c = static_cast<int>(i % width);
    if (textOnly || c % 2 == 0)
      cells.Cell(r, c)->SetValue(cyrillicText(r, c));
    else
      cells.Cell(r, c)->SetValue(static_cast<double>(i) + 0.25);
  }
  try {
    const double ms = timeMs([&] { f.SaveAs(argv[3]); });
    std::printf("write_ms: %.1f ms\n", ms);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}

// xlrd reading the file: its own time for open_workbook (best of three in one
// interpreter, so that start-up and import do not count), and the wall time
// of a whole interpreter process that imports xlrd and reads the file once.
struct XlrdTimes {
  double readMs = -1, processMs = -1;
};

double runPython(const std::string& script, const std::string& file) {
  const std::string cmd = "/usr/bin/python3 -c '" + script + "' '" + file + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p)
    return -1;
  char buf[64] = {0};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  const int rc = pclose(p);
  return got && rc == 0 ? std::strtod(buf, nullptr) : -1;
}

XlrdTimes xlrdTimes(const std::string& file) {
  XlrdTimes t;
  t.readMs = runPython("import sys, time, xlrd\n"
                       "best = None\n"
                       "for i in range(3):\n"
                       "    t = time.perf_counter(); xlrd.open_workbook(sys.argv[1]); d = (time.perf_counter() - t) * 1000\n"
                       "    best = d if best is None else min(best, d)\n"
                       "print(best)",
                       file);
  const auto t0 = std::chrono::steady_clock::now();
  if (runPython("import sys, xlrd; xlrd.open_workbook(sys.argv[1]); print(1)", file) > 0)
    t.processMs = msSince(t0);
  return t;
}

struct Timing {
  double writeMs = 0, readMs = 0, writePeakMb = 0, readPeakMb = 0;
  double peakMb() const { return std::max(writePeakMb, readPeakMb); }
};

// Times the save of a filled model and the open of the file it wrote; the
// filling and the freeing of workbooks are not timed.
Timing measure(const std::string& file, const std::function<void(TXLSFile&)>& fill, int runs) {
  malloc_trim(0);
  resetPeak();
  Timing t;
  std::vector<double> w, r;
  for (int i = 0; i < runs; ++i) {
    TXLSFile f;
    fill(f);
    w.push_back(timeMs([&] { f.SaveAs(file); }));
  }
  t.writePeakMb = peakMb();
  // Freed memory back to the system, so that the read's peak is its own.
  malloc_trim(0);
  resetPeak();
  for (int i = 0; i < runs; ++i) {
    TXLSFile f;
    r.push_back(timeMs([&] { f.OpenFile(file); }));
  }
  t.readPeakMb = peakMb();
  std::sort(w.begin(), w.end());
  std::sort(r.begin(), r.end());
  t.writeMs = w[w.size() / 2];
  t.readMs = r[r.size() / 2];
  return t;
}

int standardRun() {
  // In the temporary folder the run is given (TMPDIR), removed at the end.
  std::string pattern = (std::filesystem::temp_directory_path() / "xls_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  double peak = 0;
  auto line = [](const char* name, double value, const char* unit) {
    std::printf("%s: %.1f %s\n", name, value, unit);
    std::fflush(stdout);
  };

  const std::string textFile = dir + "/text_100k.xls";
  const Timing text = measure(textFile, [](TXLSFile& f) { fillText(f, 25000, 4); }, 5);
  line("read_100k_text_ms", text.readMs, "ms");
  line("write_100k_text_ms", text.writeMs, "ms");
  line("peak_100k_text_read_mb", text.readPeakMb, "MB");
  line("peak_100k_text_write_mb", text.writePeakMb, "MB");
  peak = std::max(peak, text.peakMb());

  const Timing mixed = measure(dir + "/mixed_100k.xls", [](TXLSFile& f) { fillMixed(f, 10000, 10); }, 5);
  line("read_100k_mixed_ms", mixed.readMs, "ms");
  line("write_100k_mixed_ms", mixed.writeMs, "ms");
  line("peak_100k_mixed_read_mb", mixed.readPeakMb, "MB");
  line("peak_100k_mixed_write_mb", mixed.writePeakMb, "MB");
  peak = std::max(peak, mixed.peakMb());

  // Numbers at 100,000 and at a million cells: the growth of the time.
  const Timing small = measure(dir + "/numbers_100k.xls", [](TXLSFile& f) { fillNumbers(f, 6250, 16); }, 5);
  line("read_100k_numbers_ms", small.readMs, "ms");
  line("write_100k_numbers_ms", small.writeMs, "ms");
  const Timing big = measure(dir + "/numbers_1m.xls", [](TXLSFile& f) { fillNumbers(f, 62500, 16); }, 3);
  line("read_1m_ms", big.readMs, "ms");
  line("write_1m_ms", big.writeMs, "ms");
  line("peak_1m_read_mb", big.readPeakMb, "MB");
  line("peak_1m_write_mb", big.writePeakMb, "MB");
  line("read_1m_over_100k", big.readMs / std::max(small.readMs, 0.001), "x");
  line("write_1m_over_100k", big.writeMs / std::max(small.writeMs, 0.001), "x");
  peak = std::max(peak, big.peakMb());
  line("peak_mb", peak, "MB");

  const XlrdTimes xlrd = xlrdTimes(textFile);
  if (xlrd.readMs > 0) {
    line("xlrd_read_100k_text_ms", xlrd.readMs, "ms");
    line("xlrd_over_ours", xlrd.readMs / std::max(text.readMs, 0.001), "x");
    line("xlrd_process_100k_text_ms", xlrd.processMs, "ms");
    line("xlrd_process_over_ours", xlrd.processMs / std::max(text.readMs, 0.001), "x");
  } else {
    std::fprintf(stderr, "xlrd could not read %s (is python3-xlrd installed?)\n", textFile.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "read")
    return readCommand(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "write")
    return writeCommand(argc, argv);
  if (argc >= 2) {
    std::fprintf(stderr, "usage: xls_bench [read FILE [--password P] [--dump] [--repeat N] | write N FILE [--text]]\n");
    return 2;
  }
  try {
    return standardRun();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}

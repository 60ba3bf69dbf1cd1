#pragma once

#include "xls/XLSFile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

// What the workbook fuzz targets run on every input, also run over their
// saved corpora by the regression test. A refusal is any std::exception out
// of the reader; a finding is anything else: another exception, a save that
// fails after a good open, or a reopen that differs from the first read.
namespace xlsfuzz {

struct WorkbookRun {
  bool Opened = false;
  std::string Finding; // empty when all was well
};

// Encrypted seeds carry this password; unencrypted files read the same with it.
inline const WideString kFuzzPassword = u"secret";

// Values as a second read must give them back: text compares as characters
// (8-bit or 16-bit storage may change), numbers bit for bit, dates within a
// microsecond (the file counts days from another origin).
inline bool SameValue(const TXLSValue& a, const TXLSValue& b) {
  auto text = [](const TXLSValue& v, WideString& out) {
    if (const auto* w = std::get_if<std::u16string>(&v))
      out = *w;
    else if (const auto* s = std::get_if<std::string>(&v))
      out = AnsiToWide(*s);
    else
      return false;
    return true;
  };
  WideString ta, tb;
  if (text(a, ta) || text(b, tb))
    return text(a, ta) && text(b, tb) && ta == tb;
  if (a.index() != b.index())
    return false;
  if (const double* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    return std::memcmp(x, &y, sizeof y) == 0 || (std::isnan(*x) && std::isnan(y));
  }
  if (const TXLSDate* x = std::get_if<TXLSDate>(&a)) {
    const double y = std::get<TXLSDate>(b).Value;
    return std::fabs(x->Value - y) <= 1e-11 * std::max(1.0, std::fabs(y)) || (std::isnan(x->Value) && std::isnan(y));
  }
  return a == b;
}

// Touches what a caller reads of every stored cell.
inline std::size_t WalkCells(TXLSFile& f) {
  std::size_t chars = 0;
  TSheets& sheets = f.Workbook().Sheets();
  for (int s = 0; s < sheets.Count(); ++s) {
    TCells& cells = sheets.Item(s).Cells();
    for (int i = 0; i < cells.Count(); ++i)
      chars += cells.StoredItem(i)->ValueAsString().size();
  }
  return chars;
}

// Opens the bytes; true when they were read. Any other exception than
// std::exception becomes a finding.
inline bool OpenBytes(TXLSFile& f, const std::string& bytes, std::string& finding) {
  std::istringstream in(bytes);
  try {
    f.OpenProtectedStream(&in, kFuzzPassword);
    return true;
  } catch (const std::exception&) {
    return false;
  } catch (...) {
    finding = "a non-standard exception left the reader";
    return false;
  }
}

inline WorkbookRun RunWorkbookRead(const std::uint8_t* data, std::size_t size) {
  WorkbookRun run;
  TXLSFile f;
  run.Opened = OpenBytes(f, std::string(reinterpret_cast<const char*>(data), size), run.Finding);
  if (run.Opened)
    WalkCells(f);
  return run;
}

inline std::string CompareWorkbooks(TXLSFile& a, TXLSFile& b) {
  TSheets& sa = a.Workbook().Sheets();
  TSheets& sb = b.Workbook().Sheets();
  if (sa.Count() != sb.Count())
    return "sheet count " + std::to_string(sa.Count()) + " became " + std::to_string(sb.Count());
  for (int s = 0; s < sa.Count(); ++s) {
    TSheet& x = sa.Item(s);
    TSheet& y = sb.Item(s);
    const std::string where = "sheet " + std::to_string(s);
    if (x.Name() != y.Name())
      return where + ": name changed";
    if (x.Cells().Count() != y.Cells().Count())
      return where + ": cell count " + std::to_string(x.Cells().Count()) + " became " +
             std::to_string(y.Cells().Count());
    for (int i = 0; i < x.Cells().Count(); ++i) {
      const TCell* c = x.Cells().StoredItem(i);
      const TCell* d = y.Cells().StoredCell(c->Row(), c->Col());
      const std::string cell = where + " cell " + std::to_string(c->Row()) + "," + std::to_string(c->Col());
      if (!d)
        return cell + ": lost";
      if (!SameValue(c->Value(), d->Value()))
        return cell + ": value changed";
    }
  }
  return {};
}

inline WorkbookRun RunWorkbookRoundTrip(const std::uint8_t* data, std::size_t size) {
  WorkbookRun run;
  TXLSFile first;
  run.Opened = OpenBytes(first, std::string(reinterpret_cast<const char*>(data), size), run.Finding);
  // A file may hold no sheet at all; such a workbook cannot be saved.
  if (!run.Opened || first.Workbook().Sheets().Count() == 0)
    return run;
  std::ostringstream saved;
  try {
    first.SaveToStream(saved);
  } catch (const std::exception& e) {
    run.Finding = std::string("save after a good open failed: ") + e.what();
    return run;
  }
  TXLSFile second;
  std::istringstream in(saved.str());
  try {
    second.OpenStream(&in);
  } catch (const std::exception& e) {
    run.Finding = std::string("reopen of our own file failed: ") + e.what();
    return run;
  }
  run.Finding = CompareWorkbooks(first, second);
  return run;
}

// libFuzzer's side: a finding stops the run with its text.
inline int StopOnFinding(const WorkbookRun& run) {
  if (!run.Finding.empty()) {
    std::fprintf(stderr, "finding: %s\n", run.Finding.c_str());
    std::abort();
  }
  return 0;
}

} // namespace xlsfuzz

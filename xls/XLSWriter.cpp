/*
 * Turns a workbook model into a BIFF8 .xls file. Construction walks the model once: it fills the
 * link table, sorts each sheet's cells and parses their formulas. Save then builds the shared
 * strings and drawings, writes the workbook-wide records followed by one block per sheet into a
 * single buffer, encrypts that buffer if there is a password, and wraps it in a compound document.
 * The order matters, because sheet blocks patch offsets left by the global records, and cell
 * records use string indexes made earlier. The public methods deliver the finished bytes to a
 * stream, or to a file by way of a temporary one.
 */
#include "XLSWriter.h"

#include "xls/ByteWrite.h"

#include "BiffStream.h"
#include "CFile.h"
#include "CfbFormat.h"
#include "RPNParser.h"
#include "XLSCellValidation.h"
#include "XLSHyperlink.h"
#include "XLSMsoDraw.h"
#include "XLSProtect.h"
#include "XLSRichString.h"
#include "XLSWriterDrawing.h"
#include "XLSWriterRecords.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <variant>

using namespace zxls::writer;

namespace {

using xlsbytes::put16;
using xlsbytes::put32;
using xlsbytes::putDouble;

// BIFF record identifiers. Each one is the first word of a record's 4-byte header, with the body
// length as the second.
enum : std::uint16_t {
  kRecFormula = 0x0006,
  kRecEOF = 0x000A,
  kRecProtect = 0x0012,
  kRecPassword = 0x0013,
  kRecHeader = 0x0014,
  kRecFooter = 0x0015,
  kRecExternSheet = 0x0017,
  kRecName = 0x0018,
  kRecWindowProtect = 0x0019,
  kRecVPageBreaks = 0x001A,
  kRecHPageBreaks = 0x001B,
  kRecDateMode = 0x0022,
  kRecExternName = 0x0023,
  kRecLeftMargin = 0x0026,
  kRecRightMargin = 0x0027,
  kRecTopMargin = 0x0028,
  kRecBottomMargin = 0x0029,
  kRecPrintHeaders = 0x002A,
  kRecPrintGridlines = 0x002B,
  kRecFilePass = 0x002F,
  kRecFont = 0x0031,
  kRecWindow1 = 0x003D,
  kRecPane = 0x0041,
  kRecObjProtect = 0x0063,
  kRecColInfo = 0x007D,
  kRecGuts = 0x0080,
  kRecWsBool = 0x0081,
  kRecHCenter = 0x0083,
  kRecVCenter = 0x0084,
  kRecBoundSheet = 0x0085,
  kRecCountry = 0x008C,
  kRecHideObj = 0x008D,
  kRecPalette = 0x0092,
  kRecScl = 0x00A0,
  kRecSetup = 0x00A1,
  kRecMms = 0x00C1,
  kRecScenProtect = 0x00DD,
  kRecXF = 0x00E0,
  kRecInterfaceHdr = 0x00E1,
  kRecInterfaceEnd = 0x00E2,
  kRecMergedCells = 0x00E5,
  kRecMsoDrawingGroup = 0x00EB,
  kRecLabelSST = 0x00FD,
  kRecExtSST = 0x00FF,
  kRecTabId = 0x013D,
  kRecDsf = 0x0161,
  kRecSupBook = 0x01AE,
  kRecDVal = 0x01B2,
  kRecHLink = 0x01B8,
  kRecDV = 0x01BE,
  kRecExcel9File = 0x01C0,
  kRecRecalcId = 0x01C1,
  kRecDimensions = 0x0200,
  kRecBlank = 0x0201,
  kRecNumber = 0x0203,
  kRecBoolErr = 0x0205,
  kRecString = 0x0207,
  kRecRow = 0x0208,
  kRecIndex = 0x020B,
  kRecDefaultRowHeight = 0x0225,
  kRecWindow2 = 0x023E,
  kRecStyle = 0x0293,
  kRecFormat = 0x041E,
  kRecBOF = 0x0809,
  kRecFeatHeader = 0x0867,
};

// Number of cell formats written ahead of the workbook's own when the workbook was not loaded from
// a file. Cells, rows and columns then add it to their format index, so model format 0 is written
// as 21.
constexpr int kBuiltInXFCount = 21;
// Positions below this in the format table get no FORMAT record; writeGlobals starts its loop
// here.
constexpr int kBuiltInFormats = 36;
constexpr int kMinFonts = 4; // the built-in cell formats name fonts 0 and 1

// Ready-made 20-byte XF bodies. The first serves records 0 to 14 and the other six serve records
// 15 to 20, one each.
const std::uint8_t kBuiltInXF[7][20] = {
    {0x00, 0x00, 0x00, 0x00, 0xf5, 0xff, 0x20, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x20},
    {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x20},
    {0x01, 0x00, 0x2c, 0x00, 0xf5, 0xff, 0x20, 0x00, 0x00, 0xf8, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x20},
    {0x01, 0x00, 0x2a, 0x00, 0xf5, 0xff, 0x20, 0x00, 0x00, 0xf8, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x20},
    {0x01, 0x00, 0x09, 0x00, 0xf5, 0xff, 0x20, 0x00, 0x00, 0xf8, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x20},
    {0x01, 0x00, 0x2b, 0x00, 0xf5, 0xff, 0x20, 0x00, 0x00, 0xf8, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x20},
    {0x01, 0x00, 0x29, 0x00, 0xf5, 0xff, 0x20, 0x00, 0x00, 0xf8, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x20},
};

// The model counts days from 1899-12-30; the file's serials skip the
// non-existent 1900-02-29 (serial 60).
double DateSerial(double days) { return days < 61 ? days - 1 : days; }

// Count, flags 1, UTF-16 characters; the region of its characters.
TStringRegion putLongString(std::string& s, const WideString& text, const char* what) {
  // The count field has 16 bits, so a longer text would wrap to a wrong length and make the rest
  // of the record unreadable.
  if (text.size() > 0xFFFF)
    throw EXLSError::CreateWithText(EXLS_BADCELLPROPERTY, std::string(what) + " is longer than 65535 characters.");
  // Counts UTF-16 units, not bytes: "AB" gives a count of 2, the flag byte and then four bytes of
  // text.
  put16(s, static_cast<unsigned>(text.size()));
  s += '\x01';
  // Offsets are relative to the whole of s, which may already hold other fields. In a FORMAT
  // payload the 2-byte id comes first, so the characters start at 5.
  const std::size_t start = s.size();
  s += WideToUnicodeBytes(text);
  return {start, s.size(), true};
}

// Widens either kind of text; a value that is not text gives an empty string.
WideString cellText(const TXLSValue& v) {
  if (const auto* w = std::get_if<std::u16string>(&v))
    return *w;
  if (const auto* a = std::get_if<std::string>(&v))
    return AnsiToWide(*a);
  return {};
}

// Decides which cells buildSST serialises. It must accept the same alternatives that writeCells
// writes as LABELSST, or those records would carry index 0.
bool isText(const TXLSValue& v) {
  return std::holds_alternative<std::u16string>(v) || std::holds_alternative<std::string>(v);
}

// The four strings of a DV payload after its 4-byte flags.
std::vector<TStringRegion> validationStrings(const std::string& dv) {
  std::vector<TStringRegion> out;
  std::size_t pos = 4;
  // Needs three bytes for the count and the option byte, so a short payload yields fewer than four
  // regions instead of a read past the end.
  for (int i = 0; i < 4 && pos + 3 <= dv.size(); ++i) {
    // The casts to unsigned stop a byte of 0x80 or more from being sign-extended into a huge
    // count.
    const std::size_t count = static_cast<std::uint8_t>(dv[pos]) | (static_cast<std::uint8_t>(dv[pos + 1]) << 8);
    // The low bit of the option byte tells whether characters take two bytes or one.
    const bool wide = dv[pos + 2] & 1;
    const std::size_t start = pos + 3;
    // Clamped to the payload. A wide string of 5 characters covers 10 bytes, a narrow one 5.
    const std::size_t end = std::min(dv.size(), start + count * (wide ? 2 : 1));
    out.push_back({start, end, wide});
    pos = end;
  }
  return out;
}

// The process's file-creation mask, read without changing it.
mode_t currentUmask() {
  // umask() can only report the mask by setting a new one, which would briefly affect other
  // threads; Linux also lists it here, in octal.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  // The usual default, used when the status file or its Umask line is not available.
  return 022;
}

// Writes bytes to a new file next to fileName and renames it over fileName,
// so that a failed save never leaves the old file damaged.
void replaceFile(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
  namespace fs = std::filesystem;
  // Passing an error code keeps the filesystem calls from throwing; a failed lookup just leaves
  // the path as given.
  std::error_code ec;
  fs::path target(fileName);
  // Renaming over a symbolic link would replace the link itself, so the file it points to becomes
  // the target.
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec)
      target = resolved;
  }
  // A new file gets the mode an ordinary create would give it; a replaced
  // one keeps its own.
  mode_t mode = 0666 & ~currentUmask();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // A directory or device must not be replaced by a regular file, so anything else that exists
    // under this name is refused.
    if (!S_ISREG(st.st_mode))
      throw ECFileError(ECFILE_CREATE_DOCFILE);
    // Keeps the permission, set-id and sticky bits and drops the file type bits.
    mode = st.st_mode & 07777;
  }
  // The temporary file has to be on the same file system as the target, since rename cannot cross
  // from one to another. A bare file name has no parent path and uses the current directory.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // For "out/a.xls" the template is "out/.a.xls.XXXXXX"; mkstemp replaces the six X characters in
  // place, so tmpl then holds the real name.
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0)
    throw ECFileError(ECFILE_CREATE_DOCFILE);
  // mkstemp creates the file readable and writable by its owner only, so the wanted mode is set
  // explicitly.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  // A write may take only part of the data or be interrupted by a signal, so the loop resumes at
  // the first unwritten byte.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so that a crash cannot leave the target name on
  // a file whose contents never arrived.
  ok = ok && ::fsync(fd) == 0;
  // close stands on the left of && so that it runs even after an earlier failure; otherwise the
  // descriptor would leak.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
  // Up to here the target has not been touched, so removing the temporary file is all the clean-up
  // needed.
  if (!ok) {
    ::unlink(tmpl.c_str());
    throw ECFileError(ECFILE_COMMIT_STORAGE);
  }
}

} // namespace

// State of one writer. The cell lists are taken at construction and point into the model, so cells
// must not be added, removed or moved before Save; page setup, rows, columns and window options
// are read during Save itself.
struct TXLSWriter::Impl {
  // A cell with its position (row << 8 | column) and whether it holds text,
  // so that sorting and the used area need not visit every cell again.
  struct CellItem {
    // With the column in the low byte, plain integer order is row order, then column order. Row 2,
    // column 3 gives 0x0203, which sorts before row 3, column 0 at 0x0300.
    std::uint32_t Key;
    bool Text;
    const TCell* Cell;
  };
  struct SheetData {
    std::vector<CellItem, TLargeAllocator<CellItem>> Cells;           // in row, then column order
    // Runs parallel to Cells: entry k belongs to cell k, and is 0 where that cell holds no text.
    std::vector<std::uint32_t, TLargeAllocator<std::uint32_t>> SST;  // per cell: its shared string
    std::vector<CellItem> Hyperlinks;   // cells with a link, in order
    // Finished DV payloads, encoded at construction because their formulas may add to the link
    // table.
    std::vector<std::string> Validations;
  };

  Impl(TXLSFile& file, TProgressEvent& progress);
  ~Impl();

  // The compound document holding the workbook stream.
  std::vector<std::uint8_t> Save(const WideString& password);

private:
  void prepare();
  void report(double rate);
  void buildSST();
  void buildDrawings();
  void writeGlobals();
  void writeSheet(int index);
  void writeCells(int index);
  void writeFormula(const TCell& c, std::uint16_t xf);
  void writeSheetDrawing(int index);
  void encrypt(TCFileStream& stream);
  // Writes a record whose body is nothing but 16-bit words.
  void simple(std::uint16_t id, std::initializer_list<std::uint16_t> words);
  void bof(std::uint16_t type);

  // The references and the parser are initialised in declaration order: the link table comes from
  // the workbook, and the parser takes the link table's address.
  TWorkbook& FWorkbook;
  TXLSLinkTable& FLinkTable;
  TXLSFormulaParser FFormulaParser;
  TProgressEvent& FOnProgress;
  // Added to each cell, row and column format index on output: 21 when the built-in formats are
  // written first, otherwise 0.
  int FDefaultXFCount;
  // The whole workbook stream in plain form; with a password, encrypt makes a second, encrypted
  // copy from it.
  TBiffOut FOut;
  TSSTBuilder FSST;
  std::vector<SheetData> FSheets;
  // Parsed formula code, keyed by the cell's address in the model.
  std::unordered_map<const TCell*, std::string> FFormulas;
  std::unique_ptr<TMSOData> FMSOData;
  // For each sheet, the place in FOut of the position field in its BOUNDSHEET record. writeGlobals
  // fills the list and writeSheet patches the fields.
  std::vector<std::size_t> FSheetsOffsets;
  int FActiveSheet = 0;
  WideString FPassword;
  // Passed to XLSMakeFilePassData by writeGlobals and then to the encrypting stream by encrypt, so
  // the two must run in that order.
  TXLSDigest FDigest{};
  double FProgressRate = 0;
  double FProgressForOneCell = 0;
  // Text cell count and estimated bytes, used only to reserve room in the string table.
  std::size_t FTextCells = 0;
  std::size_t FTextBytes = 0;
};

// A workbook that came from a file gets no built-in formats put in front, so its format indexes go
// out unshifted.
TXLSWriter::Impl::Impl(TXLSFile& file, TProgressEvent& progress)
    : FWorkbook(file.Workbook()), FLinkTable(FWorkbook.LinkTable()), FFormulaParser(&FLinkTable),
      FOnProgress(progress), FDefaultXFCount(file.DataFromFile() ? 0 : kBuiltInXFCount) {
  try {
    prepare();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the half-filled link table has to
    // be emptied here.
    FLinkTable.Clear();
    throw;
  }
}

// The link table belongs to the workbook, so what this writer put into it is taken out again.
TXLSWriter::Impl::~Impl() { FLinkTable.Clear(); }

// Fills the link table with everything the save refers to: sheets, named
// ranges, print titles, and the names and external books formulas use.
void TXLSWriter::Impl::prepare() {
  FLinkTable.Clear();
  TSheets& sheets = FWorkbook.Sheets();
  const int count = sheets.Count();
  TXLSLinkDocument* local = FLinkTable.LocalDocument();
  for (int i = 0; i < count; ++i)
    local->AddSheetName(sheets.Item(i).Name());
  FLinkTable.AddLocalSheetIndexes();

  // Defined names are added sheet by sheet in order of sheet name, while each keeps its sheet's
  // real index. The sort is stable, so names that compare equal stay in workbook order.
  std::vector<int> order(static_cast<std::size_t>(count));
  std::vector<std::string> names(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    order[static_cast<std::size_t>(i)] = i;
    // Converted once up front, so that the comparisons in the sort need no conversion.
    names[static_cast<std::size_t>(i)] = WideToAnsi(sheets.Item(i).Name());
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return XLSCompareAnsi(names[static_cast<std::size_t>(a)], names[static_cast<std::size_t>(b)]) < 0;
  });
  for (int i : order) {
    TSheet& sheet = sheets.Item(i);
    const auto index = static_cast<std::uint16_t>(i);
    for (int r = 0; r < sheet.Ranges().RangesCount(); ++r) {
      TRange* range = sheet.Ranges().Range(r);
      if (!range->Name().empty())
        local->AddName(range->Name(), range, binNoName, index);
    }
    const TPageSetup& ps = sheet.PageSetup();
    if (!ps.PrintArea().Empty())
      local->AddName(WideString(), &ps.PrintArea(), binPrintArea, index);
    // Repeated rows and columns become full-width and full-height rectangles under one
    // print-titles name. Rows 0 to 1 give rows 0-1 by columns 0-255. A value of -1 at either end
    // leaves that rectangle out.
    TRangeRects titles;
    if (ps.PrintRowsOnEachPageFrom() != -1 && ps.PrintRowsOnEachPageTo() != -1)
      titles.AddRect(static_cast<std::uint16_t>(ps.PrintRowsOnEachPageFrom()),
                     static_cast<std::uint16_t>(ps.PrintRowsOnEachPageTo()), 0, 255);
    if (ps.PrintColumnsOnEachPageFrom() != -1 && ps.PrintColumnsOnEachPageTo() != -1)
      titles.AddRect(0, 65535, static_cast<std::uint8_t>(ps.PrintColumnsOnEachPageFrom()),
                     static_cast<std::uint8_t>(ps.PrintColumnsOnEachPageTo()));
    if (titles.RectsCount() > 0)
      local->AddName(WideString(), &titles, binPrintTitles, index);
  }

  // A second pass, made after the names of all sheets are registered, so that a formula on the
  // first sheet is parsed against a table that already holds names from the last.
  FSheets.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    TSheet& sheet = sheets.Item(i);
    SheetData& data = FSheets[static_cast<std::size_t>(i)];
    TCells& cells = sheet.Cells();
    data.Cells.reserve(static_cast<std::size_t>(cells.Count()));
    for (int k = 0; k < cells.Count(); ++k) {
      const TCell* c = cells.StoredItem(k);
      const TXLSValue& v = c->Value();
      const CellItem item{static_cast<std::uint32_t>(c->Row()) << 8 | c->Col(), isText(v), c};
      data.Cells.push_back(item);
      if (item.Text) {
        ++FTextCells;
        const auto* w = std::get_if<std::u16string>(&v);
        // Three bytes of header plus two per character, so "abc" counts as 9. It is an estimate:
        // narrow strings need less, and formatting runs are not included.
        FTextBytes += 3 + 2 * (w ? w->size() : std::get<std::string>(v).size());
      }
      // Parsing must happen before writeGlobals, because it can add links and external names that
      // SUPBOOK and EXTERNSHEET have to list.
      if (!c->Formula().empty())
        FFormulas.emplace(c, FFormulaParser.Parse(c->Formula()));
      if (!c->Hyperlink().empty())
        data.Hyperlinks.push_back(item);
    }
    // Cells filled row by row are in order already.
    auto before = [](const CellItem& a, const CellItem& b) { return a.Key < b.Key; };
    if (!std::is_sorted(data.Cells.begin(), data.Cells.end(), before))
      std::sort(data.Cells.begin(), data.Cells.end(), before);
    std::sort(data.Hyperlinks.begin(), data.Hyperlinks.end(), before);
    for (int v = 0; v < sheet.Validations().Count(); ++v)
      data.Validations.push_back(EncodeValidation(sheet.Validations().GetItem(v), FFormulaParser));
  }
}

// Progress grows by repeated floating-point additions that can end slightly above 1, hence the
// clamp.
void TXLSWriter::Impl::report(double rate) {
  if (FOnProgress)
    FOnProgress(std::clamp(rate, 0.0, 1.0));
}

void TXLSWriter::Impl::simple(std::uint16_t id, std::initializer_list<std::uint16_t> words) {
  // Two bytes per word; an empty list gives a record that is only a header.
  FOut.Header(id, static_cast<std::uint16_t>(2 * words.size()));
  for (std::uint16_t w : words)
    FOut.Word(w);
}

// Opens a substream: type 0x0005 for the workbook globals, 0x0010 for a worksheet. The first word,
// 0x0600, marks BIFF8.
void TXLSWriter::Impl::bof(std::uint16_t type) {
  FOut.Header(kRecBOF, 16);
  FOut.Word(0x0600);
  FOut.Word(type);
  FOut.Word(6214);
  FOut.Word(1997);
  FOut.DWord(0x000040C1);
  FOut.DWord(0x00000106);
}

std::vector<std::uint8_t> TXLSWriter::Impl::Save(const WideString& password) {
  FPassword = password;
  // Starts with an empty stream and string table, so nothing from an earlier Save on the same
  // writer is carried over.
  FOut = TBiffOut();
  FSST = TSSTBuilder();
  TSheets& sheets = FWorkbook.Sheets();
  report(0);
  bool anySelected = false;
  for (int i = 0; i < sheets.Count(); ++i)
    anySelected = anySelected || sheets.Item(i).Selected();
  // A file needs a selected sheet. This changes the model itself, so the first sheet remains
  // selected after the save.
  if (!anySelected && sheets.Count() > 0)
    sheets.Item(0).SetSelected(true);
  if (sheets.Count() == 0)
    throw EXLSError(EXLS_NOSHEETS);

  std::size_t totalCells = 0;
  for (const SheetData& s : FSheets)
    totalCells += s.Cells.size();
  buildSST();
  // A guess that avoids repeated growth of the buffer. 18 bytes is a NUMBER record with its
  // header, the largest of the fixed-size cell records.
  FOut.Reserve(65536 + FSST.ByteSize() + FSST.ByteSize() / 512 + totalCells * 18);
  report(0.05);
  buildDrawings();
  report(0.06);
  writeGlobals();
  // Strings, drawings and globals take the first tenth of the progress range and the cells share
  // the next eight tenths. With 800 cells each one adds 0.001.
  FProgressRate = 0.1;
  report(FProgressRate);
  if (totalCells > 0)
    FProgressForOneCell = (0.9 - 0.1) / static_cast<double>(totalCells);
  for (int i = 0; i < sheets.Count(); ++i)
    writeSheet(i);
  FMSOData.reset();
  report(1);

  // Readers that decrypt walk the whole stream record by record, so an
  // encrypted stream ends with its last record.
  if (FPassword.empty())
    FOut.Zeros((FOut.Size() + 511) / 512 * 512 - FOut.Size());

  // Sheet positions are stored in 32 bits, so a longer stream could not be addressed.
  if (FOut.Size() > 0xFFFFFFFFu)
    throw ECFileError(ECFILE_CREATE_STREAM);
  zxls::cfb::View root;
  root.Name = u"Root Entry";
  root.Type = zxls::cfb::EntryType::Root;
  zxls::cfb::View stream;
  stream.Name = u"Workbook";
  stream.Type = zxls::cfb::EntryType::Stream;
  // Declared outside the branch because stream.Data points into its buffer, which has to live
  // until Serialize has returned.
  std::unique_ptr<TCFileStream> encrypted;
  if (FPassword.empty()) {
    stream.Data = FOut.Data().data();
    stream.Size = FOut.Size();
  } else {
    // Starts as a copy of the plain bytes, which encrypt then overwrites from position 0.
    encrypted = std::make_unique<TCFileStream>(
        nullptr, u"Workbook", std::vector<std::uint8_t>(FOut.Data().begin(), FOut.Data().end()));
    encrypt(*encrypted);
    stream.Data = encrypted->Data().data();
    stream.Size = encrypted->Data().size();
  }
  root.Children.push_back(stream);
  // Callers get the same error type here as for other file failures, whatever standard exception
  // Serialize throws.
  try {
    return zxls::cfb::Serialize(root);
  } catch (const std::exception&) {
    throw ECFileError(ECFILE_COMMIT_STORAGE);
  }
}

// Serialises the text of each text cell and keeps the index Add returns for it, which writeCells
// later puts in the LABELSST record. Formula cells with a text result are included too.
void TXLSWriter::Impl::buildSST() {
  std::string entry;
  std::u16string wide;
  TVirtualFontTable& fonts = FWorkbook.FontTable();
  FSST.Reserve(FTextCells, FTextBytes);
  for (std::size_t s = 0; s < FSheets.size(); ++s) {
    SheetData& data = FSheets[s];
    // Sized for all cells, not only those with text, so that one index k serves both lists.
    data.SST.assign(data.Cells.size(), 0);
    for (std::size_t k = 0; k < data.Cells.size(); ++k) {
      if (!data.Cells[k].Text)
        continue;
      const TCell& c = *data.Cells[k].Cell;
      const TXLSValue& v = c.Value();
      // Stays empty for a cell without rich formatting.
      std::string runs;
      if (!c.RichFormat().empty())
        runs = DescriptorToRuns(c.RichFormat(), c.FontTableIndex(), fonts);
      entry.clear();
      if (const auto* w = std::get_if<std::u16string>(&v)) {
        SerializeSSTString(entry, w->data(), w->size(), true, runs);
      } else {
        wide = AnsiToWide(std::get<std::string>(v));
        // Text whose characters are all below 0x100 is stored at one byte each, so 100 such
        // characters take 100 bytes instead of 200. One character above that, such as U+20AC,
        // makes the whole string wide.
        const bool narrow = std::all_of(wide.begin(), wide.end(), [](char16_t ch) { return ch < 0x100; });
        if (narrow) {
          std::string bytes(wide.size(), '\0');
          // Takes the low byte of the converted character, not the original ANSI byte, since the
          // narrow form stores Unicode values.
          std::transform(wide.begin(), wide.end(), bytes.begin(), [](char16_t ch) { return static_cast<char>(ch); });
          SerializeSSTString(entry, bytes.data(), bytes.size(), false, runs);
        } else {
          SerializeSSTString(entry, wide.data(), wide.size(), true, runs);
        }
      }
      data.SST[k] = FSST.Add(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size());
    }
  }
}

void TXLSWriter::Impl::buildDrawings() { FMSOData = BuildDrawingData(FWorkbook); }

void TXLSWriter::Impl::writeSheetDrawing(int index) {
  // Without drawing data the sheet simply gets no drawing records.
  if (!FMSOData)
    return;
  for (const TMSOBiffRecord& r : FMSOData->WriteMSODataSheet(index))
    FOut.Record(r.RecordID, r.Body);
}

// Writes the workbook-wide substream, from its BOF to its EOF. Readers expect these records in a
// set order, and several refer by position to earlier ones, such as formats to fonts.
void TXLSWriter::Impl::writeGlobals() {
  TSheets& sheets = FWorkbook.Sheets();
  const int count = sheets.Count();
  bof(0x0005);
  // FILEPASS comes straight after BOF, because encrypt starts encrypting with the record that
  // follows it.
  if (!FPassword.empty()) {
    const TFilePassData pass = XLSMakeFilePassData(FPassword, FDigest);
    // Three words and three 16-byte blocks: 6 + 48 = 54.
    FOut.Header(kRecFilePass, 54);
    FOut.Word(1);
    FOut.Word(1);
    FOut.Word(1);
    FOut.Bytes(pass.Salt.data(), 16);
    FOut.Bytes(pass.EncryptedVerifier.data(), 16);
    FOut.Bytes(pass.EncryptedVerifierHash.data(), 16);
  }
  // 1200 is the code page number of UTF-16.
  simple(kRecInterfaceHdr, {1200});
  simple(kRecMms, {});
  simple(kRecInterfaceEnd, {});
  simple(kRecExcel9File, {});
  simple(kRecDsf, {0});
  {
    std::string tabs;
    for (int i = 0; i < count; ++i)
      put16(tabs, static_cast<unsigned>(i));
    FOut.Record(kRecTabId, tabs);
  }
  // A hash of 0 stands for an unprotected workbook, which still gets both protection records, with
  // value 0.
  if (FWorkbook.ProtectPasswordHash() != 0) {
    simple(kRecProtect, {1});
    simple(kRecWindowProtect, {0});
    simple(kRecPassword, {FWorkbook.ProtectPasswordHash()});
  } else {
    simple(kRecWindowProtect, {0});
    simple(kRecProtect, {0});
  }
  // The first selected sheet becomes the active one, and all selected sheets are counted for
  // WINDOW1.
  int active = -1, selected = 0;
  for (int i = 0; i < count; ++i)
    if (sheets.Item(i).Selected()) {
      if (active < 0)
        active = i;
      ++selected;
    }
  if (active < 0)
    active = 0;
  FActiveSheet = active;
  // From the eleventh sheet on, the active sheet is also made the first visible tab, so that its
  // tab is in view: active 12 gives first tab 12, active 3 gives 0.
  simple(kRecWindow1, {360, 15, 11340, 6795, 0x0038, static_cast<std::uint16_t>(active),
                       static_cast<std::uint16_t>(active >= 10 ? active : 0),
                       static_cast<std::uint16_t>(selected > 0 ? selected : 1), 600});
  simple(kRecHideObj, {0});
  simple(kRecDateMode, {0});

  TVirtualFontTable& fonts = FWorkbook.FontTable();
  // Short font tables are filled up with copies of font 0. Two fonts produce the records 0, 1, 0,
  // 0.
  const int fontCount = fonts.Count();
  for (int i = 0; i < std::max(fontCount, kMinFonts); ++i)
    FOut.Record(kRecFont, EncodeFontRecord(fonts.FontAt(i < fontCount ? i : 0)));

  TFormatStrings& formats = FWorkbook.FormatStrings();
  for (int i = kBuiltInFormats; i < formats.FormatsCount(); ++i) {
    const TNumberFormat f = formats.GetFormat(i);
    std::string p;
    // The file id of a format is its ifmt, which need not equal its position in the table.
    put16(p, f.ifmt);
    const TStringRegion r = putLongString(p, f.FormatString, "A number format");
    FOut.Record(kRecFormat, p, {&r, 1});
  }

  if (FDefaultXFCount == kBuiltInXFCount)
    for (int i = 0; i < kBuiltInXFCount; ++i) {
      FOut.Header(kRecXF, 20);
      // Record 14 still takes entry 0, record 15 takes entry 1 and record 20 takes entry 6.
      FOut.Bytes(kBuiltInXF[i < 15 ? 0 : i - 14], 20);
    }
  TVirtualXFTable& xfs = FWorkbook.XFTable();
  for (int i = 0; i < xfs.Count(); ++i) {
    // Works on a copy, so the remapped indexes below do not reach the model.
    TXFData xf = xfs.XFAt(i);
    // BIFF leaves out font index 4: the fifth FONT record is known as 5. Model font 3 stays 3, and
    // 4 becomes 5.
    if (xf.FontIndex > 3)
      ++xf.FontIndex;
    // Turns a table position into the file's format id; a position beyond the table falls back to
    // 0, the General format.
    xf.FormatIndex = xf.FormatIndex < formats.FormatsCount() ? formats.GetFormat(xf.FormatIndex).ifmt : 0;
    FOut.Record(kRecXF, EncodeXFRecord(xf));
  }
  // Pairs of XF index and built-in style number. Bit 0x8000 marks the style as built in, so it
  // carries no name.
  const std::uint8_t styles[6][2] = {{16, 4}, {17, 7}, {0, 0}, {18, 5}, {19, 3}, {20, 6}};
  for (const auto& s : styles) {
    FOut.Header(kRecStyle, 4);
    FOut.Word(static_cast<std::uint16_t>(0x8000 | s[0]));
    FOut.Byte(s[1]);
    FOut.Byte(0xFF);
  }
  // A 2-byte count and 56 colours of four bytes: 2 + 224 = 226. The mask clears the top byte of
  // each colour.
  FOut.Header(kRecPalette, 226);
  FOut.Word(56);
  for (int i = 0; i < 56; ++i)
    FOut.DWord(FWorkbook.Palette().Item(i) & 0xFFFFFF);

  FSheetsOffsets.clear();
  for (int i = 0; i < count; ++i) {
    const TSheet& sheet = sheets.Item(i);
    // The length is stored in one byte, so the name is cut at 255 characters.
    const WideString name = sheet.Name().substr(0, 255);
    // Four zero bytes hold the place of the sheet's stream position, which is not known until
    // writeSheet runs.
    std::string p(4, '\0');
    // Very hidden takes precedence over the ordinary visible or hidden state.
    const std::uint8_t state = sheet.VeryHidden() ? 2 : (sheet.Visible() ? 0 : 1);
    put16(p, state);
    p += static_cast<char>(name.size());
    p += '\x01';
    p += WideToUnicodeBytes(name);
    // Must be taken before the record is written: the position field follows the 4-byte header, so
    // with 1000 bytes written so far it lies at 1004.
    FSheetsOffsets.push_back(FOut.Size() + 4);
    FOut.Record(kRecBoundSheet, p);
  }
  simple(kRecCountry, {1, 1});

  // NAME payloads may add sheet links, so they are made before EXTERNSHEET.
  std::vector<std::string> names;
  TXLSLinkDocument* local = FLinkTable.LocalDocument();
  for (int i = 0; i < local->NamesCount(); ++i)
    names.push_back(FLinkTable.GetNameData(i));
  // EXTERNNAME records belong to the SUPBOOK before them, so each external book is followed at
  // once by its own names.
  for (int d = 0; d < FLinkTable.DocumentsCount(); ++d) {
    FOut.Record(kRecSupBook, FLinkTable.GetSupbookData(d));
    const TXLSLinkDocument* doc = FLinkTable.GetDocument(d);
    if (doc->IsExternal())
      for (int n = 0; n < doc->NamesCount(); ++n)
        FOut.Record(kRecExternName, FLinkTable.GetExternalNameData(d, n));
  }
  // Written after the books it indexes and before the NAME records, whose formulas refer to its
  // entries.
  FOut.Record(kRecExternSheet, FLinkTable.GetExternsheetData());
  for (const std::string& n : names)
    FOut.Record(kRecName, n);

  if (FMSOData) {
    // MSODRAWINGGROUP, then CONTINUE records for the rest.
    std::string group;
    FMSOData->WriteMSODataGlobal(group);
    if (!group.empty())
      FOut.Record(kRecMsoDrawingGroup, group);
  }

  FOut.Header(kRecRecalcId, 8);
  FOut.Word(kRecRecalcId);
  FOut.Word(0);
  FOut.DWord(92512);
  FSST.Write(FOut);
  simple(kRecExtSST, {0});
  simple(kRecEOF, {});
}

// Writes one worksheet substream from BOF to EOF. It relies on writeGlobals for the BOUNDSHEET
// offset and the active sheet, and on buildSST for the string indexes.
void TXLSWriter::Impl::writeSheet(int index) {
  TSheet& sheet = FWorkbook.Sheets().Item(index);
  SheetData& data = FSheets[static_cast<std::size_t>(index)];
  // Runs before bof, since the stored position must be that of the sheet's BOF record.
  FOut.PatchDWord(FSheetsOffsets[static_cast<std::size_t>(index)], static_cast<std::uint32_t>(FOut.Size()));
  bof(0x0010);
  FOut.Header(kRecIndex, 16);
  FOut.DWord(0);
  FOut.DWord(0);
  FOut.DWord(0xFFFF);
  FOut.DWord(0);

  TCellCoords& breaks = sheet.PageBreaks();
  // Each break point is written twice, once as a row break and once as a column break. Row 10,
  // column 3 gives 10, 0, 255 in the first record and 3, 0, 65535 in the second.
  for (int vertical = 0; vertical < 2; ++vertical) {
    std::string p;
    put16(p, static_cast<unsigned>(breaks.ItemsCount()));
    for (int i = 0; i < breaks.ItemsCount(); ++i) {
      const TCellCoord& b = breaks.GetItem(i);
      put16(p, vertical ? b.Column : b.Row);
      put16(p, 0);
      put16(p, vertical ? 0xFFFF : 255);
    }
    FOut.Record(vertical ? kRecVPageBreaks : kRecHPageBreaks, p);
  }

  const TPageSetup& ps = sheet.PageSetup();
  {
    std::string p;
    put16(p, static_cast<unsigned>(ps.PaperSize));
    put16(p, ps.Scale);
    put16(p, ps.StartPageNum);
    // The page counts for fitting apply only when Zoom is off; otherwise 1 is written for both.
    put16(p, ps.Zoom ? 1 : ps.FitPagesWidth);
    put16(p, ps.Zoom ? 1 : ps.FitPagesHeight);
    unsigned flags = 0;
    if (ps.PrintPagesOrder == xlOverDown)
      flags |= 0x01;
    if (ps.Orientation == xlPortrait)
      flags |= 0x02;
    if (ps.BlackAndWhite)
      flags |= 0x08;
    if (ps.Draft)
      flags |= 0x10;
    // 0xFFFF stands for automatic page numbering; any other value sets the bit that makes the
    // start number count.
    if (ps.StartPageNum != 0xFFFF)
      flags |= 0x80;
    put16(p, flags);
    put16(p, 0);
    put16(p, 0);
    putDouble(p, ps.HeaderMargin);
    putDouble(p, ps.FooterMargin);
    put16(p, 0);
    FOut.Record(kRecSetup, p);
  }
  // The bit for fitting to pages is set when Zoom is off, and the two outline bits when totals lie
  // below or to the right of their group. With Zoom on and neither group option set, the value is
  // 0x04C0.
  simple(kRecWsBool, {static_cast<std::uint16_t>(0x0400 | (ps.Zoom ? 0 : 0x0100) | (ps.RowGroupAtTop ? 0 : 0x0040) |
                                                 (ps.ColumnGroupAtLeft ? 0 : 0x0080))});
  simple(kRecPrintHeaders, {static_cast<std::uint16_t>(ps.PrintRowColLabels ? 1 : 0)});
  simple(kRecPrintGridlines, {static_cast<std::uint16_t>(ps.PrintGrid ? 1 : 0)});

  // Gathers pointers to the stored rows and columns and sorts those by index, leaving the model's
  // own order alone. The highest outline levels are found on the way.
  TRows& rows = sheet.Rows();
  TColumns& columns = sheet.Columns();
  std::vector<const TRow*> rowItems;
  std::vector<const TColumn*> columnItems;
  int rowLevel = 0, columnLevel = 0;
  for (int i = 0; i < rows.Count(); ++i) {
    rowItems.push_back(rows.StoredItem(i));
    rowLevel = std::max(rowLevel, rowItems.back()->OutlineLevel());
  }
  for (int i = 0; i < columns.Count(); ++i) {
    columnItems.push_back(columns.StoredItem(i));
    columnLevel = std::max(columnLevel, columnItems.back()->OutlineLevel());
  }
  std::sort(rowItems.begin(), rowItems.end(), [](auto* a, auto* b) { return a->Index() < b->Index(); });
  std::sort(columnItems.begin(), columnItems.end(), [](auto* a, auto* b) { return a->Index() < b->Index(); });
  // Gutter sizes at 29 per outline level, then the number of levels plus one. A deepest row level
  // of 2 gives 58 and 3; no outline gives 0 and 0.
  simple(kRecGuts, {static_cast<std::uint16_t>(rowLevel * 29), static_cast<std::uint16_t>(columnLevel * 29),
                    static_cast<std::uint16_t>(rowLevel ? rowLevel + 1 : 0),
                    static_cast<std::uint16_t>(columnLevel ? columnLevel + 1 : 0)});

  const std::pair<std::uint16_t, double> margins[] = {{kRecTopMargin, ps.TopMargin},
                                                      {kRecBottomMargin, ps.BottomMargin},
                                                      {kRecLeftMargin, ps.LeftMargin},
                                                      {kRecRightMargin, ps.RightMargin}};
  for (const auto& [id, value] : margins) {
    FOut.Header(id, 8);
    FOut.Double(value);
  }
  simple(kRecHCenter, {static_cast<std::uint16_t>(ps.CenterHorizontally ? 1 : 0)});
  simple(kRecVCenter, {static_cast<std::uint16_t>(ps.CenterVertically ? 1 : 0)});

  const std::tuple<std::uint16_t, const WideString*, const WideString*, const WideString*> heads[] = {
      {kRecHeader, &ps.HeaderTextLeft, &ps.HeaderText, &ps.HeaderTextRight},
      {kRecFooter, &ps.FooterTextLeft, &ps.FooterText, &ps.FooterTextRight}};
  for (const auto& [id, left, centre, right] : heads) {
    // With all three parts empty no record is written at all.
    if (left->empty() && centre->empty() && right->empty())
      continue;
    // Joins the parts with their position codes: left "A" and right "B" become "&LA&RB".
    WideString text;
    if (!left->empty())
      text += u"&L" + *left;
    if (!centre->empty())
      text += u"&C" + *centre;
    if (!right->empty())
      text += u"&R" + *right;
    std::string p;
    const TStringRegion r = putLongString(p, text, id == kRecHeader ? "A header" : "A footer");
    FOut.Record(id, p, {&r, 1});
  }

  // A hash of 0 stands for an unprotected sheet, which gets none of these records.
  if (sheet.ProtectPasswordHash() != 0) {
    simple(kRecProtect, {1});
    simple(kRecScenProtect, {1});
    simple(kRecObjProtect, {1});
    simple(kRecPassword, {sheet.ProtectPasswordHash()});
    // The body is 2 + 2 + 8 + 2 + 1 + 4 + 2 + 2 = 23 bytes; ProtectMode supplies the word near its
    // end.
    FOut.Header(kRecFeatHeader, 23);
    FOut.Word(kRecFeatHeader);
    FOut.Word(0);
    FOut.Zeros(8);
    FOut.Word(2);
    FOut.Byte(1);
    FOut.DWord(0xFFFFFFFF);
    FOut.Word(sheet.ProtectMode());
    FOut.Word(0);
  }

  for (const TColumn* c : columnItems) {
    FOut.Header(kRecColInfo, 12);
    // First and last column are the same, since each column gets a record of its own.
    FOut.Word(static_cast<std::uint16_t>(c->Index()));
    FOut.Word(static_cast<std::uint16_t>(c->Index()));
    FOut.Word(static_cast<std::uint16_t>(std::clamp(CharactersToFileWidth(c->Width()), 0, 0xFFFF)));
    FOut.Word(static_cast<std::uint16_t>(c->FormatIndex() + FDefaultXFCount));
    // The outline level sits in bits 8 to 10 and the hidden flag in bit 0: a hidden column at
    // level 2 gives 0x0201.
    FOut.Word(static_cast<std::uint16_t>(((c->OutlineLevel() & 7) << 8) | (c->Hidden() ? 1 : 0)));
    FOut.Word(0);
  }

  // The used area, from the sorted positions.
  if (!data.Cells.empty()) {
    // Start values are the wrong way round on purpose, so that the first cell sets both.
    std::uint32_t firstColumn = 255, lastColumn = 0;
    for (const CellItem& item : data.Cells) {
      firstColumn = std::min(firstColumn, item.Key & 0xFF);
      lastColumn = std::max(lastColumn, item.Key & 0xFF);
    }
    FOut.Header(kRecDimensions, 14);
    // Rows come from the two ends of the sorted list. The upper bounds are one past the last used:
    // cells in rows 2 to 5 and columns 1 to 3 give 2, 6, 1, 4.
    FOut.DWord(data.Cells.front().Key >> 8);
    FOut.DWord((data.Cells.back().Key >> 8) + 1);
    FOut.Word(static_cast<std::uint16_t>(firstColumn));
    FOut.Word(static_cast<std::uint16_t>(lastColumn + 1));
    FOut.Word(0);
  }
  simple(kRecDefaultRowHeight, {0, 255});

  for (const TRow* r : rowItems) {
    FOut.Header(kRecRow, 16);
    FOut.Word(static_cast<std::uint16_t>(r->Index()));
    FOut.Word(0);
    FOut.Word(0);
    // Heights are stored in twentieths of a point, so 15 becomes 300. The limit of 0x7FFF keeps
    // the top bit clear, which is a flag and not part of the height.
    FOut.Word(static_cast<std::uint16_t>(std::clamp(std::nearbyint(r->Height() * 20), 0.0, 0x7FFF * 1.0)));
    FOut.Word(0);
    FOut.Word(0);
    // The extra 0x0040 marks a height that was set explicitly; 0x0020 hides the row, and the low
    // three bits hold the outline level.
    FOut.Word(static_cast<std::uint16_t>((r->SizeChanged() ? 0x01C0 : 0x0180) | (r->OutlineLevel() & 7) |
                                         (r->Hidden() ? 0x0020 : 0)));
    FOut.Word(static_cast<std::uint16_t>(r->FormatIndex() + FDefaultXFCount));
  }

  writeCells(index);
  writeSheetDrawing(index);

  const TSheetWindowOptions& w = sheet.WindowOptions;
  const bool frozen = w.FreezePoint.Row != 0 || w.FreezePoint.Column != 0;
  // Only the active sheet is marked as the one shown: readers take the last
  // sheet so marked for the current one.
  std::uint16_t flags = index == FActiveSheet ? 0x04A0 : 0x00A0;
  if (frozen)
    flags |= 0x0108;
  if (sheet.Selected())
    flags |= 0x0200;
  flags |= (w.DisplayGrids ? 0x0002 : 0) | (w.DisplayRowColHeaders ? 0x0004 : 0) | (w.DisplayZero ? 0x0010 : 0) |
           (w.DisplayRightToLeft ? 0x0040 : 0) | (w.PageBreakPreview ? 0x0800 : 0);
  FOut.Header(kRecWindow2, 18);
  FOut.Word(flags);
  FOut.Word(0);
  FOut.Word(0);
  FOut.DWord(0);
  FOut.Word(0);
  FOut.Word(0);
  FOut.DWord(0);
  // Zoom is stored as a fraction, 75 percent as 75 over 100; the default of 100 needs no record.
  if (w.ZoomPercent != 100)
    simple(kRecScl, {w.ZoomPercent, 100});
  // Only for frozen panes: the split position as column then row, the first row and column shown
  // beyond it, and the active pane. That is 0 when both directions are frozen, 1 for columns only
  // and 2 for rows only.
  if (frozen) {
    const std::uint16_t row = w.FreezePoint.Row, col = w.FreezePoint.Column;
    FOut.Header(kRecPane, 10);
    FOut.Word(col);
    FOut.Word(row);
    FOut.Word(row);
    FOut.Word(col);
    FOut.Byte(row && col ? 0 : (col ? 1 : 2));
    FOut.Byte(0);
  }

  std::vector<TRangeRect> merged;
  TRanges& ranges = sheet.Ranges();
  for (int i = 0; i < ranges.RangesCount(); ++i) {
    const TRange* r = ranges.Range(i);
    if (r->Merged())
      for (int k = 0; k < r->RectsCount(); ++k)
        merged.push_back(r->GetRect(k));
  }
  // A BIFF8 record body holds at most 8224 bytes. 1024 rectangles take 2 + 8192 = 8194, so 2500 of
  // them are split into 1024, 1024 and 452.
  for (std::size_t from = 0; from < merged.size(); from += 1024) {
    const std::size_t n = std::min<std::size_t>(1024, merged.size() - from);
    FOut.Header(kRecMergedCells, static_cast<std::uint16_t>(2 + 8 * n));
    FOut.Word(static_cast<std::uint16_t>(n));
    for (std::size_t k = from; k < from + n; ++k) {
      FOut.Word(merged[k].RowFrom);
      FOut.Word(merged[k].RowTo);
      FOut.Word(merged[k].ColumnFrom);
      FOut.Word(merged[k].ColumnTo);
    }
  }

  for (const CellItem& item : data.Hyperlinks) {
    const TCell* c = item.Cell;
    const std::string link = EncodeHyperlink(c->Hyperlink(), c->HyperlinkType());
    // A link that encodes to nothing gets no HLINK record.
    if (link.empty())
      continue;
    std::string p;
    // The link covers a rectangle, here a single cell: first and last row, then first and last
    // column.
    put16(p, c->Row());
    put16(p, c->Row());
    put16(p, c->Col());
    put16(p, c->Col());
    FOut.Record(kRecHLink, p + link);
  }

  if (!data.Validations.empty()) {
    // DVAL announces how many DV records follow, so its count must match the loop below.
    FOut.Header(kRecDVal, 18);
    FOut.Word(4);
    FOut.DWord(0);
    FOut.DWord(0);
    FOut.DWord(0xFFFFFFFF);
    FOut.DWord(static_cast<std::uint32_t>(data.Validations.size()));
    for (const std::string& dv : data.Validations) {
      const std::vector<TStringRegion> strings = validationStrings(dv);
      FOut.Record(kRecDV, dv, strings);
    }
  }
  simple(kRecEOF, {});
}

// Writes the cells in row, then column order. Small records are put together in a local buffer and
// appended in one call, which keeps the cost per cell low.
void TXLSWriter::Impl::writeCells(int index) {
  const SheetData& data = FSheets[static_cast<std::size_t>(index)];
  const bool progress = static_cast<bool>(FOnProgress);
  // Room for the largest record built here, NUMBER: 4 bytes of header, 6 of position and format, 8
  // of value.
  std::uint8_t rec[18];
  // Fills the first 10 bytes in little-endian order. The size argument leaves out the 4-byte
  // header, so a BLANK record has size 6 and takes 10 bytes.
  auto head = [&](std::uint16_t id, std::uint16_t size, const TCell& c, std::uint16_t xf) {
    const std::uint16_t v[5] = {id, size, c.Row(), c.Col(), xf};
    for (int i = 0; i < 5; ++i) {
      rec[2 * i] = static_cast<std::uint8_t>(v[i]);
      rec[2 * i + 1] = static_cast<std::uint8_t>(v[i] >> 8);
    }
  };
  for (std::size_t k = 0; k < data.Cells.size(); ++k) {
    const TCell& c = *data.Cells[k].Cell;
    const auto xf = static_cast<std::uint16_t>(c.FormatIndex() + FDefaultXFCount);
    const TXLSValue& v = c.Value();
    if (!c.Formula().empty()) {
      writeFormula(c, xf);
    } else {
      double number = 0;
      bool isNumber = false;
      // The case numbers follow the order of the alternatives in TXLSValue; reordering that type
      // would break this switch and the one in writeFormula.
      switch (v.index()) {
      case 0:
      case 1:
        head(kRecBlank, 6, c, xf);
        FOut.Bytes(rec, 10);
        break;
      case 2:
        head(kRecBoolErr, 8, c, xf);
        rec[10] = std::get<bool>(v) ? 1 : 0;
        rec[11] = 0;
        FOut.Bytes(rec, 12);
        break;
      case 3:
        // Numbers are stored as doubles, so integers beyond 2^53 may lose their last digits.
        number = static_cast<double>(std::get<std::int64_t>(v));
        isNumber = true;
        break;
      case 4:
        number = std::get<double>(v);
        isNumber = true;
        break;
      case 5:
        // 1900-02-28 is day 60 in the model and is written as 59; 1900-03-01 is day 61 and stays
        // 61.
        number = DateSerial(std::get<TXLSDate>(v).Value);
        isNumber = true;
        break;
      case 6:
      case 7: {
        head(kRecLabelSST, 10, c, xf);
        const std::uint32_t s = data.SST[k];
        for (int i = 0; i < 4; ++i)
          rec[10 + i] = static_cast<std::uint8_t>(s >> (8 * i));
        FOut.Bytes(rec, 14);
        break;
      }
      default:
        break;
      }
      if (isNumber) {
        head(kRecNumber, 14, c, xf);
        // Copies the double as it lies in memory, which matches the file's layout on a
        // little-endian host.
        std::memcpy(rec + 10, &number, 8);
        FOut.Bytes(rec, 18);
      }
    }
    if (progress) {
      FProgressRate += FProgressForOneCell;
      report(FProgressRate);
    }
  }
}

// Writes a FORMULA record with the last known result and the code parsed in prepare, followed by a
// STRING record when that result is text.
void TXLSWriter::Impl::writeFormula(const TCell& c, std::uint16_t xf) {
  // prepare stored code for each cell that had a formula; at() throws for one given a formula
  // since then.
  const std::string& code = FFormulas.at(&c);
  const TXLSValue& v = c.Value();
  std::string p;
  put16(p, c.Row());
  put16(p, c.Col());
  put16(p, xf);
  std::string result(8, '\0');
  bool stringResult = false;
  // Builds a result that is not a number: the kind in byte 0, the value in byte 2, and 0xFFFF at
  // the end as the mark that tells it from a double. True becomes 01 00 01 00 00 00 FF FF.
  auto special = [&](char kind, char value) {
    result[0] = kind;
    result[2] = value;
    result[6] = result[7] = '\xFF';
  };
  switch (v.index()) {
  case 0:
  case 1:
    special(3, 0);
    break;
  case 2:
    special(1, std::get<bool>(v) ? 1 : 0);
    break;
  case 3:
  case 4:
  case 5: {
    const double d = v.index() == 3   ? static_cast<double>(std::get<std::int64_t>(v))
                     : v.index() == 4 ? std::get<double>(v)
                                      : DateSerial(std::get<TXLSDate>(v).Value);
    // putDouble appends, so the eight zero bytes are removed first to keep the field at 8 bytes.
    result.clear();
    putDouble(result, d);
    break;
  }
  case 6:
  case 7:
    // Kind 0 promises a STRING record with the text; an empty text uses kind 3 and needs none.
    stringResult = !cellText(v).empty();
    special(stringResult ? 0 : 3, 0);
    break;
  default:
    break;
  }
  p += result;
  put16(p, 0x0002);
  put32(p, 0);
  put16(p, static_cast<unsigned>(code.size()));
  p += code;
  FOut.Record(kRecFormula, p);
  // The STRING record has to come directly after its FORMULA record.
  if (stringResult) {
    std::string s;
    const TStringRegion r = putLongString(s, cellText(v), "A formula result");
    FOut.Record(kRecString, s, {&r, 1});
  }
}

// Replays the finished plain stream record by record through a TBIFFStream, which writes it over
// the copy held in the given stream.
void TXLSWriter::Impl::encrypt(TCFileStream& stream) {
  stream.SetPosition(0);
  TBIFFStream biff(&stream);
  const TByteBuffer& d = FOut.Data();
  std::size_t pos = 0;
  while (pos + 4 <= d.size()) {
    const int id = d[pos] | (d[pos + 1] << 8);
    const std::size_t size = d[pos + 2] | (d[pos + 3] << 8);
    // A length that runs past the buffer ends the walk before anything is copied.
    if (pos + 4 + size > d.size())
      break;
    TBIFFRecord& rec = biff.BIFFRecord();
    rec.RecNum = id;
    rec.Size = static_cast<int>(size);
    rec.Data().SetSize(size);
    if (size > 0)
      std::memcpy(rec.Data().Memory(), d.data() + pos + 4, size);
    biff.WriteBIFFRecord();
    // Encryption is switched on only after FILEPASS has gone out, because a reader needs BOF and
    // FILEPASS in plain form to set up decryption.
    if (id == kRecFilePass)
      biff.SetBIFF8EncryptionForWrite(FDigest);
    pos += 4 + size;
  }
  biff.WriteBIFFRecordFinal();
}

// Impl keeps a reference to OnProgress, so a handler assigned after construction is still called.
// Construction itself reports no progress.
TXLSWriter::TXLSWriter(TXLSFile& file) : FXLSFile(file), d(std::make_unique<Impl>(file, OnProgress)) {}
TXLSWriter::~TXLSWriter() = default;

// A protected workbook saved without a password of its own is encrypted with the default one.
void TXLSWriter::SaveAs(const std::string& fileName) {
  SaveAsProtected(fileName, FXLSFile.Workbook().IsProtected() ? XLSDefaultFilePassword : WideString());
}

void TXLSWriter::SaveAsProtected(const std::string& fileName, const WideString& password) {
  // Save finishes in memory first, so an error while building the workbook leaves the disk
  // untouched.
  replaceFile(fileName, d->Save(password));
}

// The empty password means no encryption; unlike SaveAs, this does not look at IsProtected.
void TXLSWriter::SaveToStream(std::ostream& stream) { SaveToStreamProtected(stream, WideString()); }

void TXLSWriter::SaveToStreamProtected(std::ostream& stream, const WideString& password) {
  const std::vector<std::uint8_t> bytes = d->Save(password);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked once after the write, so a stream already in a failed state is reported as well.
  if (!stream)
    throw ECFileError(ECFILE_COMMIT_STORAGE);
}

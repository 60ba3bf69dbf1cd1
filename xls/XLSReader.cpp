/*
 * Loads the Workbook stream of a compound file into a TXLSFile model. Run fetches one BIFF record
 * at a time and Dispatch decodes it through a TPayload, writing formats, sheets and cells to the
 * model as they come. Formula bytes, drawings and names are collected and resolved after the loop,
 * when the sheets they refer to exist. Depth, GlobalsRead and SheetIndex tell which sheet a record
 * belongs to, and Processed lets a handler look at the next record and leave it to the loop.
 * Cells, merges, pictures and formulas that cannot be kept are counted, and writeNotes reports
 * them.
 */
#include "XLSReader.h"

#include "xls/BiffStream.h"
#include "xls/CFile.h"
#include "xls/PtgParser.h"
#include "xls/XLSError.h"
#include "xls/XLSHyperlink.h"
#include "xls/XLSMsoDraw.h"
#include "xls/XLSProtect.h"
#include "xls/XLSRichString.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <unordered_map>
#include <stdexcept>
#include <vector>

namespace {

// The record numbers the loop acts on; any other number falls to the default branch of Dispatch
// and is passed over. A CONTINUE is normally consumed by the handler of the record before it, and
// a stray one is ignored.
enum : int {
  rFORMULA = 0x0006,
  rEOF = 0x000A,
  rPASSWORD = 0x0013,
  rHEADER = 0x0014,
  rFOOTER = 0x0015,
  rEXTERNSHEET = 0x0017,
  rNAME = 0x0018,
  rNOTE = 0x001C,
  rEXTERNNAME = 0x0023,
  rLEFTMARGIN = 0x0026,
  rRIGHTMARGIN = 0x0027,
  rTOPMARGIN = 0x0028,
  rBOTTOMMARGIN = 0x0029,
  rPRINTHEADERS = 0x002A,
  rPRINTGRIDLINES = 0x002B,
  rFILEPASS = 0x002F,
  rFONT = 0x0031,
  rCONTINUE = 0x003C,
  rPANE = 0x0041,
  rOBJ = 0x005D,
  rCOLINFO = 0x007D,
  rWSBOOL = 0x0081,
  rHCENTER = 0x0083,
  rVCENTER = 0x0084,
  rBOUNDSHEET = 0x0085,
  rPALETTE = 0x0092,
  rSCL = 0x00A0,
  rSETUP = 0x00A1,
  rMULRK = 0x00BD,
  rMULBLANK = 0x00BE,
  rXF = 0x00E0,
  rMERGEDCELLS = 0x00E5,
  rMSODRAWINGGROUP = 0x00EB,
  rMSODRAWING = 0x00EC,
  rSST = 0x00FC,
  rLABELSST = 0x00FD,
  rSUPBOOK = 0x01AE,
  rTXO = 0x01B6,
  rHLINK = 0x01B8,
  rDV = 0x01BE,
  rBLANK = 0x0201,
  rNUMBER = 0x0203,
  rLABEL = 0x0204,
  rBOOLERR = 0x0205,
  rSTRING = 0x0207,
  rROW = 0x0208,
  rWINDOW2 = 0x023E,
  rRK = 0x027E,
  rFORMAT = 0x041E,
  rSHRFMLA = 0x04BC,
  rBOF = 0x0809,
  rSHEETPROTECTION = 0x0867,
};

const char* kWorkbookStream = "Workbook";

// Little-endian fields of one payload; a field past the end reads as 0.
struct TPayload {
  // Borrowed, not owned. Once another record has been fetched, the payload must be built again
  // from the record, as the continuation readers do.
  const std::uint8_t* P;
  std::size_t N;
  std::size_t Pos = 0;

  TPayload(const std::uint8_t* p, std::size_t n) : P(p), N(n) {}
  explicit TPayload(TBIFFRecord& r) : P(r.Data().Memory()), N(r.Data().Size()) {}

  // Pos may run past N, so the comparison comes first; the plain unsigned difference would wrap to
  // a huge count.
  std::size_t Left() const { return Pos < N ? N - Pos : 0; }
  // Bytes 34 12 give 0x1234. Pos moves on even past the end, so after a truncated field the later
  // ones read as 0 too instead of slipping to a wrong offset. bytes must not exceed 4, the width
  // of the result.
  std::uint32_t Get(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i, ++Pos)
      if (Pos < N)
        v |= static_cast<std::uint32_t>(P[Pos]) << (8 * i);
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Get(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Get(2)); }
  std::uint32_t U32() { return Get(4); }
  // Collects the bytes one at a time so that those past the end stay 0, then copies them into the
  // double, which avoids reading the payload through a misaligned pointer.
  double F64() {
    std::uint8_t b[8] = {};
    for (int i = 0; i < 8; ++i, ++Pos)
      if (Pos < N)
        b[i] = P[Pos];
    double d;
    std::memcpy(&d, b, 8);
    return d;
  }
  void Skip(std::size_t n) { Pos += n; }
  // Clamped to the end, so the pointer can be formed even after a Skip past the payload; callers
  // pair it with a count taken from Left().
  const std::uint8_t* Here() const { return P + std::min(Pos, N); }
};

// Bit 1 marks a 30-bit signed integer, otherwise the upper 30 bits are the top of a double; bit 0
// asks for a division by 100. So 0x134B is 1234 with both flags and gives 12.34, and 0x3FF00000
// gives 1.0.
double RKToDouble(std::uint32_t rk) {
  double v;
  if (rk & 2) {
    // The cast to a signed type comes before the shift to keep the sign: 0xFFFFFFFE gives -1.
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    // The two flag bits are masked out so that they do not end up in the mantissa; the low 34 bits
    // of the double are 0.
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

// The file counts 1900-01-01 as day 1 and knows a 1900-02-29; the model
// counts days from 1899-12-30.
double SerialToModelDate(double serial) {
  // Day 1 becomes 2 and 59 becomes 60. From 61 on the two steps cancel out, so 61 stays 61; 60,
  // the day that never existed, lands on 61 as well, which is 1900-03-01.
  double d = serial + 1;
  if (d > 61)
    d -= 1;
  return d;
}

// Text read from the file in pieces of 8-bit (compressed UTF-16) and 16-bit
// characters.
class TTextPieces {
public:
  void Reserve(std::size_t n) { FNarrow.reserve(n); }
  // Once a wide piece has come, later 8-bit pieces are widened on arrival, so all characters stay
  // in order in one buffer.
  void AddNarrow(const std::uint8_t* p, std::size_t n) {
    if (FWide) {
      const std::size_t at = FText.size();
      FText.resize(at + n);
      for (std::size_t i = 0; i < n; ++i)
        FText[at + i] = p[i];
    } else {
      FNarrow.append(reinterpret_cast<const char*>(p), n);
    }
  }
  // The caller must make sure that 2 * chars bytes are there; TakeChars does so. Text gathered so
  // far is widened first to keep its place in front.
  void AddWide(const std::uint8_t* p, std::size_t chars) {
    widen();
    const std::size_t at = FText.size();
    FText.resize(at + chars);
    for (std::size_t i = 0; i < chars; ++i)
      FText[at + i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  }
  // Counts characters, not bytes, which is what the continuation loop compares with the count the
  // file claims.
  std::size_t Length() const { return FWide ? FText.size() : FNarrow.size(); }
  bool AnyWide() const { return FWide; }

  // 8-bit characters are the first 256 code points, so only plain ASCII can
  // stay a single-byte string (it reads the same in any code page).
  TXLSValue Value() {
    // Moves the buffer out, so the object is spent afterwards. An 8-bit text such as the single
    // byte E9 becomes wide here, while an empty text stays an empty single-byte string.
    if (!FWide) {
      if (isAscii(FNarrow))
        return std::move(FNarrow);
      widen();
    }
    return std::move(FText);
  }
  WideString Wide() {
    widen();
    return std::move(FText);
  }
  // One width for all: flag byte 0 and the bytes, or 1 and UTF-16LE.
  std::string FlaggedBytes() const {
    // Leaves the object usable, unlike Value and Wide. "A" gives the bytes 00 41, and the 8-bit
    // character E9 gives 01 E9 00.
    if (!FWide && isAscii(FNarrow))
      return std::string(1, '\0') + FNarrow;
    std::string out(1, '\1');
    WideString wide = FText;
    if (!FWide)
      for (unsigned char c : FNarrow)
        wide.push_back(c);
    out.reserve(1 + 2 * wide.size());
    for (char16_t c : wide) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }

private:
  // A NUL counts as not plain too, so a text that contains one is always kept wide.
  static bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c != 0 && (static_cast<unsigned char>(c) & 0x80) == 0; });
  }
  // One way only and harmless to repeat. The loop goes over unsigned char because a signed E9
  // would be extended to FFE9.
  void widen() {
    if (FWide)
      return;
    FWide = true;
    FText.reserve(FNarrow.size());
    for (unsigned char c : FNarrow)
      FText.push_back(c);
    FNarrow.clear();
  }
  // Tells which buffer holds the text; the other one is empty.
  bool FWide = false;
  std::string FNarrow;
  WideString FText;
};

// A whole text of one width as TTextPieces::Value gives it, straight from the
// payload: plain ASCII stays single-byte, any other text is wide.
TXLSValue WholeText(const std::uint8_t* p, std::size_t count, bool wide) {
  // The caller must have checked that count characters of this width lie in the payload, as sst
  // does; nothing here looks at the end. An empty text is single-byte whatever its width flag
  // says.
  if (count == 0)
    return std::string();
  if (!wide) {
    bool ascii = true;
    for (std::size_t i = 0; i < count; ++i)
      ascii &= p[i] != 0 && p[i] < 0x80;
    if (ascii)
      return std::string(reinterpret_cast<const char*>(p), count);
  }
  WideString w(count, u'\0');
  // UTF-16LE is already the memory layout of a little-endian host, so the bytes can be copied in
  // one go; other hosts put each character together from its two bytes.
  if (wide && std::endian::native == std::endian::little)
    std::memcpy(w.data(), p, 2 * count);
  else if (wide)
    for (std::size_t i = 0; i < count; ++i)
      w[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  else
    for (std::size_t i = 0; i < count; ++i)
      w[i] = p[i];
  return w;
}

// Up to count characters of one width, as many as the payload holds.
void TakeChars(TPayload& p, std::size_t count, bool wide, TTextPieces& t) {
  // The division rounds down, so a wide character is never read from half its bytes. Fewer
  // characters than asked for may be taken; callers that can go on in another record compare
  // Length() with their count.
  const std::size_t n = std::min(count, wide ? p.Left() / 2 : p.Left());
  if (wide)
    t.AddWide(p.Here(), n);
  else
    t.AddNarrow(p.Here(), n);
  p.Skip(wide ? 2 * n : n);
}

// Characters of a payload without continuation: flags, characters.
WideString ReadShortText(TPayload& p, std::size_t count) {
  // Bit 0 of the flags byte selects 16-bit characters. A count larger than the payload gives a
  // shorter text, not an error.
  const bool wide = p.U8() & 1;
  TTextPieces t;
  TakeChars(p, count, wide, t);
  return t.Wide();
}

// Formatting runs (first character, font; 4 bytes each in shared strings, 8
// in text objects) as the model's rich-format text. A run ends where the next
// starts, the last at the end of the text; the file's font numbers skip 4.
std::string RunsToDescriptor(const std::string& runs, std::size_t stride, std::size_t length, bool withDefaultFont,
                             const TVirtualFontTable& fonts) {
  // For a text of 11 characters, the runs (0, font 5) and (6, font 0) give characters 1 to 6 in
  // font 4; the second run is left out unless withDefaultFont is set. Positions in the result are
  // 1-based and inclusive, and trailing bytes that do not fill a whole run are ignored.
  std::string out;
  TPayload r(reinterpret_cast<const std::uint8_t*>(runs.data()), runs.size());
  const std::size_t n = runs.size() / stride;
  for (std::size_t i = 0; i < n; ++i) {
    r.Pos = stride * i;
    const std::size_t first = r.U16();
    unsigned f = r.U16();
    // File numbers 0 to 3 stay as they are, and 5 becomes 4.
    if (f > 3)
      --f;
    std::size_t end = length;
    if (i + 1 < n) {
      r.Pos = stride * (i + 1);
      end = std::min<std::size_t>(r.U16(), length);
    }
    // A run that starts at or after its end, because of an overlong position or runs out of order,
    // is dropped.
    if ((f != 0 || withDefaultFont) && end > first)
      out += FontToDescriptor(static_cast<int>(first + 1), static_cast<int>(end), static_cast<int>(f), fonts);
  }
  return out;
}

enum class TFilePassKind { RC4, CryptoAPI, Other };

// A FILEPASS payload: the kind of encryption and, for plain RC4, its data.
TFilePassKind ReadFilePass(TPayload& p, TFilePassData& data) {
  // The first word must be 1 for the RC4 family, and the third tells plain RC4 (1) from CryptoAPI.
  // Only for plain RC4 is data filled, with salt, verifier and verifier hash in file order, 16
  // bytes each; a short payload leaves zeros in the rest.
  if (p.U16() != 1)
    return TFilePassKind::Other;
  p.Skip(2);
  if (p.U16() != 1)
    return TFilePassKind::CryptoAPI;
  for (auto* field : {&data.Salt, &data.EncryptedVerifier, &data.EncryptedVerifierHash})
    for (auto& b : *field)
      b = p.U8();
  return TFilePassKind::RC4;
}

// One formula as stored: option bits and token bytes. It waits in Formulas until resolveFormulas
// parses it.
struct TRawFormula {
  std::uint16_t Options = 0;
  std::string Bytes;
};

// Notes collected during a read, one per kind and sheet, so that a damaged
// file cannot flood the list.
struct TSkipCount {
  // Row and column are 0-based and belong to the first item skipped; writeNotes adds 1 to both.
  long long Count = 0;
  int FirstRow = 0;
  int FirstColumn = 0;
};

} // namespace

struct TXLSReader::Impl {
  // Ptg is built on the link table of Wb, and members are initialised in the order of declaration,
  // so Wb has to stay declared before Ptg.
  Impl(TXLSReader& reader, TXLSFile& file) : Reader(reader), File(file), Wb(file.Workbook()), Ptg(&Wb.LinkTable()) {}

  TXLSReader& Reader;
  TXLSFile& File;
  TWorkbook& Wb;
  TReaderOptions Options;
  WideString Password;
  std::unique_ptr<TBIFFStream> Stream;
  // Points at the record object of Stream, which the next fetch fills anew. It must not be used
  // once Read has dropped Stream.
  TBIFFRecord* Rec = nullptr;

  // Nesting of BOF and EOF. A substream embedded in a sheet raises it to 2, so its EOF does not
  // end the sheet.
  int Depth = 0;
  bool GlobalsRead = false;
  // Counts the outermost substreams after the globals, so the sheet substreams must come in the
  // order of their BOUNDSHEET records.
  int SheetIndex = 0;
  TSheet* Sheet = nullptr;
  // True when the current record has been consumed and Fetch may read on; false while a record
  // that was only looked at waits for the loop.
  bool Processed = true;
  int FetchCount = 0;
  bool AtEnd = false;
  bool FontsSeen = false;
  bool XFsSeen = false;
  // The cell whose formula has a text result, until the STRING record with that text comes; -1
  // when none is waiting.
  int WaitRow = -1, WaitColumn = -1, WaitXF = -1;

  // The shared strings, and the rich-format texts of the few that have runs.
  std::vector<TXLSValue> SST;
  // The key is the position in SST.
  std::unordered_map<std::uint32_t, std::string> SSTRich;
  // How many cells still take each shared string, counted ahead at the first
  // such cell: the last one gets the text itself instead of a copy. Empty
  // when the count is unknown (an encrypted stream).
  std::vector<std::uint32_t> SSTUses;
  // Needed besides SSTUses, since an empty vector also stands for a count that was tried and
  // failed; without the flag each later cell would scan the stream again.
  bool SSTUsesCounted = false;
  std::vector<TRawFormula> Formulas;
  TPtgParser Ptg;
  TMSOData Mso;

  // Per cell format: -1 not looked at yet, else whether numbers are dates /
  // whether an empty cell of it is worth keeping.
  std::vector<std::int8_t> XFIsDate;
  std::vector<std::int8_t> XFIsPlain;
  // The size of the XF table as of the last xfTablesChanged call; validXF checks against it.
  int XFCount = 0;

  std::map<int, TSkipCount> WideColumns;    // by sheet
  std::map<int, TSkipCount> LargeMerges;    // by sheet
  // A few bytes of a file must not make the model allocate without bound:
  // merging creates every cell of the area, a sheet costs its tables (some
  // hundred KB), and a long shared string can be placed in any number of cells.
  static constexpr int kMaxSheets = 1024;
  // One allowance for the whole file, not one per sheet; each accepted area takes its cells from
  // it.
  long long MergedCellBudget = 500000;
  long long TextBudget = 0; // characters, set from the stream size
  int DroppedFormulas = 0;
  int UnknownPictures = 0;

  // ---- record loop ----

  bool Fetch() {
    // Hands out the current record again while it is unprocessed, otherwise reads the next one.
    // This lets NextContinue and drawingGroup look ahead by one record without losing it.
    if (AtEnd)
      return false;
    if (Processed) {
      if (!Stream->ReadBIFFRecord()) {
        AtEnd = true;
        return false;
      }
      Processed = false;
      FetchCount = 0;
      if (Reader.OnProgress) {
        const std::uint32_t size = Stream->Size();
        // An empty stream reports full progress instead of dividing by 0.
        Reader.OnProgress(size == 0 ? 1.0 : static_cast<double>(Stream->Position()) / size);
      }
      return true;
    }
    // One repeat is normal: a handler peeked and the loop picks the record up. A second repeat
    // means that nobody consumes the record, and the throw prevents an endless loop.
    if (++FetchCount > 1)
      throw std::runtime_error("Error: BIFF record can not be processed");
    return true;
  }

  // The next record when it is a CONTINUE (consumed); otherwise it stays for
  // the loop.
  bool NextContinue() {
    // A record still waiting for the loop was looked at already and is none.
    if (!Processed || !Fetch())
      return false;
    if (Rec->RecNum != rCONTINUE)
      return false;
    Processed = true;
    return true;
  }

  // Looks the sheet up once and keeps the pointer until the outermost EOF clears it. Without that
  // reset, the records of the next sheet would go to the old one.
  TSheet& CurSheet() {
    if (!Sheet)
      Sheet = &Wb.Sheets().Item(SheetIndex);
    return *Sheet;
  }

  void Run() {
    Rec = &Stream->BIFFRecord();
    while (Fetch())
      Dispatch();
  }

  void Dispatch() {
    // Set before the handler runs, because NextContinue and Fetch move on only from a consumed
    // record. A handler that peeks may leave it false again, so it must not be set after the
    // switch.
    Processed = true;
    TPayload p(*Rec);
    switch (Rec->RecNum) {
    case rBOF:
      ++Depth;
      break;
    case rEOF:
      --Depth;
      // The first outermost EOF ends the globals and leaves SheetIndex at 0 for the first sheet;
      // each later one ends a sheet and moves the index on.
      if (Depth == 0) {
        if (GlobalsRead) {
          ++SheetIndex;
          Sheet = nullptr;
        }
        GlobalsRead = true;
      }
      break;
    case rFORMULA: formula(p); break;
    case rPASSWORD: {
      // The same record number serves the workbook and the sheets; until the globals have ended it
      // is the workbook's.
      const std::uint16_t h = p.U16();
      if (GlobalsRead)
        CurSheet().SetProtectPasswordHash(h);
      else
        Wb.SetProtectPasswordHash(h);
      break;
    }
    case rHEADER:
    case rFOOTER:
      if (p.N > 0)
        pageText(p, Rec->RecNum == rHEADER);
      break;
    case rEXTERNSHEET: Wb.LinkTable().AddExternsheet(payload()); break;
    case rNAME: Wb.LinkTable().AddName(payload()); break;
    case rEXTERNNAME: Wb.LinkTable().AddExternname(payload()); break;
    case rSUPBOOK: Wb.LinkTable().AddSupbook(payload()); break;
    case rNOTE:
      if (Options.ReadDrawings)
        drawingNote();
      break;
    case rLEFTMARGIN: CurSheet().PageSetup().LeftMargin = p.F64(); break;
    case rRIGHTMARGIN: CurSheet().PageSetup().RightMargin = p.F64(); break;
    case rTOPMARGIN: CurSheet().PageSetup().TopMargin = p.F64(); break;
    case rBOTTOMMARGIN: CurSheet().PageSetup().BottomMargin = p.F64(); break;
    case rPRINTHEADERS: CurSheet().PageSetup().PrintRowColLabels = p.U16() == 1; break;
    case rPRINTGRIDLINES: CurSheet().PageSetup().PrintGrid = p.U16() == 1; break;
    case rHCENTER: CurSheet().PageSetup().CenterHorizontally = p.U16() == 1; break;
    case rVCENTER: CurSheet().PageSetup().CenterVertically = p.U16() == 1; break;
    case rFILEPASS: filePass(p); break;
    case rFONT: font(); break;
    case rPANE: {
      TCellCoord& f = CurSheet().WindowOptions.FreezePoint;
      f.Column = static_cast<std::uint8_t>(p.U16() & 0xFF);
      f.Row = p.U16();
      break;
    }
    case rOBJ:
      if (Options.ReadDrawings)
        drawingObject();
      break;
    case rCOLINFO:
      if (Options.ReadColumnFormats)
        colInfo(p);
      break;
    case rWSBOOL: {
      // The file's bits say the opposite of the model's flags (summary rows below, summary columns
      // to the right, fit to pages), hence the negations.
      const std::uint16_t f = p.U16();
      TPageSetup& ps = CurSheet().PageSetup();
      ps.RowGroupAtTop = !(f & 0x40);
      ps.ColumnGroupAtLeft = !(f & 0x80);
      ps.Zoom = !(f & 0x100);
      break;
    }
    case rBOUNDSHEET: boundSheet(p); break;
    case rPALETTE: palette(p); break;
    case rSCL: {
      // The zoom is a fraction: 3 over 4 gives 75 percent. It is capped at 255 to fit the byte,
      // and a denominator of 0 leaves the zoom as it was.
      const unsigned num = p.U16(), den = p.U16();
      if (den != 0)
        CurSheet().WindowOptions.ZoomPercent = static_cast<std::uint8_t>(std::min(num * 100 / den, 255u));
      break;
    }
    case rSETUP: setup(p); break;
    case rMULRK: mulRK(p); break;
    case rMULBLANK:
      if (Options.ReadEmptyCells)
        mulBlank(p);
      break;
    case rXF: xf(); break;
    case rMERGEDCELLS: mergedCells(p); break;
    case rMSODRAWINGGROUP:
      if (Options.ReadDrawings)
        drawingGroup();
      break;
    case rMSODRAWING:
      if (Options.ReadDrawings)
        drawingData(payload());
      break;
    case rSST: sst(); break;
    case rLABELSST: labelSST(p); break;
    case rTXO:
      if (Options.ReadDrawings)
        textObject(p);
      break;
    case rHLINK: hyperlink(p); break;
    case rDV: {
      auto v = std::make_unique<TCellValidation>();
      // Decoded in full before the list takes ownership, so a decoding error leaves no half-filled
      // validation on the sheet.
      DecodeValidation(payload(), *v, Ptg, static_cast<std::uint16_t>(SheetIndex),
                       Options.RaiseErrorOnReadUnknownFormula);
      CurSheet().Validations().AddItem(std::move(v));
      break;
    }
    case rBLANK:
      if (Options.ReadEmptyCells) {
        const int row = p.U16(), col = p.U16();
        blank(row, col, p.U16());
      }
      break;
    case rNUMBER: {
      const int row = p.U16(), col = p.U16();
      // Read into a variable before the call, because the order in which function arguments are
      // evaluated is not fixed and two reads within one call could swap.
      const unsigned x = p.U16();
      number(row, col, x, p.F64());
      break;
    }
    case rLABEL: label(p); break;
    case rBOOLERR: boolErr(p); break;
    case rSTRING:
      // A STRING record without a waiting formula cell is ignored.
      if (WaitRow >= 0)
        stringResult(p);
      break;
    case rROW:
      if (Options.ReadRowFormats)
        row(p);
      break;
    case rWINDOW2: {
      const std::uint16_t f = p.U16();
      TSheet& s = CurSheet();
      s.WindowOptions.DisplayGrids = f & 0x02;
      s.WindowOptions.DisplayRowColHeaders = f & 0x04;
      s.WindowOptions.DisplayZero = f & 0x10;
      s.WindowOptions.DisplayRightToLeft = f & 0x40;
      s.SetSelected(f & 0x200);
      s.WindowOptions.PageBreakPreview = f & 0x800;
      break;
    }
    case rRK: {
      const int row = p.U16(), col = p.U16();
      const unsigned x = p.U16();
      number(row, col, x, RKToDouble(p.U32()));
      break;
    }
    case rFORMAT: {
      const std::uint16_t ifmt = p.U16();
      const std::size_t count = p.U16();
      Wb.FormatStrings().AddFormatAndIfmt(ReadShortText(p, count), ifmt);
      // Whether a cell format shows dates depends on the format texts, so the answers kept so far
      // are dropped; isDateXF sees the wrong size and starts over.
      XFIsDate.clear();
      break;
    }
    case rSHRFMLA:
      if (Options.ReadFormulas)
        Ptg.SharedFormulas().AddSharedFormula(static_cast<std::uint16_t>(SheetIndex), payload());
      break;
    case rSHEETPROTECTION:
      // The word at offset 19 needs 21 bytes. With a shorter payload it would read as 0 and
      // overwrite the protection mode.
      if (p.N > 20) {
        p.Skip(19);
        CurSheet().SetProtectMode(p.U16());
      }
      break;
    default:
      break;
    }
  }

  // A copy, so it stays valid after the next record is fetched; the collectors and textObject rely
  // on that.
  std::string payload() const {
    return std::string(reinterpret_cast<const char*>(Rec->Data().Memory()), Rec->Data().Size());
  }

  // ---- cells ----

  // The cell, or nullptr (with a note) for a column the format cannot hold.
  TCell* cellAt(int row, int col) {
    // Columns are 0-based, so 256 is the first one refused. Only the first position per sheet is
    // kept, the rest are just counted. Callers must be ready for nullptr.
    if (col > 255) {
      TSkipCount& s = WideColumns[SheetIndex];
      if (s.Count++ == 0) {
        s.FirstRow = row;
        s.FirstColumn = col;
      }
      return nullptr;
    }
    return CurSheet().Cells().ResolveAt(row, col);
  }

  // Has to follow each change of the XF table; otherwise validXF would use an old count and the
  // two caches would answer for formats that have changed.
  void xfTablesChanged() {
    XFCount = Wb.XFTable().Count();
    XFIsDate.clear();
    XFIsPlain.clear();
  }

  bool validXF(unsigned xf) const { return xf < static_cast<unsigned>(XFCount); }

  bool isDateXF(unsigned xf) {
    // Worked out once per format and then cached. xf must have passed validXF, because the element
    // access below is unchecked.
    if (XFIsDate.size() != static_cast<std::size_t>(XFCount))
      XFIsDate.assign(static_cast<std::size_t>(XFCount), -1);
    std::int8_t& k = XFIsDate[xf];
    if (k < 0) {
      const int fi = Wb.XFTable().XFAt(static_cast<int>(xf)).FormatIndex;
      bool date = false;
      if (fi < Wb.FormatStrings().FormatsCount()) {
        const TNumberFormat nf = Wb.FormatStrings().GetFormat(fi);
        // Numbers outside the standard built-ins that the file spelled out
        // (as gnumeric does for its dates) go by their text like custom ones.
        const bool byText =
            IsCustomFormat(nf.ifmt) || (BuiltInFormatPosition(nf.ifmt) < 0 && !nf.FormatString.empty());
        date = (byText ? FormatValueKind(nf.FormatString) : BuiltInValueKind(nf.ifmt)) == "date";
      }
      k = date ? 1 : 0;
    }
    return k == 1;
  }

  bool isPlainXF(unsigned xf) {
    // Cached in the same way as isDateXF and with the same precondition on xf.
    if (XFIsPlain.size() != static_cast<std::size_t>(XFCount))
      XFIsPlain.assign(static_cast<std::size_t>(XFCount), -1);
    std::int8_t& k = XFIsPlain[xf];
    if (k < 0)
      k = IsPlainXF(Wb.XFTable().XFAt(static_cast<int>(xf))) ? 1 : 0;
    return k == 1;
  }

  void number(int row, int col, unsigned xf, double v) {
    // Single, packed and formula numbers all come through here, so a date format is treated alike
    // for each. A stored 1 becomes the date value 2 under a date format and stays 1 otherwise.
    TCell* c = cellAt(row, col);
    if (!c)
      return;
    if (validXF(xf))
      c->SetXFTableIndex(static_cast<int>(xf));
    // A format index past the table leaves the cell on the format it has; the
    // value's kind follows that format, so a save and a reopen read it alike.
    const int shown = c->XFTableIndex();
    if (shown >= 0 && validXF(static_cast<unsigned>(shown)) && isDateXF(static_cast<unsigned>(shown))) {
      c->SetValue(TXLSDate{SerialToModelDate(v)});
      return;
    }
    c->SetValue(v);
  }

  void setValue(TCell* c, unsigned xf, const TXLSValue& v) {
    prepareValue(c, xf, v);
    c->SetValue(v);
  }
  // Takes over the text of the value; labelSST uses it for the last cell of a shared string to
  // save a copy.
  void setValue(TCell* c, unsigned xf, TXLSValue&& v) {
    prepareValue(c, xf, v);
    c->SetValue(std::move(v));
  }
  // Charges the length of a text to the budget before the value is stored, so a long shared string
  // counts again for each cell that shows it. Other values cost nothing. Running out ends the
  // whole read.
  void prepareValue(TCell* c, unsigned xf, const TXLSValue& v) {
    std::size_t chars = 0;
    if (const auto* a = std::get_if<std::string>(&v))
      chars = a->size();
    else if (const auto* w = std::get_if<std::u16string>(&v))
      chars = w->size();
    TextBudget -= static_cast<long long>(chars);
    if (TextBudget < 0)
      throw std::runtime_error("Error: the texts of the workbook's cells are too large to read");
    if (validXF(xf))
      c->SetXFTableIndex(static_cast<int>(xf));
  }

  void blank(int row, int col, unsigned xf) {
    // A blank cell in a plain format carries nothing, so no cell is created for it.
    if (!validXF(xf) || isPlainXF(xf))
      return;
    if (TCell* c = cellAt(row, col))
      c->SetXFTableIndex(static_cast<int>(xf));
  }

  void mulRK(TPayload& p) {
    const int row = p.U16();
    int col = p.U16();
    // An entry takes 6 bytes, and the record ends with the last column in 2 more, which the
    // condition leaves unread. For three cells 20 bytes remain after the first column, then 14, 8
    // and 2, where the loop stops.
    for (; p.Left() > 6; ++col) {
      const unsigned x = p.U16();
      number(row, col, x, RKToDouble(p.U32()));
    }
  }

  void mulBlank(TPayload& p) {
    const int row = p.U16();
    int col = p.U16();
    // Entries are 2 bytes here, and the closing last-column word is again left over.
    for (; p.Left() > 2; ++col)
      blank(row, col, p.U16());
  }

  void label(TPayload& p) {
    const int row = p.U16(), col = p.U16();
    const unsigned x = p.U16();
    const std::size_t count = p.U16();
    TCell* c = cellAt(row, col);
    if (!c)
      return;
    if (count == 0) {
      setValue(c, x, WideString());
      return;
    }
    const bool wide = p.U8() & 1;
    TTextPieces t;
    TakeChars(p, count, wide, t);
    setValue(c, x, t.Value());
  }

  void labelSST(TPayload& p) {
    const int row = p.U16(), col = p.U16();
    const unsigned x = p.U16();
    const std::uint32_t index = p.U32();
    if (index >= SST.size())
      XLSListIndexError(index);
    if (!SSTUsesCounted)
      countSSTUses(index);
    // Counted down before the column check, because the scan also counted cells in skipped
    // columns. A text used by three cells is copied twice and moved the third time; with an empty
    // SSTUses it is copied each time.
    const bool last = index < SSTUses.size() && --SSTUses[index] == 0;
    TCell* c = cellAt(row, col);
    if (!c)
      return;
    if (last)
      setValue(c, x, std::move(SST[index]));
    else
      setValue(c, x, SST[index]);
    if (!SSTRich.empty())
      if (const auto it = SSTRich.find(index); it != SSTRich.end())
        c->SetRichFormat(it->second);
  }

  // The uses of each shared string from the current cell (index) on.
  void countSSTUses(std::uint32_t index) {
    // Set at once, so a scan without a usable result is not repeated.
    SSTUsesCounted = true;
    std::vector<std::uint32_t> uses(SST.size(), 0);
    // The current record has already been read and does not turn up in the scan, so its own use is
    // added here.
    ++uses[index];
    bool known = true;
    const bool clear = Stream->ScanAhead([&](int recNum, const std::uint8_t* payload, int size) {
      if (recNum == rFILEPASS)
        known = false;  // what follows would be read decrypted
      else if (recNum == rLABELSST) {
        TPayload q(payload, std::size_t(size));
        // Row, column and format take 6 bytes before the string index.
        q.Skip(6);
        if (const std::uint32_t i = q.U32(); i < uses.size())
          ++uses[i];
      }
    });
    // If the scan did not succeed or met a FILEPASS, SSTUses stays empty and each cell gets a
    // copy. A count that is too low would move a text away while cells still need it.
    if (clear && known)
      SSTUses = std::move(uses);
  }

  // A link that starts past the last column is skipped like such cells; one
  // that reaches past it stops at the last column.
  void hyperlink(TPayload& p) {
    const int row = p.U16();
    p.Skip(2);
    const int col = p.U16(), lastCol = p.U16();
    if (col > 255) {
      // Called only to count the skip; it returns nullptr for such a column.
      cellAt(row, col);
      return;
    }
    std::string data = payload();
    if (lastCol > 255 && data.size() >= 8) {
      // Bytes 6 and 7 of the copied payload hold the last column, low byte first; they are set to
      // 255.
      data[6] = static_cast<char>(0xFF);
      data[7] = 0;
    }
    ApplyHyperlinkRecord(CurSheet(), data);
  }

  void boolErr(TPayload& p) {
    const int row = p.U16(), col = p.U16();
    const unsigned x = p.U16();
    const std::uint16_t v = p.U16();
    // The low byte is the value and the high byte marks an error code, so 0 and 1 are booleans,
    // while #N/A reads as 0x012A. Error cells get neither value nor format here.
    if (v > 1)
      return;
    if (TCell* c = cellAt(row, col))
      setValue(c, x, v == 1);
  }

  void formula(TPayload& p) {
    const int row = p.U16(), col = p.U16();
    const unsigned x = p.U16();
    const std::uint8_t* res = p.Here();
    const bool haveResult = p.Left() >= 8;
    p.Skip(8);
    const std::uint16_t options = p.U16();
    p.Skip(4);
    const std::size_t cce = p.U16();
    TCell* c = cellAt(row, col);
    if (!c)
      return;
    // A result cut off by the end of the payload counts as eight zero bytes, which is the number
    // 0.
    std::uint8_t r[8] = {};
    if (haveResult)
      std::memcpy(r, res, 8);
    // FF FF at the top is a pattern no ordinary number has; byte 0 then gives the kind. With 0 the
    // text follows in a STRING record, with 1 byte 2 is a boolean, and for the other kinds just
    // the format is set.
    if (r[6] == 0xFF && r[7] == 0xFF) {
      if (r[0] == 0) {
        WaitRow = row;
        WaitColumn = col;
        WaitXF = static_cast<int>(x);
        if (validXF(x))
          c->SetXFTableIndex(static_cast<int>(x));
      } else if (r[0] == 1) {
        setValue(c, x, r[2] == 1);
      } else if (validXF(x)) {
        c->SetXFTableIndex(static_cast<int>(x));
      }
    } else {
      double d;
      std::memcpy(&d, r, 8);
      number(row, col, x, d);
    }
    if (Options.ReadFormulas) {
      // Until resolveFormulas runs, the formula text of the cell is the decimal index into
      // Formulas: the first formula read leaves "0" in its cell.
      TRawFormula f;
      f.Options = options;
      const std::size_t n = std::min(cce, p.Left());
      f.Bytes.assign(reinterpret_cast<const char*>(p.Here()), n);
      Formulas.push_back(std::move(f));
      // The cell is resolved again: the formula text is printed after the
      // loop, when every name and sheet is known.
      if (TCell* fc = CurSheet().Cells().ResolveAt(row, col))
        fc->SetFormula(std::to_string(Formulas.size() - 1));
    }
  }

  void stringResult(TPayload& p) {
    const std::size_t count = p.U16();
    const bool wide = p.U8() & 1;
    TTextPieces t;
    // The outcome is not checked: if the records end early, the cell gets the characters that were
    // there.
    readContinuedChars(p, count, wide, t);
    // The waiting cell is cleared before the value is stored, so a second STRING record cannot
    // overwrite it.
    const int row = WaitRow, col = WaitColumn;
    const int x = WaitXF;
    WaitRow = WaitColumn = WaitXF = -1;
    if (TCell* c = cellAt(row, col))
      setValue(c, static_cast<unsigned>(x), t.Value());
  }

  // Characters of a string that may go on in CONTINUE records, each of which
  // starts with a flags byte of its own; p stands on the first character.
  bool readContinuedChars(TPayload& p, std::size_t count, bool wide, TTextPieces& t) {
    // Limited by the bytes at hand, so a large claimed count in a small record does not allocate
    // much.
    t.Reserve(std::min<std::size_t>(count, p.Left()));
    while (t.Length() < count) {
      // A single byte left over in a wide piece cannot form a character and is dropped with its
      // record.
      if (p.Left() == 0 || (wide && p.Left() < 2)) {
        if (!NextContinue())
          return false;
        // The width can change from record to record. Of 10 characters, 6 may come as single bytes
        // and the other 4 as 16-bit after a CONTINUE with flag 1; TTextPieces then widens the
        // first 6.
        p = TPayload(*Rec);
        wide = p.U8() & 1;
        continue;
      }
      TakeChars(p, count - t.Length(), wide, t);
    }
    return true;
  }

  // Bytes that may go on in CONTINUE records without any flags byte; out may
  // be null to skip them.
  bool readContinuedBytes(TPayload& p, std::size_t count, std::string* out) {
    // Returns false when no CONTINUE follows while bytes are still due; out then holds the part
    // that was found.
    while (count > 0) {
      if (p.Left() == 0) {
        if (!NextContinue())
          return false;
        p = TPayload(*Rec);
        continue;
      }
      const std::size_t n = std::min(count, p.Left());
      if (out)
        out->append(reinterpret_cast<const char*>(p.Here()), n);
      p.Skip(n);
      count -= n;
    }
    return true;
  }

  void sst() {
    TPayload p(*Rec);
    // The first 4 bytes count the uses in cells, and the number of different strings follows. A
    // string takes at least 3 bytes, a length word and a flags byte, hence the division by 3
    // below.
    p.Skip(4);
    // The claimed count, as far as the stream can hold that many strings.
    SST.reserve(std::min<std::size_t>(p.U32(), Stream->Size() / 3));
    const TVirtualFontTable& fonts = Wb.FontTable();
    for (;;) {
      // A string header starts only where its length word fits whole, so a single leftover byte is
      // skipped with its record.
      if (p.Left() < 2) {
        if (!NextContinue())
          return;
        p = TPayload(*Rec);
        continue;
      }
      const std::size_t count = p.U16();
      std::string head;
      if (!readContinuedBytes(p, 1, &head))
        return;
      // Bit 0 means 16-bit characters, bit 3 a run count, bit 2 a size of extra data. The two
      // counts come in that order, 2 and 4 bytes, and may themselves lie across a record boundary.
      const auto flags = static_cast<std::uint8_t>(head[0]);
      head.clear();
      if ((flags & 8) && !readContinuedBytes(p, 2, &head))
        return;
      if ((flags & 4) && !readContinuedBytes(p, 4, &head))
        return;
      TPayload h(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
      const std::size_t runs = (flags & 8) ? h.U16() : 0;
      const std::size_t ext = (flags & 4) ? h.U32() : 0;
      const bool wide = flags & 1;
      bool complete = true;
      std::size_t length = count;
      if (p.Left() >= (wide ? 2 * count : count)) {
        // The usual case: the whole text within this record.
        SST.push_back(WholeText(p.Here(), count, wide));
        p.Skip(wide ? 2 * count : count);
      } else {
        // The text goes on in CONTINUE records. The position in SST must match the file's
        // numbering, so an incomplete text is stored as well.
        TTextPieces t;
        complete = readContinuedChars(p, count, wide, t);
        length = t.Length();
        SST.push_back(t.Value());
      }
      std::string runBytes;
      if (complete && runs > 0)
        complete = readContinuedBytes(p, runs * 4, &runBytes);
      // The extra data is not kept, but it must be stepped over to reach the next string.
      if (complete && ext > 0)
        complete = readContinuedBytes(p, ext, nullptr);
      // Runs that were only partly read are still used, limited to the length really read. Runs in
      // the default font are left out, and most strings get no entry.
      if (!runBytes.empty())
        if (std::string rich = RunsToDescriptor(runBytes, 4, length, false, fonts); !rich.empty())
          SSTRich.emplace(static_cast<std::uint32_t>(SST.size() - 1), std::move(rich));
      // Without the rest of this string the start of the next cannot be found; the strings read so
      // far stay usable.
      if (!complete)
        return;
    }
  }

  // ---- rows, columns, merges ----

  void row(TPayload& p) {
    const int r = p.U16();
    p.Skip(4);
    // The height is in twentieths of a point, so 300 becomes 15; the top bit is a flag and is
    // masked off.
    const unsigned height = p.U16() & 0x7FFF;
    p.Skip(4);
    const std::uint16_t flags = p.U16();
    const unsigned x = p.U16() & 0x0FFF;
    TSheet& s = CurSheet();
    TRow* item = s.Rows().ResolveAt(r, 0);
    item->SetHeight(height / 20.0);
    if (flags & 0x20)
      item->SetHidden(true);
    // The low three bits are the outline level, and each pass nests the row one group deeper. The
    // row is looked up again afterwards instead of trusting the pointer from before GroupRows.
    for (int i = 0; i < (flags & 7); ++i)
      s.GroupRows(r, r);
    item = s.Rows().ResolveAt(r, 0);
    // Bit 0x40 marks a height set by hand; without it the stored height gives way to automatic
    // fitting, which therefore has to come after SetHeight.
    if (!(flags & 0x40))
      item->AutoFit();
    // The format number counts only when bit 0x80 says that the row has a format of its own.
    if ((flags & 0x80) && validXF(x))
      item->SetXFTableIndex(static_cast<int>(x));
  }

  void colInfo(TPayload& p) {
    const int first = p.U16();
    // The range may reach past the last column and is cut there. One that starts beyond it ends up
    // with first > last and is dropped.
    const int last = std::min<int>(p.U16(), 255);
    const int width = p.U16();
    const unsigned x = p.U16();
    const std::uint16_t flags = p.U16();
    if (first > last)
      return;
    TSheet& s = CurSheet();
    for (int c = first; c <= last; ++c) {
      TColumn* col = s.Columns().ResolveAt(c, 0);
      col->SetWidth(FileWidthToCharacters(width));
      col = s.Columns().ResolveAt(c, 0);
      if (flags & 1)
        col->SetHidden(true);
      if (validXF(x))
        s.Columns().ResolveAt(c, 0)->SetXFTableIndex(static_cast<int>(x));
    }
    // Grouping covers the whole range once per outline level, so flags of 0x0200 give two nested
    // groups.
    for (int i = 0; i < ((flags >> 8) & 7); ++i)
      s.GroupColumns(first, last);
  }

  void mergedCells(TPayload& p) {
    // The stored number of areas is skipped; the loop goes by the bytes present, so a wrong number
    // does no harm.
    p.Skip(2);
    TSheet& s = CurSheet();
    while (p.Left() >= 8) {
      const int r1 = p.U16(), r2 = p.U16(), c1 = p.U16(), c2 = p.U16();
      // Rows 0 to 9 and columns 0 to 2 make 30 cells. The product is 64-bit because 65536 times
      // 65536 does not fit an int.
      const long long area = (static_cast<long long>(r2) - r1 + 1) * (static_cast<long long>(c2) - c1 + 1);
      // An area larger than what is left of the budget is noted and skipped, while smaller ones
      // after it may still fit.
      if (r2 < r1 || c2 < c1 || c2 > 255 || area > MergedCellBudget) {
        TSkipCount& n = LargeMerges[SheetIndex];
        if (n.Count++ == 0) {
          n.FirstRow = r1;
          n.FirstColumn = c1;
        }
        continue;
      }
      MergedCellBudget -= area;
      TRange* range = s.Ranges().Add();
      range->AddRect(static_cast<std::uint16_t>(r1), static_cast<std::uint16_t>(r2), static_cast<std::uint8_t>(c1),
                     static_cast<std::uint8_t>(c2));
      range->MergeCells();
    }
  }

  // ---- globals ----

  void boundSheet(TPayload& p) {
    if (Wb.Sheets().Count() >= kMaxSheets)
      throw std::runtime_error("Error: the workbook has more sheets than can be read (" + std::to_string(kMaxSheets) +
                               ")");
    // The stream offset of the sheet is not used; sheets are matched to their substreams by order.
    p.Skip(4);
    const std::uint16_t options = p.U16();
    const std::size_t count = p.U8();
    const WideString name = ReadShortText(p, count);
    TSheet& s = Wb.Sheets().Add(name);
    // Added in step with the sheet itself, so that sheet numbers mean the same in the link table
    // and in the workbook.
    Wb.LinkTable().LocalDocument()->AddSheetName(name);
    // 0 is visible, 2 is hidden so that the user interface does not offer it, and both 1 and 3 are
    // taken as hidden.
    switch (options & 3) {
    case 0: break;
    case 2: s.SetVeryHidden(true); break;
    default: s.SetVisible(false); break;
    }
  }

  // The first FONT or XF record of a file replaces the model's table.
  template <class Table>
  static auto freshBuffer(Table& table, bool& seen) {
    // The seen flag belongs to one table, so the defaults are cleared just once. A file without
    // such records keeps them.
    if (!seen) {
      table.Clear();
      seen = true;
    }
    return table.ClearBuffer();
  }

  void font() {
    DecodeFontRecord(payload(), *freshBuffer(Wb.FontTable(), FontsSeen));
    // Duplicates are kept because runs and cell formats refer to fonts by their position in the
    // file's list.
    Wb.FontTable().SaveChangedBufferWithDuplicates();
  }

  void xf() {
    TXFData* x = freshBuffer(Wb.XFTable(), XFsSeen);
    DecodeXFRecord(payload(), *x);
    // Font numbers skip 4 here as well, so 5 becomes 4.
    if (x->FontIndex > 3)
      --x->FontIndex;
    // The file's format number is replaced by its position in FormatStrings, which isDateXF relies
    // on. The FORMAT records must therefore have been read already; an unknown number falls back
    // to position 0.
    const int pos = Wb.FormatStrings().GetIndexByIfmt(x->FormatIndex);
    x->FormatIndex = static_cast<std::uint16_t>(pos < 0 ? 0 : pos);
    Wb.XFTable().SaveChangedBufferWithDuplicates();
    xfTablesChanged();
  }

  void palette(TPayload& p) {
    // Limited by the size of the model's palette here and by the bytes present in the loop.
    const int count = std::min<int>(p.U16(), TXLPalette::ColorCount());
    for (int i = 0; i < count && p.Left() >= 4; ++i) {
      const std::uint32_t rgb = p.U32() & 0xFFFFFF;
      Wb.Palette().SetItem(i, rgb);
    }
  }

  void filePass(TPayload& p) {
    TFilePassData data;
    switch (ReadFilePass(p, data)) {
    case TFilePassKind::RC4: break;
    case TFilePassKind::CryptoAPI: throw std::runtime_error("Error: strong encryption not supported.");
    default: throw std::runtime_error("Error: data is protected, and this encryption type not supported.");
    }
    TXLSDigest digest{};
    // The caller's password is tried first, then the default one. Each check writes digest anew,
    // so it belongs to the password that matched.
    if (!XLSCheckFilePassword(Password, data, digest) &&
        !XLSCheckFilePassword(XLSDefaultFilePassword, data, digest))
      throw std::runtime_error("Error: file is protected, and password is invalid!");
    // Takes effect for the records that follow, so it must happen before the loop fetches the next
    // one.
    Stream->SetBIFF8Encryption(digest);
  }

  // ---- page setup ----

  void pageText(TPayload& p, bool header) {
    const std::size_t count = p.U16();
    const WideString text = ReadShortText(p, count);
    WideString sections[3];
    static const char16_t codes[3] = {u'L', u'C', u'R'};
    // Each section runs from its code to the nearest other code, or to the end. "&LA&CPage &P&RB"
    // gives "A", "Page &P" and "B"; find returns npos for a missing code, which the min leaves
    // without effect.
    for (int i = 0; i < 3; ++i) {
      const WideString code{u'&', codes[i]};
      const std::size_t at = text.find(code);
      if (at == WideString::npos)
        continue;
      const std::size_t from = at + 2;
      std::size_t to = text.size();
      for (int j = 0; j < 3; ++j)
        if (j != i)
          to = std::min(to, text.find(WideString{u'&', codes[j]}, from));
      sections[i] = text.substr(from, to - from);
    }
    TPageSetup& ps = CurSheet().PageSetup();
    (header ? ps.HeaderTextLeft : ps.FooterTextLeft) = sections[0];
    (header ? ps.HeaderText : ps.FooterText) = sections[1];
    (header ? ps.HeaderTextRight : ps.FooterTextRight) = sections[2];
  }

  void setup(TPayload& p) {
    TPageSetup& ps = CurSheet().PageSetup();
    // Only the low byte is used, and a number past the last known paper size becomes the default
    // size.
    const unsigned paper = p.U16() & 0xFF;
    ps.PaperSize = paper <= xlPaperFanfoldLegalGerman ? static_cast<TXLPaperSize>(paper) : xlPaperDefault;
    ps.Scale = p.U16();
    ps.StartPageNum = p.U16();
    ps.FitPagesWidth = p.U16();
    ps.FitPagesHeight = p.U16();
    const std::uint16_t flags = p.U16();
    ps.PrintPagesOrder = (flags & 1) ? xlOverDown : xlDownOver;
    ps.Orientation = (flags & 2) ? xlPortrait : xlLandscape;
    ps.BlackAndWhite = flags & 8;
    ps.Draft = flags & 0x10;
    // Without flag 0x80 the page number in the record does not apply, and 0xFFFF takes its place.
    if (!(flags & 0x80))
      ps.StartPageNum = 0xFFFF;
    p.Skip(4);
    ps.HeaderMargin = p.F64();
    ps.FooterMargin = p.F64();
  }

  // ---- drawings (collected here, placed on the sheets after the loop) ----

  void drawingNote() { Mso.AddCommentData(payload(), SheetIndex); }
  void drawingObject() {
    Mso.AddDescribesObjectData(payload(), SheetIndex);
    // A CONTINUE right after an OBJ carries drawing data.
    if (NextContinue())
      drawingData(payload());
  }
  void drawingGroup() {
    std::string group = payload();
    // Fetch is used directly, because the group may go on in CONTINUE records or in further
    // records of its own kind. The first record that is neither stays unprocessed for the loop.
    while (Fetch() && (Rec->RecNum == rCONTINUE || Rec->RecNum == rMSODRAWINGGROUP)) {
      Processed = true;
      group += payload();
    }
    Mso.AddMSODrawingGroupData(group);
  }
  void drawingData(const std::string& data) { Mso.AddMSODrawingData(data, SheetIndex); }
  // Part 0 is the TXO record itself, 1 the text with its flags byte, and 2 the formatting runs.
  void drawingText(int part, const std::string& data) { Mso.AddTextObjectData(data, SheetIndex, part); }

  // TXO, then its text in CONTINUE records up to the character count (each
  // with its own flags byte), then its runs up to the run byte count. The
  // text goes on as one flags byte and the whole text in one width.
  void textObject(TPayload& p) {
    p.Skip(10);
    const std::size_t chars = p.U16();
    const std::size_t runBytes = p.U16();
    // Has to come before the first NextContinue, which replaces the record's data.
    drawingText(0, payload());
    if (chars > 0 && NextContinue()) {
      TPayload c(*Rec);
      const bool wide = c.U8() & 1;
      TTextPieces t;
      bool complete = readContinuedChars(c, chars, wide, t);
      drawingText(1, t.FlaggedBytes());
      // The runs are looked for only after a complete text; otherwise there is no telling what a
      // following record holds.
      if (complete && runBytes > 0 && NextContinue()) {
        TPayload r(*Rec);
        std::string runs;
        readContinuedBytes(r, runBytes, &runs);
        drawingText(2, runs);
      }
    }
    // What follows in CONTINUE records belongs to the drawing.
    while (NextContinue())
      drawingData(payload());
  }

  // ---- after the loop ----

  void resolveNames() {
    TXLSLinkDocument* doc = Wb.LinkTable().LocalDocument();
    for (int i = 0; i < doc->NamesCount(); ++i) {
      TXLSLinkName* n = doc->GetName(i);
      // A name on a sheet that the workbook does not have is skipped.
      if (n->SheetIndex() >= Wb.Sheets().Count())
        continue;
      TSheet& s = Wb.Sheets().Item(n->SheetIndex());
      const TRangeRects& area = n->Area();
      switch (n->BuiltInName()) {
      case binPrintArea:
        s.PageSetup().PrintArea().AddRangeRects(area);
        break;
      case binPrintTitles:
        if (area.RectsCount() > 0)
          s.PageSetup().PrintTitleRows(area.GetRect(0).RowFrom, area.GetRect(0).RowTo);
        if (area.RectsCount() > 1)
          s.PageSetup().PrintTitleColumns(area.GetRect(1).ColumnFrom, area.GetRect(1).ColumnTo);
        break;
      case binNoName: {
        TRange* r = s.Ranges().Add();
        r->AddRangeRects(area);
        r->SetName(n->Name());
        break;
      }
      default:
        break;
      }
    }
  }

  void resolveFormulas() {
    if (Formulas.empty())
      return;
    for (int si = 0; si < Wb.Sheets().Count(); ++si) {
      TCells& cells = Wb.Sheets().Item(si).Cells();
      for (int i = 0; i < cells.Count(); ++i) {
        TCell* c = cells.StoredItem(i);
        const std::string& f = c->Formula();
        if (f.empty())
          continue;
        std::size_t index = 0;
        // The text must be a number from end to end and within Formulas to count as an index left
        // by formula.
        const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), index);
        bool ok = ec == std::errc() && end == f.data() + f.size() && index < Formulas.size();
        if (ok) {
          const TRawFormula& raw = Formulas[index];
          try {
            // Parse returns 0 on success. An exception is treated like a formula that cannot be
            // read, so one bad formula does not end the read unless the option asks for it.
            ok = Ptg.Parse(static_cast<std::uint16_t>(si), c->Row(), static_cast<std::uint8_t>(c->Col()),
                           raw.Options, raw.Bytes) == 0;
          } catch (const std::exception&) {
            ok = false;
          }
        }
        if (ok) {
          c->SetFormula(Ptg.Expression());
          continue;
        }
        if (Options.RaiseErrorOnReadUnknownFormula)
          throw EXLSError(EXLS_UNKNOWNFORMULA);
        // Without this the index would stay behind as the formula of the cell.
        c->SetFormula(std::string());
        ++DroppedFormulas;
      }
    }
  }

  // Pixel size of an anchor: the offsets inside the first and last cell plus
  // the visible sizes of the columns and rows in between.
  struct TPxBox {
    int Left, Top, Width, Height;
  };
  TPxBox anchorBox(TSheet& s, const TMSOClientAnchor& a) {
    auto colPx = [&s](int c) { return s.Columns().ResolveAt(c, 0)->VisibleWidthPx(); };
    auto rowPx = [&s](int r) { return s.Rows().ResolveAt(r, 0)->VisibleHeightPx(); };
    TPxBox b{};
    b.Left = ColumnOffsetToPx(a.ColumnFromAddition, colPx(a.ColumnFrom));
    b.Top = RowOffsetToPx(a.RowFromAddition, rowPx(a.RowFrom));
    // Only the end of the anchor is clamped; placeDrawings has already checked the start.
    const int colTo = std::clamp(a.ColumnTo, 0, 255);
    const int rowTo = std::clamp(a.RowTo, 0, 65535);
    // From column 1 offset 10 px to column 3 offset 20 px, with columns 64 px wide, the width is
    // 20 - 10 + 2 * 64 = 138.
    long long w = ColumnOffsetToPx(a.ColumnToAddition, colPx(colTo)) - b.Left;
    for (int c = a.ColumnFrom; c < colTo; ++c)
      w += colPx(c);
    long long h = RowOffsetToPx(a.RowToAddition, rowPx(rowTo)) - b.Top;
    for (int r = a.RowFrom; r < rowTo; ++r)
      h += rowPx(r);
    // An anchor that ends before it starts gets size 1, and the upper limit keeps the 16-bit
    // comment sizes from overflowing.
    b.Width = static_cast<int>(std::clamp<long long>(w, 1, 65535));
    b.Height = static_cast<int>(std::clamp<long long>(h, 1, 65535));
    return b;
  }

  void placeDrawings() {
    Mso.DeleteUnconfirmedShapes();
    const int sheets = Wb.Sheets().Count();
    for (int i = 0; i < Mso.ShapesCount(); ++i) {
      TMSOShape& shape = Mso.Shape(i);
      const TMSOClientAnchor& a = shape.Anchor;
      if (shape.SheetIndex < 0 || shape.SheetIndex >= sheets || a.ColumnFrom < 0 || a.ColumnFrom > 255 ||
          a.RowFrom < 0 || a.RowFrom > 65535)
        throw EXLSError(EXLS_INVALIDDRAWING);
      TSheet& s = Wb.Sheets().Item(shape.SheetIndex);
      if (shape.Kind() == TMSOShapeKind::Image) {
        const int id = static_cast<TMSOShapeImage&>(shape).BLIPID;
        // Picture numbers start at 1, so 0 is refused too.
        if (id < 1 || id > Mso.BLIPCount())
          throw EXLSError(EXLS_INVALIDDRAWING);
        const std::string& data = Mso.BLIP(id - 1).ImageData;
        // A picture whose bytes are of no format we know could not be saved
        // again; it is left out with a note instead of failing a later save.
        if (DetectPictureType(data.substr(0, 10)) == 0) {
          ++UnknownPictures;
          continue;
        }
        const TPxBox b = anchorBox(s, a);
        s.Images().AddItem(
            TXLSImage::CreateFromStreamPx(data, a.ColumnFrom, a.RowFrom, b.Left, b.Top, b.Width, b.Height));
      } else if (shape.Kind() == TMSOShapeKind::Comment) {
        const auto& c = static_cast<TMSOShapeComment&>(shape);
        if (c.LinkedToRow < 0 || c.LinkedToRow > 65535 || c.LinkedToColumn < 0 || c.LinkedToColumn > 255)
          throw EXLSError(EXLS_INVALIDDRAWING);
        const TPxBox b = anchorBox(s, a);
        TCellCommentRef comment = s.CellComments().Comment(c.LinkedToRow, c.LinkedToColumn);
        comment->SetText(c.Text);
        comment->SetAuthor(c.Author);
        comment->SetWidthPx(static_cast<std::uint16_t>(b.Width));
        comment->SetHeightPx(static_cast<std::uint16_t>(b.Height));
        // Runs of text objects are 8 bytes long, and here those in the default font are written
        // out as well.
        comment->SetRichFormat(RunsToDescriptor(c.RichFormat, 8, c.Text.size(), true, Wb.FontTable()));
      }
    }
  }

  void writeNotes() {
    auto sheetName = [this](int i) {
      // A sheet number without a sheet, as a damaged file can have, is shown as its 1-based
      // number.
      return i < Wb.Sheets().Count() ? WideToUtf8(Wb.Sheets().Item(i).Name()) : std::to_string(i + 1);
    };
    for (const auto& [sheet, s] : WideColumns)
      File.FReadNotes.push_back("Sheet \"" + sheetName(sheet) + "\": " + std::to_string(s.Count) +
                                " cell(s) beyond column 256 skipped (first at row " + std::to_string(s.FirstRow + 1) +
                                ", column " + std::to_string(s.FirstColumn + 1) + ")");
    for (const auto& [sheet, s] : LargeMerges)
      File.FReadNotes.push_back("Sheet \"" + sheetName(sheet) + "\": " + std::to_string(s.Count) +
                                " merged area(s) out of range or too large skipped (first at row " +
                                std::to_string(s.FirstRow + 1) + ", column " + std::to_string(s.FirstColumn + 1) +
                                ")");
    if (UnknownPictures > 0)
      File.FReadNotes.push_back(std::to_string(UnknownPictures) + " picture(s) of an unknown format skipped");
    if (DroppedFormulas > 0)
      File.FReadNotes.push_back(std::to_string(DroppedFormulas) +
                                " formula(s) could not be read; their cells keep the stored values");
  }

  // ---- the whole read ----

  void Read(TCFile& cfile) {
    TCFileStream* ws = cfile.Root()->FindStream(kWorkbookStream);
    if (!ws)
      throw EXLSError::CreateFmt(EXLS_STREAMNOTFOUND, {kWorkbookStream});
    Wb.SetProcessingState(psReading);
    Stream = std::make_unique<TBIFFStream>(ws);
    Stream->Reset();
    // Grows with the file: a stream of 1,048,576 bytes allows 16,777,216 + 67,108,864 = 83,886,080
    // characters.
    TextBudget = (16LL << 20) + 64LL * Stream->Size();
    // Picks up the formats the model already has, so that a file without XF records can still
    // refer to them.
    xfTablesChanged();
    try {
      Run();
    } catch (...) {
      // The notes collected so far are still written, and the error goes on to the caller.
      writeNotes();
      Stream.reset();
      throw;
    }
    Stream.reset();
    Wb.SetProcessingState(psDataFromFile);
    // Names and formulas are resolved before ClearLocalDocumentData, since the names come from the
    // local document and the parser works on the link table. The notes come last because resolving
    // formulas and placing drawings add to their counts.
    resolveNames();
    resolveFormulas();
    Wb.XFTable().UpdateDefaultIndex();
    Wb.LinkTable().ClearLocalDocumentData();
    if (Options.ReadDrawings)
      placeDrawings();
    writeNotes();
  }
};

TXLSReader::TXLSReader(TXLSFile& file) : FXLSFile(file), d(std::make_unique<Impl>(*this, file)) {}
// Defaulted here and not in the class, because deleting Impl needs its complete type.
TXLSReader::~TXLSReader() = default;

namespace {
void startRead(TXLSFile& file) {
  // Runs before the compound file is opened, so a file that fails to open leaves an empty
  // workbook, not the old content. The palette is reset for files without a PALETTE record.
  file.Clear();
  file.Workbook().Palette().SetDefault();
}
} // namespace

void TXLSReader::ReadFromFile(const std::string& fileName, const WideString& password,
                              const TReaderOptions& options) {
  d->Options = options;
  d->Password = password;
  startRead(FXLSFile);
  TCFile cfile(cfCreateFromFile, fileName);
  d->Read(cfile);
}

void TXLSReader::ReadFromStream(std::istream* stream, const WideString& password, const TReaderOptions& options) {
  // A null stream leaves the workbook as it was, since nothing has been cleared yet.
  if (!stream)
    return;
  d->Options = options;
  d->Password = password;
  startRead(FXLSFile);
  std::unique_ptr<TCFile> cfile = TCFile::CreateFromStream(*stream);
  d->Read(*cfile);
}

int TXLSReader::GetFileVersion(const std::string& fileName) {
  // Gives 8 when the file has a Workbook stream and 0 otherwise; a file that cannot be opened also
  // gives 0, not an exception.
  try {
    TCFile cfile(cfCreateFromFile, fileName);
    return cfile.Root()->FindStream(kWorkbookStream) ? 8 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int TXLSReader::GetFileProtectionMethod(const std::string& fileName) {
  // Returns 0 when no password has to be asked for (no encryption record found, or the default
  // password fits), 10 when one is needed, and -1 for an encryption that filePass would refuse.
  // Unlike GetFileVersion, it throws when the stream is missing.
  TCFile cfile(cfCreateFromFile, fileName);
  TCFileStream* ws = cfile.Root()->FindStream(kWorkbookStream);
  if (!ws)
    throw EXLSError::CreateFmt(EXLS_STREAMNOTFOUND, {kWorkbookStream});
  TBIFFStream stream(ws);
  stream.Reset();
  // Only the first five records are looked at; a FILEPASS later than that is not noticed, and the
  // result is 0.
  for (int i = 0; i < 5 && stream.ReadBIFFRecord(); ++i) {
    TBIFFRecord& r = stream.BIFFRecord();
    if (r.RecNum != rFILEPASS)
      continue;
    TPayload p(r);
    TFilePassData data;
    if (ReadFilePass(p, data) != TFilePassKind::RC4)
      return -1;
    TXLSDigest digest{};
    return XLSCheckFilePassword(XLSDefaultFilePassword, data, digest) ? 0 : 10;
  }
  return 0;
}

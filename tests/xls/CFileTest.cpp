/*
 * Checks that TCFile reads and writes compound documents correctly, and how it treats names, open
 * files and bad input. Documents come from four sources: built in memory, saved by other programs,
 * unpacked from an archive, and laid out byte by byte. Listing reduces a storage tree to a map
 * from path to size and MD5, and OlefileListing makes the same map with Python's olefile, so a
 * round trip or a second reader is checked by comparing two maps. Tests that only make sense with
 * olefile are skipped without it; others just leave that comparison out.
 */
#include "XlsTestUtil.h"

#include "xls/CFile.h"
#include "xls/XLSProtect.h"

#include <cstring>
#include <map>
#include <sstream>

namespace {

using xlstest::TempDir;

class CFileTest : public xlstest::ContextTest {};

// The values repeat every 251 bytes, which divides none of the sector sizes, so swapped or
// misplaced sectors show up. With seed 1, byte 0 is 1 while byte 512, the start of the next
// sector, is 71.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
  return v;
}

void PutStream(TCFileStorage* st, const std::string& name, const std::vector<std::uint8_t>& data) {
  TCFileStream* s = st->AddNewStream(name);
  // An empty vector may hand over a null pointer, and a refusal of that write is accepted. A
  // failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(s->WriteBytes(data.data(), static_cast<std::uint32_t>(data.size())) || data.empty());
}

std::string Md5Hex(const std::vector<std::uint8_t>& data) {
  const auto d = TMD5::Digest(data.data(), data.size());
  static const char* h = "0123456789abcdef";
  std::string s;
  for (auto b : d) {
    s += h[b >> 4];
    s += h[b & 15];
  }
  return s;
}

// "path size md5" for every stream, paths joined with "/".
void Listing(const TCFileStorage* st, const std::string& prefix, std::map<std::string, std::string>& out) {
  // Count covers direct children only, so nested storages are reached by recursion. They get no
  // entry of their own: a stream in MBD0001 appears as "MBD0001/Ole", and a storage without
  // streams leaves no trace in the map.
  for (int i = 0; i < st->Count(); ++i) {
    TCFileItem* it = st->GetItem(i);
    const std::string path = prefix + it->Name();
    if (it->IsStorage()) {
      Listing(static_cast<TCFileStorage*>(it), path + "/", out);
    } else {
      const auto& d = static_cast<TCFileStream*>(it)->Data();
      out[path] = std::to_string(d.size()) + " " + Md5Hex(d);
    }
  }
}

// The same listing as python3-olefile sees it, in its strictest mode.
bool OlefileListing(const std::string& file, std::map<std::string, std::string>& out) {
  // Prints a tab between the path and "size md5", the value format Listing uses, so that the two
  // maps can be compared as they are.
  const std::string script =
      "import hashlib, olefile, sys\n"
      "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_UNSURE)\n"
      "for e in o.listdir(streams=True, storages=False):\n"
      "    d = o.openstream(e).read()\n"
      "    print('/'.join(e) + '\\t' + str(len(d)) + ' ' + hashlib.md5(d).hexdigest())\n";
  int status = 0;
  const std::string text = xlstest::RunCommand("/usr/bin/python3 -c \"" + std::string([&] {
    std::string s;
    // Escapes the four characters that the shell still interprets inside double quotes. The Python
    // '\t' travels as '\\t' and is turned back by the shell; the line ends of the script pass
    // unchanged.
    for (char c : script) {
      if (c == '"' || c == '\\' || c == '$' || c == '`')
        s += '\\';
      s += c;
    }
    return s;
  }()) + "\" '" + file + "' 2>&1", status);
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded and false
  // lets the caller stop. Error output is part of text, so olefile's reason is printed with it.
  if (status != 0) {
    ADD_FAILURE() << "olefile refused " << file << ":\n" << text;
    return false;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A line without a tab is not part of the listing, for example a warning, and is passed over.
    const auto tab = line.find('\t');
    if (tab != std::string::npos)
      out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return true;
}

// The sizes lie on both sides of the 4096-byte cut-off: 5000 and 4096 go to regular sectors, 300
// and 20 to the mini stream, and the empty stream needs no sector at all.
std::unique_ptr<TCFile> BuildSample() {
  auto f = std::make_unique<TCFile>(cfCreateNewInMemory, "");
  TCFileStorage* root = f->Root();
  PutStream(root, "Workbook", Pattern(5000, 1));  // regular sectors
  PutStream(root, "\x05SummaryInformation", Pattern(300, 2)); // mini stream
  PutStream(root, "Empty", {});
  TCFileStorage* sub = root->AddNewStorage("MBD0001");
  PutStream(sub, "Ole", Pattern(20, 3));
  PutStream(sub, "Contents", Pattern(4096, 4)); // exactly the cut-off: regular sectors
  return f;
}

TEST_F(CFileTest, MemoryDocumentRoundTrip) {
  auto f = BuildSample();
  std::stringstream bytes;
  f->SaveLockBytesToStream(bytes);
  // The output must consist of whole 512-byte sectors, the header included.
  ASSERT_EQ(bytes.str().size() % 512, 0u);

  bytes.seekg(0);
  TCFile g(bytes);
  std::map<std::string, std::string> a, b;
  Listing(f->Root(), "", a);
  Listing(g.Root(), "", b);
  EXPECT_EQ(a, b);
  // Three streams in the root and two in MBD0001. Without this number two empty maps would also
  // count as equal.
  EXPECT_EQ(b.size(), 5u);
  // Saved again from the loaded copy: the same storages and streams.
  std::stringstream again;
  g.SaveLockBytesToStream(again);
  again.seekg(0);
  TCFile h(again);
  std::map<std::string, std::string> c;
  Listing(h.Root(), "", c);
  EXPECT_EQ(a, c);
  // Storages are found whatever the case of the name.
  ASSERT_NE(h.Root()->FindStorage("mbd0001"), nullptr);
  EXPECT_EQ(h.Root()->FindStorage("mbd0001")->Count(), 2);
}

TEST_F(CFileTest, OurDocumentsOpenInOlefileStrict) {
  if (!xlstest::HavePython("olefile"))
    GTEST_SKIP() << "python3-olefile missing";
  TempDir dir;
  {
    auto f = BuildSample();
    std::stringstream bytes;
    f->SaveLockBytesToStream(bytes);
    const std::string str = bytes.str();
    xlstest::WriteFileBytes(dir.File("sample.cfb"), std::vector<std::uint8_t>(str.begin(), str.end()));
    std::map<std::string, std::string> ours, theirs;
    Listing(f->Root(), "", ours);
    ASSERT_TRUE(OlefileListing(dir.File("sample.cfb"), theirs));
    EXPECT_EQ(ours, theirs);
  }
  {
    // Past 109 FAT sectors (more than 7.1 MB): the writer needs a DIFAT sector.
    TCFile f(cfCreateNew, dir.File("big.xls"));
    // 109 FAT sectors of 128 entries cover 109 * 128 * 512 = 7143424 bytes. This stream alone
    // takes 15235 sectors, which need at least 120 FAT sectors, more than the header can list.
    PutStream(f.Root(), "Workbook", Pattern(7800000, 5));
    PutStream(f.Root(), "small", Pattern(100, 6));
    // Puts the document on disk while f is still open, because olefile reads the file in the lines
    // below.
    f.Root()->Commit();
    std::map<std::string, std::string> ours, theirs;
    Listing(f.Root(), "", ours);
    ASSERT_TRUE(OlefileListing(dir.File("big.xls"), theirs));
    EXPECT_EQ(ours, theirs);
  }
  const auto bytes = xlstest::ReadFileBytes(dir.File("big.xls"));
  // The low half of the header's DIFAT sector count. It shows that the test really reached the
  // case it is meant for; a smaller stream would pass everything else without it.
  const std::uint32_t difatSectors = bytes[72] | (bytes[73] << 8);
  EXPECT_GE(difatSectors, 1u);
  auto g = TCFile::CreateFromBytes(bytes.data(), bytes.size());
  ASSERT_NE(g->Root()->FindStream("Workbook"), nullptr);
  EXPECT_EQ(g->Root()->FindStream("Workbook")->Data(), Pattern(7800000, 5));
}

TEST_F(CFileTest, IndependentWritersOpenInOurs) {
  // Stream listings of the fixtures, as olefile reports them, must match ours.
  const bool peer = xlstest::HavePython("olefile");
  for (const char* name : {"lo_small.xls", "lo_encrypted.xls", "xlwt_small.xls"}) {
    TCFile f(cfCreateFromFile, xlstest::Fixture(name));
    std::map<std::string, std::string> ours;
    Listing(f.Root(), "", ours);
    // The search ignores case, while Name keeps the spelling stored in the file.
    TCFileStream* wb = f.Root()->FindStream("WORKBOOK");
    ASSERT_NE(wb, nullptr) << name;
    EXPECT_EQ(wb->Name(), "Workbook");
    // Each workbook stream must begin with the number of a BOF record. Listing has already fetched
    // the data by now, and the reading position is still at the start.
    std::uint16_t bof = 0;
    ASSERT_TRUE(wb->ReadWord(bof));
    EXPECT_EQ(bof, 0x0809);
    if (peer) {
      std::map<std::string, std::string> theirs;
      ASSERT_TRUE(OlefileListing(xlstest::Fixture(name), theirs));
      EXPECT_EQ(ours, theirs) << name;
    }
  }
  // LibreOffice keeps the workbook of a small sheet in the mini stream.
  TCFile lo(cfCreateFromFile, xlstest::Fixture("lo_small.xls"));
  EXPECT_LT(lo.Root()->FindStream("Workbook")->Size(), 4096u);
  EXPECT_EQ(lo.Root()->Count(), 5);
}

TEST_F(CFileTest, DocumentPastTheHeaderDifat) {
  TempDir dir;
  int status = 0;
  xlstest::RunCommand("gzip -dc '" + xlstest::Fixture("gsf_difat.cfb.gz") + "' > '" + dir.File("big.cfb") + "'",
                      status);
  ASSERT_EQ(status, 0);
  TCFile f(cfCreateFromFile, dir.File("big.cfb"));
  const auto bytes = xlstest::ReadFileBytes(dir.File("big.cfb"));
  // Bytes 44 and 45 are the low half of the FAT sector count. If the fixture were ever replaced by
  // a smaller one, this would stop the test instead of letting it pass for nothing.
  ASSERT_GT(bytes[44] | (bytes[45] << 8), 109); // FAT sectors beyond the header's DIFAT
  TCFileStream* big = f.Root()->FindStream("big.bin");
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(big->Size(), 8000000u);
  const auto& d = big->Data();
  // Nine probes, from 0 to 7999864, spread over the stream in place of a full comparison. The last
  // byte is checked separately because the step does not land on it.
  for (std::size_t i = 0; i < d.size(); i += 999983)
    ASSERT_EQ(d[i], (i * 7) % 251) << i;
  EXPECT_EQ(d.back(), (7999999ull * 7) % 251);
  TCFileStream* small = f.Root()->FindStream("small.txt");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(std::string(small->Data().begin(), small->Data().end()), "mini stream text");
}

// A version 4 document (4096-byte sectors), laid out by hand.
std::vector<std::uint8_t> HandMadeV4() {
  const std::size_t S = 4096;
  std::vector<std::uint8_t> f(S * 6, 0); // header + 5 sectors
  auto p16 = [&](std::size_t o, std::uint16_t v) { f[o] = v & 0xFF; f[o + 1] = v >> 8; };
  auto p32 = [&](std::size_t o, std::uint32_t v) { for (int i = 0; i < 4; ++i) f[o + i] = (v >> (8 * i)) & 0xFF; };
  const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(f.data(), sig, 8);
  // Among these are major version 4 and the sizes as powers of two: 1 << 12 = 4096 for a sector
  // and 1 << 6 = 64 for a mini sector. They must agree with S and with the mini FAT below.
  p16(24, 0x3E); p16(26, 4); p16(28, 0xFFFE); p16(30, 12); p16(32, 6);
  p32(40, 1);   // directory sectors
  p32(44, 1);   // FAT sectors
  p32(48, 1);   // first directory sector
  p32(56, 4096);
  p32(60, 2); p32(64, 1);               // mini FAT
  p32(68, 0xFFFFFFFE); p32(72, 0);      // no DIFAT sectors
  // The first DIFAT slot names sector 0 as the only FAT sector; the other 108 slots are marked
  // free.
  p32(76, 0);
  for (int i = 1; i < 109; ++i) p32(76 + 4 * i, 0xFFFFFFFF);
  // The header fills a whole sector in this version, so sector 0 starts at 4096 and sector 1 at
  // 8192.
  auto sec = [&](std::uint32_t s) { return S * (s + 1); };
  // FAT: 0 FAT, 1 dir, 2 mini FAT, 3 mini stream, 4 big stream (one sector).
  for (std::size_t i = 0; i < S / 4; ++i) p32(sec(0) + 4 * i, 0xFFFFFFFF);
  // The FAT sector carries its own marker. The four entries after it are end-of-chain marks, as
  // each of those chains is one sector long.
  p32(sec(0) + 0, 0xFFFFFFFD);
  p32(sec(0) + 4, 0xFFFFFFFE);
  p32(sec(0) + 8, 0xFFFFFFFE);
  p32(sec(0) + 12, 0xFFFFFFFE);
  p32(sec(0) + 16, 0xFFFFFFFE);
  // Mini FAT: mini sectors 0 and 1 chained.
  for (std::size_t i = 0; i < S / 4; ++i) p32(sec(2) + 4 * i, 0xFFFFFFFF);
  // Tiny has 100 bytes, which take one full mini sector of 64 and 36 bytes of the next, hence a
  // chain of two.
  p32(sec(2) + 0, 1);
  p32(sec(2) + 4, 0xFFFFFFFE);
  for (int i = 0; i < 100; ++i) f[sec(3) + i] = static_cast<std::uint8_t>('a' + i % 26);
  for (std::size_t i = 0; i < 4096; ++i) f[sec(4) + i] = static_cast<std::uint8_t>(i % 253);
  auto entry = [&](int id, const std::u16string& name, int type, std::uint32_t left, std::uint32_t right,
                   std::uint32_t child, std::uint32_t start, std::uint32_t size) {
    const std::size_t o = sec(1) + 128 * static_cast<std::size_t>(id);
    for (std::size_t i = 0; i < name.size(); ++i) p16(o + 2 * i, name[i]);
    // The length is in bytes and includes the closing zero: "Workbook" gives (8 + 1) * 2 = 18.
    p16(o + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
    f[o + 66] = static_cast<std::uint8_t>(type);
    f[o + 67] = 1;
    p32(o + 68, left); p32(o + 72, right); p32(o + 76, child);
    p32(o + 116, start); p32(o + 120, size);
  };
  // 4096 / 128 = 32 entries fill the directory sector. This has to run before the calls of entry,
  // because it writes the links of all 32 and would wipe those already set.
  for (int id = 0; id < 32; ++id) { // unused entries
    const std::size_t o = sec(1) + 128 * static_cast<std::size_t>(id);
    p32(o + 68, 0xFFFFFFFF); p32(o + 72, 0xFFFFFFFF); p32(o + 76, 0xFFFFFFFF);
  }
  // The root's start and size describe the mini stream: sector 3, two mini sectors of 64 bytes.
  // Its child is entry 1, and Tiny hangs to the left of Workbook because shorter names sort first.
  entry(0, u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 1, 3, 128);
  // 4096 bytes is not below the cut-off, so the start is a regular sector; for Tiny the start
  // counts mini sectors.
  entry(1, u"Workbook", 2, 2, 0xFFFFFFFF, 0xFFFFFFFF, 4, 4096);
  entry(2, u"Tiny", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 100);
  return f;
}

TEST_F(CFileTest, ReadsVersion4) {
  const auto bytes = HandMadeV4();
  auto f = TCFile::CreateFromBytes(bytes.data(), bytes.size());
  ASSERT_EQ(f->Root()->Count(), 2);
  EXPECT_EQ(f->Root()->GetItem(0)->Name(), "Tiny"); // directory (name) order
  const auto& tiny = f->Root()->FindStream("tiny")->Data();
  ASSERT_EQ(tiny.size(), 100u);
  // The letters repeat after 26, so index 27 holds the second one.
  EXPECT_EQ(tiny[27], 'b');
  const auto& wb = f->Root()->FindStream("Workbook")->Data();
  ASSERT_EQ(wb.size(), 4096u);
  EXPECT_EQ(wb[300], 300 % 253);
  if (xlstest::HavePython("olefile")) { // the hand-made file itself is sound
    TempDir dir;
    xlstest::WriteFileBytes(dir.File("v4.cfb"), bytes);
    std::map<std::string, std::string> ours, theirs;
    Listing(f->Root(), "", ours);
    ASSERT_TRUE(OlefileListing(dir.File("v4.cfb"), theirs));
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(CFileTest, FileLifecycleAndErrors) {
  TempDir dir;
  const std::string path = dir.File("out.xls");
  xlstest::WriteFileBytes(path, std::vector<std::uint8_t>(100000, 'x')); // replaced, not appended to
  {
    // The inner scope matters: the file is written and given up when f is destroyed at its end,
    // and the lines after it open the same path again.
    TCFile f(cfCreateNew, path);
    PutStream(f.Root(), "Workbook", Pattern(10, 1));
    try {
      // Stream names that differ only in case are duplicates and are refused. Storages behave
      // differently, as StorageRulesAndStreamAccess shows.
      f.Root()->AddNewStream("WORKBOOK");
      ADD_FAILURE() << "duplicate stream accepted";
    } catch (const ECFileError& e) {
      EXPECT_EQ(e.ErrorCode(), ECFILE_CREATE_STREAM);
      EXPECT_STREQ(e.what(), "Can not create a stream");
    }
    // A second document on a file that is open fails, for reading and writing.
    try {
      TCFile g(cfCreateFromFile, path);
      ADD_FAILURE() << "opened a locked file";
    } catch (const ECFileError& e) {
      EXPECT_EQ(e.ErrorCode(), ECFILE_OPEN_DOCFILE);
      EXPECT_STREQ(e.what(), "Can not open a file (probably it is already opened or does not exist)");
    }
    EXPECT_THROW(TCFile(cfCreateNew, path), ECFileError);
  } // written out when freed
  // Any remainder of the 100000 bytes written beforehand would make the file at least that long.
  EXPECT_LT(xlstest::ReadFileBytes(path).size(), 100000u);
  TCFile f(cfCreateFromFile, path);
  TCFile reader2(cfCreateFromFile, path); // readers share the file
  EXPECT_THROW(TCFile(cfCreateNew, path), ECFileError); // but keep writers out
  EXPECT_EQ(f.Root()->FindStream("workbook")->Data(), Pattern(10, 1));
  // A document opened for reading takes no new items and no writes.
  EXPECT_THROW(f.Root()->AddNewStream("More"), ECFileError);
  // Adding an item to a document opened for reading throws, but a write only reports 0 bytes
  // written.
  EXPECT_EQ(f.Root()->FindStream("workbook")->Write("ab", 2), 0u);

  try {
    TCFile missing(cfCreateFromFile, dir.File("missing.xls"));
    ADD_FAILURE();
  } catch (const ECFileError& e) {
    EXPECT_EQ(e.ErrorCode(), ECFILE_OPEN_DOCFILE);
  }
  // Input without a valid header is reported as ECFILE_CREATE_DOCFILE when it comes from a stream,
  // whereas a path that cannot be opened gives ECFILE_OPEN_DOCFILE.
  std::istringstream junk(std::string(2048, 'j'));
  try {
    TCFile bad(junk);
    ADD_FAILURE();
  } catch (const ECFileError& e) {
    EXPECT_EQ(e.ErrorCode(), ECFILE_CREATE_DOCFILE);
    EXPECT_STREQ(e.what(), "Can not create a file");
  }
}

TEST_F(CFileTest, StorageRulesAndStreamAccess) {
  TCFile f(cfCreateNewInMemory, "");
  TCFileStorage* root = f.Root();
  EXPECT_THROW(root->AddNewStream(""), ECFileError);
  // A name may have at most 31 characters, as the 64-byte name field also holds the closing zero;
  // 32 is the first length refused.
  EXPECT_THROW(root->AddNewStream(std::string(32, 'n')), ECFileError);
  EXPECT_THROW(root->AddNewStorage("a/b"), ECFileError);
  TCFileStorage* s1 = root->AddNewStorage("Sub");
  s1->AddNewStream("x");
  TCFileStorage* s2 = root->AddNewStorage("SUB"); // replaces the first
  EXPECT_EQ(root->Count(), 1);
  EXPECT_EQ(root->FindStorage("sub"), s2);
  // The new storage starts empty, so the stream "x" of the replaced one is not carried over.
  EXPECT_EQ(s2->Count(), 0);

  TCFileStream* s = root->AddNewStream("Data");
  EXPECT_TRUE(s->WriteByte(1));
  EXPECT_TRUE(s->WriteWord(0x0302));
  EXPECT_TRUE(s->WriteDWord(0x07060504));
  // The refused write must not move the position or add bytes; the size after it is still 1 + 2 +
  // 4 = 7.
  EXPECT_FALSE(s->WriteBytes(nullptr, 3));
  EXPECT_EQ(s->Size(), 7u);
  // Values are stored low byte first, so the stream holds the bytes 1 to 7 in order and reading
  // from offset 1 gives back 0x0302 and 0x07060504.
  s->SetPosition(1);
  std::uint16_t w = 0;
  std::uint32_t d = 0;
  EXPECT_TRUE(s->ReadWord(w));
  EXPECT_TRUE(s->ReadDWord(d));
  EXPECT_EQ(w, 0x0302);
  EXPECT_EQ(d, 0x07060504u);
  EXPECT_FALSE(s->ReadWord(w));
  EXPECT_EQ(s->Seek(soEnd, -2), 5u);
  std::uint8_t buf[8];
  // Two bytes are left at position 5, so a request for 8 succeeds with a part. Only the next one,
  // with nothing left, fails.
  EXPECT_TRUE(s->ReadBytes(buf, 8)); // at least one byte
  EXPECT_FALSE(s->ReadBytes(buf, 8));
  EXPECT_EQ(s->Seek(soBeginning, -1), 7u); // refused: the position stays
  s->SetPosition(10);                      // past the end, as the platform streams allow
  // The byte lands at offset 10, and the gap at 7..9 is filled with zeros.
  EXPECT_TRUE(s->WriteByte(9));
  EXPECT_EQ(s->Size(), 11u);
  EXPECT_EQ(s->Data()[8], 0);
}

} // namespace

// A stream whose sectors lie in runs and out of order, ending in a part
// sector: the file read and the read from memory give the same bytes.
TEST_F(CFileTest, ScatteredStreamReadsAlikeFromFileAndMemory) {
  const std::size_t S = 4096;
  auto bytes = HandMadeV4();
  // The header and sectors 0 to 7 make nine units of S.
  bytes.resize(S * 9, 0); // sectors 5, 6 and 7 added
  auto p32 = [&](std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes[o + i] = (v >> (8 * i)) & 0xFF;
  };
  auto sec = [&](std::uint32_t s) { return S * (s + 1); };
  // 4 and 5 are neighbours, 7 skips ahead and 6 goes back. A reader that joins neighbouring
  // sectors into one read has to break the run in the right places.
  const std::uint32_t chain[] = {4, 5, 7, 6};
  // Links 4 to 5, 5 to 7 and 7 to 6, replacing the end mark that HandMadeV4 set for sector 4; the
  // line after the loop ends the chain at 6.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
    p32(sec(0) + 4 * chain[i], chain[i + 1]);
  p32(sec(0) + 4 * 6, 0xFFFFFFFE);
  // The sector number is part of the value, so the sectors begin with 153, 3, 104 and 205 and a
  // wrong order cannot go unnoticed.
  for (std::uint32_t s = 4; s <= 7; ++s)
    for (std::size_t i = 0; i < S; ++i)
      bytes[sec(s) + i] = static_cast<std::uint8_t>((i * 13 + s * 101) % 251);
  // 16284 bytes, so only 3996 of the last sector belong to the stream. The size is stored in
  // directory entry 1, at byte 120 of its 128.
  const std::uint32_t size = 4 * S - 100;
  p32(sec(1) + 128 + 120, size);
  std::vector<std::uint8_t> expected;
  for (std::uint32_t s : chain)
    expected.insert(expected.end(), bytes.begin() + sec(s), bytes.begin() + sec(s) + S);
  expected.resize(size);

  TempDir dir;
  xlstest::WriteFileBytes(dir.File("scattered.cfb"), bytes);
  TCFile fromFile(cfCreateFromFile, dir.File("scattered.cfb"));
  auto fromMemory = TCFile::CreateFromBytes(bytes.data(), bytes.size());
  for (TCFile* f : {&fromFile, fromMemory.get()}) {
    TCFileStream* wb = f->Root()->FindStream("Workbook");
    ASSERT_NE(wb, nullptr);
    EXPECT_EQ(wb->Data(), expected);
    // The mini stream was not touched and must still be found next to the longer chain.
    ASSERT_NE(f->Root()->FindStream("Tiny"), nullptr);
    EXPECT_EQ(f->Root()->FindStream("Tiny")->Data().size(), 100u);
  }
}

/*
 * Checks how TBiffOut cuts long payloads into records and how TSSTBuilder lays out a shared string
 * table over them. Each test builds its bytes in memory, and records() splits the output back into
 * ids and payloads for the expectations to look at. The cutting rules differ by content: plain
 * bytes go on anywhere, characters go on after a repeated flags byte and are never halved, and
 * formatting runs go on with no flags byte. The last test feeds random tables through readSST(),
 * which joins the pieces again by those same rules.
 */
#include "XlsTestUtil.h"

#include "xls/XLSWriterRecords.h"

#include <random>
#include <string>
#include <vector>

using namespace zxls::writer;

namespace {

struct Rec {
  std::uint16_t Id;
  std::string Data;
};

// Walks the stream by its 4-byte headers, a little-endian id and size, and steps by 4 + size. The
// bytes 14 00 03 00 would mean record 0x0014 with 3 bytes of payload.
std::vector<Rec> records(const TByteBuffer& d) {
  std::vector<Rec> out;
  std::size_t pos = 0;
  while (pos + 4 <= d.size()) {
    const std::uint16_t id = d[pos] | (d[pos + 1] << 8);
    const std::size_t size = d[pos + 2] | (d[pos + 3] << 8);
    EXPECT_LE(pos + 4 + size, d.size());
    out.push_back({id, std::string(reinterpret_cast<const char*>(d.data()) + pos + 4, size)});
    pos += 4 + size;
  }
  EXPECT_EQ(pos, d.size());
  return out;
}

// The bytes go 3, 10, 17 and so on, and repeat after 256 steps. A full record of 8,224 bytes is no
// multiple of 256, so swapped or repeated pieces would not match the original.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

} // namespace

TEST(WriterRecords, ShortPayloadIsOneRecord) {
  TBiffOut out;
  out.Record(0x0014, std::string(kMaxRecordData, 'x'));
  const auto recs = records(out.Data());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Id, 0x0014);
  EXPECT_EQ(recs[0].Data.size(), kMaxRecordData);
}

TEST(WriterRecords, LongBinaryPayloadGoesOnInContinueRecords) {
  // 70,000 bytes: more than a 16-bit size could say.
  const std::string payload = pattern(70000);
  TBiffOut out;
  out.Record(0x00EB, payload);
  const auto recs = records(out.Data());
  // Eight full records hold 65,792 bytes and the ninth the other 4,208.
  ASSERT_EQ(recs.size(), 9u);
  std::string joined;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].Id, i == 0 ? 0x00EB : kRecContinue);
    EXPECT_LE(recs[i].Data.size(), kMaxRecordData);
    joined += recs[i].Data;
  }
  EXPECT_EQ(joined, payload);
}

TEST(WriterRecords, ContinueInsideAStringRepeatsItsFlagsByteAndKeepsCharactersWhole) {
  // 7 header bytes, then 10,001 UTF-16 characters: the first cut would fall
  // in the middle of a character.
  std::string payload = pattern(7);
  const std::size_t start = payload.size();
  payload += pattern(20002);
  // The region covers bytes 7 to 20,009, the characters only, so a cut there is told apart from
  // one in the header.
  const TStringRegion region{start, payload.size(), true};
  TBiffOut out;
  out.Record(0x0014, payload, {&region, 1});
  const auto recs = records(out.Data());
  ASSERT_EQ(recs.size(), 3u);
  std::string joined = recs[0].Data;
  for (std::size_t i = 1; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].Id, kRecContinue);
    ASSERT_FALSE(recs[i].Data.empty());
    EXPECT_EQ(recs[i].Data[0], '\x01');
    joined += recs[i].Data.substr(1);
  }
  EXPECT_EQ(joined, payload);
  // The first record has room for 8,217 bytes of characters, an odd number, so it takes 8,216. The
  // second loses a byte to the flags and takes 8,222 of 8,223.
  EXPECT_EQ((recs[0].Data.size() - start) % 2, 0u);
  EXPECT_EQ((recs[1].Data.size() - 1) % 2, 0u);
}

namespace {

std::string entry(const std::u16string& text, const std::string& runs = {}) {
  std::string e;
  SerializeSSTString(e, text.data(), text.size(), true, runs);
  return e;
}

std::uint32_t add(TSSTBuilder& sst, const std::string& e) {
  return sst.Add(reinterpret_cast<const std::uint8_t*>(e.data()), e.size());
}

} // namespace

TEST(WriterSST, EqualBytesShareAnEntryAndRunsMakeANewOne) {
  TSSTBuilder sst;
  // The length is given because the runs hold zero bytes, at which a plain C string would end.
  const std::string runs("\x00\x00\x01\x00\x02\x00\x00\x00", 8);
  EXPECT_EQ(add(sst, entry(u"Эфир")), 0u);
  EXPECT_EQ(add(sst, entry(u"Реклама")), 1u);
  EXPECT_EQ(add(sst, entry(u"Эфир")), 0u);
  EXPECT_EQ(add(sst, entry(u"Эфир", runs)), 2u);
  // The letter and the count of я differ as a pair for each i, so all 5,000 texts are new: i = 65
  // gives the second letter and one я.
  for (int i = 0; i < 5000; ++i) // through several table growths
    add(sst, entry(u"строка " + std::u16string(1, static_cast<char16_t>(0x400 + i % 64)) +
                   std::u16string(static_cast<std::size_t>(i / 64), u'я')));
  EXPECT_EQ(sst.Count(), 3u + 5000u);
  EXPECT_EQ(add(sst, entry(u"Реклама")), 1u);
}

TEST(WriterSST, ContinuedCharactersGetTheFlagsByteAndRunsNeverDo) {
  // Entry 1 fills the SST record so that entry 2's characters end 6 bytes
  // before its end: one run fits, the second goes to the CONTINUE with no
  // flags byte. Entry 3 is long and crosses the next boundary in its
  // characters.
  TSSTBuilder sst;
  const std::u16string first(4100, u'ж');
  const std::u16string second(u"ab");
  const std::string runs("\x00\x00\x05\x00\x01\x00\x00\x00", 8);
  const std::u16string third(6000, u'ы');
  add(sst, entry(first));
  add(sst, entry(second, runs));
  add(sst, entry(third));
  TBiffOut out;
  sst.Write(out);
  const auto recs = records(out.Data());
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].Id, 0x00FC);
  // 8 + (3 + 8200) + (5 + 4) + first run.
  EXPECT_EQ(recs[0].Data.size(), 8u + 8203u + 9u + 4u);
  EXPECT_EQ(recs[1].Id, kRecContinue);
  EXPECT_EQ(recs[1].Data.substr(0, 4), runs.substr(4));
  // Entry 3's header and its characters follow; the next record starts with 0x01.
  EXPECT_EQ(recs[1].Data.size(), kMaxRecordData - 1); // an odd byte left: no character cut
  EXPECT_EQ(recs[2].Data[0], '\x01');
  // Taken off are the run (4) and the header (3) in the second record and the flags byte in the
  // third: 8,216 + 3,784 = 12,000 bytes.
  const std::size_t thirdChars = (recs[1].Data.size() - 4 - 3) + (recs[2].Data.size() - 1);
  EXPECT_EQ(thirdChars, third.size() * 2);
}

TEST(WriterSST, AHeaderIsNeverSplitFromItsFirstCharacter) {
  TSSTBuilder sst;
  // 8 + 3 + 8210 leaves 3 bytes: not enough for a 3-byte header and one
  // 16-bit character.
  add(sst, entry(std::u16string(4105, u'ц')));
  add(sst, entry(u"й"));
  TBiffOut out;
  sst.Write(out);
  const auto recs = records(out.Data());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].Data.size(), 8u + 3u + 8210u);
  EXPECT_EQ(recs[1].Data, entry(u"й"));
}

namespace {

// Reads an SST and its CONTINUE records back the way independent readers do:
// a string's header in one piece, a flags byte at the start of a record that
// goes on inside characters, runs taken whole, with no flags byte.
std::vector<std::string> readSST(const std::vector<Rec>& recs) {
  std::vector<std::string> out;
  // The strings start after two 4-byte counts; the second of them, at offset 4, is the number of
  // entries.
  std::size_t r = 0, pos = 8;
  const std::string* d = &recs[0].Data;
  auto next = [&] {
    ++r;
    EXPECT_LT(r, recs.size());
    EXPECT_EQ(recs[r].Id, kRecContinue);
    d = &recs[r].Data;
    pos = 0;
  };
  const std::uint32_t count = static_cast<std::uint8_t>((*d)[4]) | (static_cast<std::uint8_t>((*d)[5]) << 8);
  for (std::uint32_t i = 0; i < count; ++i) {
    // An entry that ended flush with its record leaves the next header at the start of the
    // CONTINUE, with no flags byte before it.
    if (pos == d->size())
      next();
    EXPECT_LE(pos + 3, d->size());
    const std::size_t chars = static_cast<std::uint8_t>((*d)[pos]) | (static_cast<std::uint8_t>((*d)[pos + 1]) << 8);
    std::uint8_t flags = static_cast<std::uint8_t>((*d)[pos + 2]);
    std::string e = d->substr(pos, (flags & 8) ? 5 : 3);
    std::size_t runs = (flags & 8) ? (static_cast<std::uint8_t>((*d)[pos + 3]) | (static_cast<std::uint8_t>((*d)[pos + 4]) << 8)) : 0;
    pos += e.size();
    std::size_t got = 0;
    while (got < chars) {
      const std::size_t width = (flags & 1) ? 2 : 1;
      // Whole characters only: with 7 bytes left and 16-bit text, 3 characters are taken, and the
      // odd byte fails the check below.
      const std::size_t n = std::min(chars - got, (d->size() - pos) / width);
      if (n == 0) {
        EXPECT_EQ(pos, d->size()) << "a character cut in two";
        next();
        flags = static_cast<std::uint8_t>((*d)[0]);
        EXPECT_EQ(flags & 1, static_cast<std::uint8_t>(e[2]) & 1);
        pos = 1;
        continue;
      }
      e += d->substr(pos, n * width);
      pos += n * width;
      got += n;
    }
    for (; runs > 0; --runs) {
      if (pos == d->size())
        next();
      e += d->substr(pos, 4);
      pos += 4;
    }
    out.push_back(e);
  }
  EXPECT_EQ(r + 1, recs.size());
  EXPECT_EQ(pos, d->size());
  return out;
}

} // namespace

TEST(WriterSST, RandomTablesReadBackEntryForEntry) {
  // mt19937 gives the same numbers on every platform, so a failing round can be repeated.
  std::mt19937 rng(20261217);
  for (int round = 0; round < 20; ++round) {
    TSSTBuilder sst;
    std::vector<std::string> entries;
    const int n = 1 + static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      const bool wide = rng() % 2;
      const std::size_t len = rng() % 8 == 0 ? rng() % 9000 : rng() % 40;
      std::string runs;
      for (std::size_t k = rng() % 4 == 0 ? 1 + rng() % 300 : 0; k > 0; --k)
        runs += std::string{static_cast<char>(rng()), static_cast<char>(rng()), static_cast<char>(rng()), static_cast<char>(rng())};
      std::string e;
      if (wide) {
        std::u16string text(len, u'\0');
        for (auto& ch : text)
          ch = static_cast<char16_t>(0x400 + rng() % 0x100);
        SerializeSSTString(e, text.data(), text.size(), true, runs);
      } else {
        std::string text(len, '\0');
        for (auto& ch : text)
          ch = static_cast<char>('a' + rng() % 26);
        SerializeSSTString(e, text.data(), text.size(), false, runs);
      }
      // A new entry gets the next index; a repeated one, such as a second empty text, gets an
      // earlier index and must not be listed twice.
      if (add(sst, e) == entries.size())
        entries.push_back(e);
    }
    TBiffOut out;
    sst.Write(out);
    const auto recs = records(out.Data());
    for (const Rec& r : recs)
      ASSERT_LE(r.Data.size(), kMaxRecordData);
    ASSERT_EQ(readSST(recs), entries) << "round " << round;
  }
}

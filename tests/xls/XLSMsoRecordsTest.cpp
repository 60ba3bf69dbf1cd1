/*
 * Exercises the reading and writing of nested drawing records, the extraction of stored pictures,
 * picture type detection and the conversion between cell offsets and pixels. Trees built in memory
 * go through WriteMSORecords and back through ParseMSORecords, and writing the parsed tree again
 * has to give the same bytes. Malformed input is assembled from bare headers or by cutting good
 * bytes, and has to fail with EXLS_INVALIDDRAWING. The tests share no mutable state, so they can
 * run in any order.
 */
#include "XlsTestUtil.h"

#include "xls/XLSError.h"
#include "xls/XLSMsoRecords.h"

#include <gtest/gtest.h>

using xlstest::codeOf;

namespace {

// Length stays 0 here because WriteMSORecords works it out from the body.
TMSORecord atom(std::uint8_t ver, std::uint16_t inst, std::uint16_t fbt, std::string body) {
  TMSORecord r;
  r.Header = {ver, inst, fbt, 0};
  r.Body = std::move(body);
  return r;
}

// Version 15 is what marks a record as a container, so its content goes in Children and Body stays
// empty.
TMSORecord container(std::uint16_t fbt, std::vector<TMSORecord> children) {
  TMSORecord r;
  r.Header = {15, 0, fbt, 0};
  r.Children = std::move(children);
  return r;
}

// A drawing with a group container holding one shape with an anchor.
std::vector<TMSORecord> sampleTree() {
  // The explicit size of 8 keeps the zero bytes, which would otherwise end the literal early.
  TMSORecord shape = container(0xF004, {atom(2, 75, 0xF00A, std::string("\x01\x04\x00\x00\x00\x0A\x00\x00", 8)),
                                        atom(0, 0, 0xF010, std::string(18, '\x07')),
                                        atom(0, 0, 0xF011, "")});
  // Written out, the tree takes 90 bytes: the shape is 8 + 16 + 26 + 8 = 58, its parent 66, the
  // 0xF008 atom 16, and the root adds 8.
  return {container(0xF002, {atom(0, 1, 0xF008, std::string(8, '\x02')), container(0xF003, {shape})})};
}

// Emits only the 8 header bytes, so a test can claim any length whatever follows. Values above
// 0x7FFFFFFF turn negative in the cast.
std::string header(std::uint16_t fbt, std::uint32_t len, std::uint8_t ver = 15) {
  std::string out;
  WriteMSOHeader(out, {ver, 0, fbt, static_cast<std::int32_t>(len)});
  return out;
}

}  // namespace

TEST(XLSMsoRecords, HeaderPacksVersionInstanceAndType) {
  std::string out;
  WriteMSOHeader(out, {2, 0x46A, 0xF01D, 0x1234});
  // Version fills the low 4 bits and instance the upper 12: 0x46A << 4 | 2 = 0x46A2, stored low
  // byte first as A2 46.
  ASSERT_EQ(out, std::string("\xA2\x46\x1D\xF0\x34\x12\x00\x00", 8));
  const TMSORecordHeader h = ReadMSOHeader(out, 0);
  EXPECT_EQ(h.Version, 2);
  EXPECT_EQ(h.Instance, 0x46A);
  EXPECT_EQ(h.FBT, 0xF01D);
  EXPECT_EQ(h.Length, 0x1234);
}

TEST(XLSMsoRecords, ContainerTreeRoundTrips) {
  const std::string bytes = WriteMSORecords(sampleTree());
  // Lengths are filled in from the children: whole drawing minus its header.
  EXPECT_EQ(ReadMSOHeader(bytes, 0).Length, static_cast<std::int32_t>(bytes.size() - 8));
  const auto parsed = ParseMSORecords(bytes);
  ASSERT_EQ(parsed.size(), 1u);
  const TMSORecord& dg = parsed[0];
  ASSERT_TRUE(dg.IsContainer());
  ASSERT_EQ(dg.Children.size(), 2u);
  EXPECT_EQ(dg.Children[0].Header.Instance, 1);
  EXPECT_EQ(dg.Children[0].Body, std::string(8, '\x02'));
  const TMSORecord& sp = dg.Children[1].Children.at(0);
  ASSERT_EQ(sp.Children.size(), 3u);
  EXPECT_EQ(sp.Children[0].Header.Instance, 75);
  EXPECT_EQ(sp.Children[1].Body, std::string(18, '\x07'));
  EXPECT_EQ(sp.Children[2].Body, "");
  EXPECT_EQ(WriteMSORecords(parsed), bytes);
}

TEST(XLSMsoRecords, NestingWithinTheLimitParsesAndDeeperIsRejected) {
  // Wraps one atom in the given number of containers, so the limit counts containers and the
  // innermost atom adds nothing to it.
  auto nested = [](int levels) {
    TMSORecord r = atom(0, 0, 0xF00A, "x");
    for (int i = 0; i < levels; ++i) r = container(0xF004, {r});
    return WriteMSORecords({r});
  };
  EXPECT_NO_THROW(ParseMSORecords(nested(MSO_MAX_DEPTH)));
  EXPECT_EQ(codeOf([&] { ParseMSORecords(nested(MSO_MAX_DEPTH + 1)); }), EXLS_INVALIDDRAWING);
  // Very deep input, each level a bare header: rejected without exhausting the stack.
  std::string deep;
  const int levels = 200000;
  // Each length covers exactly the headers still to come, from 1599992 down to 0, so depth is the
  // only thing wrong with this input.
  for (int i = 0; i < levels; ++i) deep += header(0xF003, static_cast<std::uint32_t>((levels - 1 - i) * 8));
  EXPECT_EQ(codeOf([&] { ParseMSORecords(deep); }), EXLS_INVALIDDRAWING);
}

TEST(XLSMsoRecords, HostileLengthsAreRejected) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string child = header(0xF00A, 2, 2) + "ab";
  // 0xFFFFFFF0 reads back as -16, which a plain end-of-data comparison would let through. In the
  // fourth case all the bytes are present, but the container holds 10 and its child needs 8 + 4,
  // so the child must be checked against its parent's end, not the buffer's.
  const std::vector<Case> cases = {
      {"atom past end", header(0xF00A, 100, 2) + "ab"},
      {"huge length", header(0xF00A, 0xFFFFFFF0u, 2)},
      {"negative length", header(0xF00A, 0x80000000u, 2)},
      {"child longer than its container", header(0xF004, 10) + header(0xF00A, 4, 2) + "abcd"},
      {"container past end", header(0xF004, 1000) + child},
      {"stray bytes after a record", child + "xyz"},
  };
  for (const Case& c : cases) EXPECT_EQ(codeOf([&] { ParseMSORecords(c.bytes); }), EXLS_INVALIDDRAWING) << c.name;
}

TEST(XLSMsoRecords, EveryTruncationIsRejectedCleanly) {
  const std::string bytes = WriteMSORecords(sampleTree());
  // The single root claims everything up to the last byte, so no shorter prefix can be valid.
  // Length 0 is left out because empty input parses to an empty list.
  for (std::size_t n = 1; n < bytes.size(); ++n)
    EXPECT_EQ(codeOf([&] { ParseMSORecords(bytes.substr(0, n)); }), EXLS_INVALIDDRAWING) << "length " << n;
  EXPECT_TRUE(ParseMSORecords("").empty());
  EXPECT_EQ(codeOf([&] { ReadMSOHeader(bytes, bytes.size() - 4); }), EXLS_INVALIDDRAWING);
}

TEST(XLSMsoRecords, ShortTailIsPaddingOnlyWhenAsked) {
  const std::string bytes = WriteMSORecords(sampleTree());
  // One to seven bytes cannot hold a header. When accepted as padding they are dropped, so
  // rewriting gives the unpadded bytes.
  for (std::size_t pad = 1; pad < 8; ++pad) {
    const std::string padded = bytes + std::string(pad, '\0');
    EXPECT_EQ(codeOf([&] { ParseMSORecords(padded); }), EXLS_INVALIDDRAWING) << pad;
    EXPECT_EQ(WriteMSORecords(ParseMSORecords(padded, MSO_MAX_DEPTH, true)), bytes) << pad;
  }
  // A whole header's worth of trailing bytes is a record and must be valid.
  EXPECT_EQ(codeOf([&] { ParseMSORecords(bytes + header(0xF00A, 50, 2), MSO_MAX_DEPTH, true); }),
            EXLS_INVALIDDRAWING);
  // A cut record is still an error, not padding.
  EXPECT_EQ(codeOf([&] { ParseMSORecords(bytes.substr(0, bytes.size() - 3), MSO_MAX_DEPTH, true); }),
            EXLS_INVALIDDRAWING);
}

namespace {
// A store entry body: 20 header bytes, size, 9 bytes, name length, 2 bytes, name, picture record.
std::string storeEntry(const std::string& blip, std::uint32_t claimed, const std::string& name = "") {
  // The fixed part is 36 bytes, so the picture record starts at 36 plus the name length. The
  // claimed size is written low byte first and need not match the real one.
  std::string b(20, '\0');
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((claimed >> (8 * i)) & 0xFF));
  b += std::string(9, '\0');
  b.push_back(static_cast<char>(name.size()));
  b += std::string(2, '\0') + name + blip;
  return b;
}
}  // namespace

TEST(XLSMsoRecords, StoredPictureIsTakenOutWithItsHeaderForm) {
  struct Case {
    std::uint16_t inst;
    std::size_t skip;
    std::string expectPrefix;
  };
  // Here skip is the number of picture header bytes to drop, and expectPrefix is what the reader
  // puts in front of the data, for example 14 bytes starting with "BM" for type 7.
  const std::vector<Case> cases = {
      {6, 25, ""},
      {5, 25, ""},
      {7, 25, std::string("BM\x4B", 3) + std::string(11, '\0')},
      {2, 8, std::string(8, '\xFF') + "\x02\xFF"},
      {0x33, 8, std::string(8, '\xFF') + "\x03\xFF"},
  };
  for (const Case& c : cases) {
    const std::string blip = std::string(c.skip, 'h') + "DATA";
    const TMSOStoredPicture p =
        ReadMSOStoredPicture(atom(2, c.inst, 0xF007, storeEntry(blip, static_cast<std::uint32_t>(blip.size()), "nm")));
    // Only the low 4 bits of the instance give the type: 0x33 yields 3.
    EXPECT_EQ(p.Type, c.inst & 0x0F);
    EXPECT_FALSE(p.IsEmpty);
    EXPECT_EQ(p.Data, c.expectPrefix + "DATA") << c.inst;
  }
  EXPECT_TRUE(ReadMSOStoredPicture(atom(2, 6, 0xF007, storeEntry("", 0))).IsEmpty);
}

TEST(XLSMsoRecords, StoredPictureSizesAreChecked) {
  const std::string blip = std::string(25, 'h') + "DATA";
  // The third entry stops one byte short of the 36-byte fixed part. The last claims no picture at
  // all, yet its name would end at 236 of 100 bytes, so the name is checked even when the size is
  // 0.
  const std::vector<std::string> bodies = {
      storeEntry(blip, 0xFFFFFFFFu),                  // size past the end
      storeEntry(blip, 10),                           // smaller than the picture header
      storeEntry(blip, 29).substr(0, 35),             // entry cut short
      storeEntry("", 0, std::string(200, 'n')).substr(0, 100),  // name past the end
  };
  for (std::size_t i = 0; i < bodies.size(); ++i)
    EXPECT_EQ(codeOf([&] { ReadMSOStoredPicture(atom(2, 6, 0xF007, bodies[i])); }), EXLS_INVALIDDRAWING) << i;
}

TEST(XLSMsoRecords, OffsetConversions) {
  // Column offsets are 1/1024 of the width and row offsets 1/256 of the height: 512 * 64 / 1024 =
  // 32. A cell of zero size gives 0 instead of a division by zero.
  EXPECT_EQ(ColumnOffsetToPx(512, 64), 32);
  EXPECT_EQ(PxToRowOffset(10, 0), 0);
  EXPECT_EQ(PxToColumnOffset(5, 0), 0);
  EXPECT_EQ(PxToColumnOffset(32, 64), 512);
  EXPECT_EQ(RowOffsetToPx(128, 20), 10);
  EXPECT_EQ(PxToRowOffset(10, 20), 128);
  EXPECT_EQ(RowOffsetToPx(32, 20), 2);    // 2.5 rounds to even
  EXPECT_EQ(ColumnOffsetToPx(1536, 1), 2);  // 1.5 rounds to even
}

TEST(XLSMsoRecords, DetectPictureType) {
  const std::string ff(8, '\xFF');
  struct Case {
    std::string head;
    int type;
  };
  // The literal before "Exif" is split because E is a hex digit and would be taken into the \x10
  // escape. Unrecognised or empty heads give 0.
  const std::vector<Case> cases = {
      {ff + "\x02\xFF", 2},
      {ff + "\x03\xFF", 3},
      {"\x89PNG\r\n\x1A\n\0\0", 6},
      {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), 5},
      {std::string("\xFF\xD8\xFF\xE1\0\x10" "Exif", 10), 0},
      {"BM", 7},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectPictureType(c.head), c.type) << c.type;
}

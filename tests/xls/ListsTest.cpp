/*
 * Checks the order, lookup and removal rules of the list containers, then string sorting, the
 * stacks and the object pool. The keyed lists keep items in the order they were added and answer a
 * key with the first item that has it, so a removal must both renumber what follows and let a
 * later item with the same key take over. The lists of Named and Keyed items are given pointers to
 * objects the test owns, and those objects must outlive them.
 * KeyedItemListKeepsOrderThroughGrowthAndRemovals compares against a plain vector instead of fixed
 * values.
 */
#include "XlsTestUtil.h"

#include "xls/HList.h"
#include "xls/Lists.h"

#include <array>
#include <memory>
#include <new>
#include <vector>

namespace {

class ListsTest : public xlstest::ContextTest {};

struct Named {
  std::string key;
};

// The list gets its keys through this function, so it sees the current value of the field;
// ItemKeyChangedMovesTheItem depends on that.
std::string KeyOf(const Named* n) { return n->key; }

TEST_F(ListsTest, HashTableSizeZeroIsRefused) {
  try {
    THashTable<int> t(0);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Bad hash table size !");
  }
  EXPECT_THROW(THashedStringList(0), std::exception);
}

TEST_F(ListsTest, EqualKeysFindTheFirstUntilItIsRemoved) {
  Named a{"k"}, b{"k"}, c{"other"};
  THashedList<Named> list(131071, KeyOf);
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  EXPECT_EQ(list.ItemByKey("k"), &a);
  // Found tells the outcome of the latest lookup, so it has to be asked before the next one.
  EXPECT_TRUE(list.Found());
  // Only the first of the equal items goes. The second moves up to index 0 and "other" to index 1.
  list.RemoveItemByKey("k");
  EXPECT_EQ(list.ItemByKey("k"), &b);
  EXPECT_EQ(list.IndexByKey("k"), 0);
  EXPECT_EQ(list.IndexByKey("other"), 1);
  EXPECT_EQ(list.ItemByKey("missing"), nullptr);
  EXPECT_FALSE(list.Found());
  list.RemoveItemByKey("missing"); // nothing happens
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(ListsTest, RemovalRenumbersEveryBucket) {
  // Small table: keys share buckets.
  std::vector<Named> items = {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}};
  // Five keys in three buckets must share at least one.
  THashedList<Named> list(3, KeyOf);
  for (auto& n : items)
    list.Add(&n);
  list.RemoveItemByKey("a");
  ASSERT_EQ(list.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    // With "a" gone from the front every index drops by one, so position i now holds items[i + 1].
    EXPECT_EQ(list.GetItem(i), &items[static_cast<std::size_t>(i) + 1]);
    EXPECT_EQ(list.IndexByKey(items[static_cast<std::size_t>(i) + 1].key), i);
  }
  list.RemoveItemByKey("c");
  EXPECT_EQ(list.IndexByKey("b"), 0);
  EXPECT_EQ(list.IndexByKey("d"), 1);
  EXPECT_EQ(list.IndexByKey("e"), 2);
  EXPECT_THROW(list.GetItem(3), std::out_of_range);
}

TEST_F(ListsTest, ItemKeyChangedMovesTheItem) {
  Named a{"old"}, b{"x"};
  THashedList<Named> list(7, KeyOf);
  list.Add(&a);
  list.Add(&b);
  // The field changes first and the list is told afterwards. It needs the old key as an argument
  // because KeyOf can now supply only the new one.
  a.key = "new";
  list.ItemKeyChanged(0, "old");
  EXPECT_EQ(list.ItemByKey("new"), &a);
  EXPECT_EQ(list.ItemByKey("old"), nullptr);
  EXPECT_EQ(list.ItemByKey("x"), &b);
}

TEST_F(ListsTest, HashedStringList) {
  THashedStringList l(4095);
  l.Add("alpha");
  l.Add("beta");
  l.Add("alpha");
  EXPECT_EQ(l.IndexByKey("alpha"), 0);
  EXPECT_EQ(l.IndexByKey("beta"), 1);
  // A missing key gives an empty string, so only the index of -1 tells it apart from an empty
  // entry.
  EXPECT_EQ(l.ItemByKey("gamma"), "");
  EXPECT_EQ(l.IndexByKey("gamma"), -1);
  EXPECT_EQ(l.Count(), 3);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.IndexByKey("alpha"), -1);
  l.Add("again");
  EXPECT_EQ(l.IndexByKey("again"), 0);
}

TEST_F(ListsTest, HashIsCrcWithTheLibrarySeed) {
  const std::string key = "Sheet1";
  // Pins the hash down to its formula: a CRC started from this seed, reduced by the table size.
  EXPECT_EQ(THashTable<int>::HashOf(key, 131071), Crc32(0x0FFFFFFF, key.size(), key.data()) % 131071);
  // The raw hash of a generic table: entries kept per key.
  THashTable<int> t(16383, [](const int& v) { return std::to_string(v % 10); });
  t.Add(13);
  t.Add(23);
  ASSERT_NE(t.ItemByKey("3"), nullptr);
  EXPECT_EQ(*t.ItemByKey("3"), 13);
  t.Remove(13);
  EXPECT_EQ(*t.ItemByKey("3"), 23);
}

TEST_F(ListsTest, AnsiStringList) {
  TAnsiStringList l;
  l.Add("b");
  l.Add("B");
  l.Add("a");
  EXPECT_EQ(l.IndexOf("b"), 0);
  EXPECT_EQ(l.IndexOf("A"), -1); // case-sensitive
  // Delete ignores an index outside the list, while Item throws for the same index 3.
  l.Delete(-1);
  l.Delete(3);
  EXPECT_EQ(l.Count(), 3);
  l.SetItem(2, "c");
  EXPECT_EQ(l.Item(2), "c");
  EXPECT_THROW(l.Item(3), std::out_of_range);
  l.Delete(0);
  EXPECT_EQ(l.Item(0), "B");
}

TEST_F(ListsTest, SortIsAlphabeticLowerCaseFirst) {
  // Must precede the sort, as the order of bytes above 0x7F depends on the code page.
  SetXLSCodePage(1251);
  TAnsiStringList l;
  // Cyrillic in cp1251: "Ёж", "ель", "жук", "Яма", "абв"
  for (const char* s : {"B", "a", "b", "\xA8\xE6", "\xE5\xEB\xFC", "\xE6\xF3\xEA", "\xDF\xEC\xE0", "\xE0\xE1\xE2", "A"})
    l.Add(s);
  l.Sort();
  std::vector<std::string> got;
  for (int i = 0; i < l.Count(); ++i)
    got.push_back(l.Item(i));
  // Plain byte order would put 0xA8 ahead of 0xE0; here it comes between 0xE5 and 0xE6, its place
  // in the alphabet. A lower-case letter stands directly before its capital.
  const std::vector<std::string> expected = {"a", "A", "b", "B", "\xE0\xE1\xE2", "\xE5\xEB\xFC", "\xA8\xE6",
                                             "\xE6\xF3\xEA", "\xDF\xEC\xE0"};
  EXPECT_EQ(got, expected);
}

TEST_F(ListsTest, Stacks) {
  TStack<const char*> s;
  s.Push("A");
  s.Push("B");
  s.Push("C");
  EXPECT_TRUE(s.AtLeast(3));
  EXPECT_FALSE(s.AtLeast(4));
  EXPECT_STREQ(s.Pop(), "C");
  EXPECT_STREQ(s.Pop(), "B");
  // Peek leaves the item in place, so the Pop after it returns the same one.
  EXPECT_STREQ(s.Peek(), "A");
  EXPECT_STREQ(s.Pop(), "A");
  EXPECT_THROW(s.Pop(), std::out_of_range);

  TStringStack ss;
  ss.Push("x");
  ss.Push("y");
  EXPECT_EQ(ss.Peek(), "y");
  EXPECT_EQ(ss.Pop(), "y");
  EXPECT_EQ(ss.Pop(), "x");
  EXPECT_THROW(ss.Peek(), std::out_of_range);
}

} // namespace

namespace {

struct Keyed {
  std::uint32_t key;
};
// Passed to TKeyedItemList as a type, so the key is read through a static function and not through
// a pointer given at run time.
struct KeyedKey {
  static std::uint32_t Of(const Keyed& k) { return k.key; }
};

// The order, positions and first-of-equal-keys lookups of a plain vector,
// kept through growth, removals in any order and keys that share slots.
TEST_F(ListsTest, KeyedItemListKeepsOrderThroughGrowthAndRemovals) {
  // The items belong to this vector. The list and the model hold bare pointers, so both stay
  // usable for comparison after removals.
  std::vector<std::unique_ptr<Keyed>> items;
  for (std::uint32_t row = 0; row < 300; ++row)
    for (std::uint32_t col = 0; col < 4; ++col)
      items.push_back(std::make_unique<Keyed>(Keyed{row | col << 16}));
  items.push_back(std::make_unique<Keyed>(Keyed{5 | 1u << 16})); // a second item with a key
  TKeyedItemList<Keyed, KeyedKey> list;
  std::vector<Keyed*> model;
  for (auto& k : items) {
    list.Add(k.get());
    model.push_back(k.get());
  }
  // The slow but plain definition of the right answer: the lowest index with that key, or -1.
  auto firstWith = [&model](std::uint32_t key) {
    for (std::size_t i = 0; i < model.size(); ++i)
      if (model[i]->key == key)
        return static_cast<int>(i);
    return -1;
  };
  auto check = [&] {
    ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
    for (std::size_t i = 0; i < model.size(); ++i)
      ASSERT_EQ(list.GetItem(static_cast<int>(i)), model[i]);
    // Goes through all items, removed ones included, so keys that are gone must give -1 and
    // nullptr.
    for (auto& k : items) {
      const int i = firstWith(k->key);
      ASSERT_EQ(list.IndexByKey(k->key), i);
      ASSERT_EQ(list.ItemByKey(k->key), i < 0 ? nullptr : model[static_cast<std::size_t>(i)]);
    }
  };
  check();
  // Every third key, then the duplicated one (its second item takes over).
  for (std::size_t n = 0; n < items.size(); n += 3) {
    const std::uint32_t key = items[n]->key;
    list.RemoveItemByKey(key);
    // A key may have no item left in the model; the test keeps -1 from being used as an offset.
    if (const int i = firstWith(key); i >= 0)
      model.erase(model.begin() + i);
  }
  list.RemoveItemByKey(5 | 1u << 16);
  if (const int i = firstWith(5 | 1u << 16); i >= 0)
    model.erase(model.begin() + i);
  check();
  list.RemoveItemByKey(0xFFFFFFFF); // nothing happens
  // Takes items from the end, where none of those that stay has to move.
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t key = model.back()->key;
    list.RemoveItemByKey(key);
    model.erase(model.begin() + firstWith(key));
  }
  check();
  EXPECT_THROW(list.GetItem(list.Count()), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ItemByKey(items[1]->key), nullptr);
}

} // namespace

namespace {

// Places stay distinct and writable across small and huge-page blocks, and
// released ones are handed out again.
TEST_F(ListsTest, ObjectPoolReusesReleasedPlaces) {
  using Big = std::array<std::uint64_t, 128>; // 1 KB: blocks pass 2 MB soon
  TObjectPool<Big> pool;
  std::vector<Big*> got;
  for (std::uint64_t i = 0; i < 6000; ++i) {
    // Allocate gives a place without an object in it, so the array is constructed there. Filling
    // all 128 words makes overlapping places spoil each other.
    auto* b = new (pool.Allocate()) Big;
    b->fill(i);
    got.push_back(b);
  }
  // Checked only after all 6000 allocations, nearly 6 MB, so later blocks have had their chance to
  // damage earlier places.
  for (std::uint64_t i = 0; i < got.size(); ++i)
    ASSERT_EQ((*got[i])[127], i);
  pool.Release(got[10]);
  pool.Release(got[5000]);
  // Released places come back last in, first out, ahead of any unused place.
  EXPECT_EQ(pool.Allocate(), got[5000]);
  EXPECT_EQ(pool.Allocate(), got[10]);
}

} // namespace

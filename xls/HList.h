#pragma once

#include "xls/Lists.h"
#include "xls/XLSError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Bucket hash tables keyed by byte strings. The hash is the library's CRC-32
// with the start value 0x0FFFFFFF, modulo the table size. Buckets are made on
// first use, so a large empty table costs one pointer per bucket.
template <class Entry>
class TCustomHashTable {
public:
  using KeyFunc = std::function<std::string(const Entry&)>;

  TCustomHashTable(std::uint32_t tableSize, KeyFunc onGetKey = {})
      : FHTableSize(tableSize), FOnGetKey(std::move(onGetKey)) {
    if (tableSize == 0)
      throw std::invalid_argument("Bad hash table size !");
    FHBuckets.resize(tableSize);
  }
  virtual ~TCustomHashTable() = default;

  static std::uint32_t HashOf(const std::string& key, std::uint32_t tableSize) {
    return Crc32(0x0FFFFFFF, key.size(), key.data()) % tableSize;
  }

  // The first entry of the key's bucket whose key equals key, or nullptr.
  const Entry* ItemByKey(const std::string& key) {
    const auto& bucket = FHBuckets[HashOf(key, FHTableSize)];
    if (bucket)
      for (const Entry& e : *bucket)
        if (KeyOf(e) == key) {
          FFound = true;
          return &e;
        }
    FFound = false;
    return nullptr;
  }
  virtual std::string KeyOf(const Entry& e) const { return FOnGetKey ? FOnGetKey(e) : std::string(); }
  // Appends to the key's bucket; equal keys are allowed.
  void Add(const Entry& e) { AddUnder(KeyOf(e), e); }
  void Remove(const Entry& e) { RemoveUnder(KeyOf(e), e); }
  // Empties every bucket.
  void Clear() {
    for (auto& bucket : FHBuckets)
      bucket.reset();
  }

  bool Found() const { return FFound; }
  std::uint32_t TableSize() const { return FHTableSize; }

protected:
  void AddUnder(const std::string& key, const Entry& e) {
    auto& bucket = FHBuckets[HashOf(key, FHTableSize)];
    if (!bucket)
      bucket = std::make_unique<std::vector<Entry>>();
    bucket->push_back(e);
  }
  void RemoveUnder(const std::string& key, const Entry& e) {
    auto& bucket = FHBuckets[HashOf(key, FHTableSize)];
    if (!bucket)
      return;
    for (auto it = bucket->begin(); it != bucket->end(); ++it)
      if (*it == e) {
        bucket->erase(it);
        return;
      }
  }

  std::vector<std::unique_ptr<std::vector<Entry>>> FHBuckets;
  std::uint32_t FHTableSize;
  KeyFunc FOnGetKey;
  bool FFound = false;
};

template <class Entry>
class THashTable : public TCustomHashTable<Entry> {
public:
  using TCustomHashTable<Entry>::TCustomHashTable;
};

// Items (not owned) in the order they were added, found by key; the hash
// holds positions in the list.
template <class Item>
class THashedList : public THashTable<int> {
public:
  using ItemKeyFunc = std::function<std::string(const Item*)>;

  THashedList(std::uint32_t tableSize, ItemKeyFunc onItemKey)
      : THashTable<int>(tableSize), FOnItemKey(std::move(onItemKey)) {}

  std::string KeyOf(const int& position) const override {
    return FOnItemKey(FList[static_cast<std::size_t>(position)]);
  }

  void Add(Item* item) {
    FList.push_back(item);
    THashTable<int>::Add(static_cast<int>(FList.size()) - 1);
  }
  Item* ItemByKey(const std::string& key) {
    const int i = IndexByKey(key);
    return i < 0 ? nullptr : FList[static_cast<std::size_t>(i)];
  }
  int IndexByKey(const std::string& key) {
    const int* p = THashTable<int>::ItemByKey(key);
    return p ? *p : -1;
  }
  // Removes the first item with the key and renumbers the positions above it.
  void RemoveItemByKey(const std::string& key) {
    const int pos = IndexByKey(key);
    if (pos < 0)
      return;
    RemoveUnder(key, pos);
    FList.erase(FList.begin() + pos);
    for (auto& bucket : FHBuckets)
      if (bucket)
        for (int& p : *bucket)
          if (p > pos)
            --p;
  }
  // After the caller changed the key of the item at index.
  void ItemKeyChanged(int index, const std::string& oldKey) {
    RemoveUnder(oldKey, index);
    AddUnder(KeyOf(index), index);
  }
  int Count() const { return static_cast<int>(FList.size()); }
  Item* GetItem(int index) const {
    if (index < 0 || index >= Count())
      XLSListIndexError(index);
    return FList[static_cast<std::size_t>(index)];
  }

private:
  ItemKeyFunc FOnItemKey;
  std::vector<Item*> FList;
};

// Blocks for pools: large ones are mapped on huge pages where the system
// allows it, so that filling them takes few page faults; freed ones are kept
// (up to 32 MB) for the next large block of the same size.
void* AllocateBlock(std::size_t bytes);
void FreeBlock(void* p, std::size_t bytes);
// The same, all bytes zero (fresh mappings are zero already, untouched).
void* AllocateZeroedBlock(std::size_t bytes);

// A fixed number of trivially copyable values, all bytes zero at first.
template <class T>
class TZeroedArray {
public:
  TZeroedArray() = default;
  explicit TZeroedArray(std::size_t size)
      : FData(size ? static_cast<T*>(AllocateZeroedBlock(size * sizeof(T))) : nullptr), FSize(size) {}
  TZeroedArray(const TZeroedArray&) = delete;
  TZeroedArray& operator=(const TZeroedArray&) = delete;
  TZeroedArray(TZeroedArray&& o) noexcept : FData(std::exchange(o.FData, nullptr)), FSize(std::exchange(o.FSize, 0)) {}
  TZeroedArray& operator=(TZeroedArray&& o) noexcept {
    std::swap(FData, o.FData);
    std::swap(FSize, o.FSize);
    return *this;
  }
  ~TZeroedArray() {
    if (FData)
      FreeBlock(FData, FSize * sizeof(T));
  }
  std::size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  T& operator[](std::size_t i) { return FData[i]; }
  const T& operator[](std::size_t i) const { return FData[i]; }

private:
  T* FData = nullptr;
  std::size_t FSize = 0;
};

// A growing list of trivially copyable values on zeroed blocks.
template <class T>
class TBlockVector {
public:
  std::size_t size() const { return FSize; }
  T& operator[](std::size_t i) { return FData[i]; }
  const T& operator[](std::size_t i) const { return FData[i]; }
  T* begin() { return FSize ? &FData[0] : nullptr; }
  T* end() { return begin() + FSize; }
  void push_back(const T& v) {
    if (FSize == FData.size()) {
      TZeroedArray<T> more(FSize ? FSize * 2 : 16);
      if (FSize)
        std::memcpy(&more[0], &FData[0], FSize * sizeof(T));
      std::swap(more, FData);
    }
    FData[FSize++] = v;
  }
  // Keeps the first n values.
  void resize_down(std::size_t n) { FSize = std::min(n, FSize); }
  void clear() {
    FData = TZeroedArray<T>();
    FSize = 0;
  }

private:
  TZeroedArray<T> FData;
  std::size_t FSize = 0;
};

// Items (not owned) in the order they were added, found by a 32-bit key
// (KeyOf::Of(item)) through an open-addressing table that grows with the
// list. Equal keys are allowed: lookups find the first item added.
// A removal leaves a hole in the order, closed at the next access by
// position, so that removing many items costs one walk and not one each.
template <class Item, class KeyOf>
class TKeyedItemList {
public:
  int Count() const { return static_cast<int>(FList.size() - FHoles); }

  void Add(Item* item) {
    const std::uint32_t key = KeyOf::Of(*item);
    if ((FUsed + 1) * 2 > FSlots.size())
      grow();
    FList.push_back(item);
    if (!insert(key, static_cast<std::uint32_t>(FList.size() - 1)))
      ++FDuplicates;
  }
  Item* ItemByKey(std::uint32_t key) const {
    const std::size_t s = slotOf(key);
    return s == kNone ? nullptr : FList[FSlots[s].Pos - 1];
  }
  int IndexByKey(std::uint32_t key) const {
    compact();
    const std::size_t s = slotOf(key);
    return s == kNone ? -1 : static_cast<int>(FSlots[s].Pos - 1);
  }
  // Removes the first item with the key; the items after it move up one place.
  void RemoveItemByKey(std::uint32_t key) {
    const std::size_t s = slotOf(key);
    if (s == kNone)
      return;
    const std::uint32_t pos = FSlots[s].Pos - 1;
    FList[pos] = nullptr;
    ++FHoles;
    erase(s);
    if (FDuplicates > 0)
      for (std::size_t i = pos + 1; i < FList.size(); ++i)
        if (FList[i] && KeyOf::Of(*FList[i]) == key) {
          insert(key, static_cast<std::uint32_t>(i));
          --FDuplicates;
          break;
        }
  }
  Item* GetItem(int index) const {
    if (index < 0 || index >= Count())
      XLSListIndexError(index);
    compact();
    return FList[static_cast<std::size_t>(index)];
  }
  void Clear() {
    FList.clear();
    FSlots = TZeroedArray<TSlot>();
    FUsed = FHoles = FDuplicates = 0;
  }

private:
  struct TSlot {
    std::uint32_t Key;
    std::uint32_t Pos; // position + 1; 0 for a free slot
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The low 16 bits are scattered, the high ones added on: keys that differ
  // only a little in their high half (the cells of one row) land in
  // neighbouring slots and share cache lines.
  std::size_t home(std::uint32_t key) const {
    const std::size_t low = static_cast<std::size_t>(((key & 0xFFFFu) * 0x9E3779B97F4A7C15ull) >> FShift);
    return (low + (key >> 16)) & (FSlots.size() - 1);
  }
  std::size_t slotOf(std::uint32_t key) const {
    if (FSlots.empty())
      return kNone;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
      if (FSlots[i].Pos == 0)
        return kNone;
      if (FSlots[i].Key == key)
        return i;
    }
  }
  // False when the key is there already (the first item keeps the slot).
  bool insert(std::uint32_t key, std::uint32_t pos) const {
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
      if (FSlots[i].Pos == 0) {
        FSlots[i] = TSlot{key, pos + 1};
        ++FUsed;
        return true;
      }
      if (FSlots[i].Key == key)
        return false;
    }
  }
  // Backward-shift deletion: no tombstones, probe chains stay short.
  void erase(std::size_t s) {
    const std::size_t mask = FSlots.size() - 1;
    std::size_t hole = s;
    for (std::size_t i = (s + 1) & mask; FSlots[i].Pos != 0; i = (i + 1) & mask) {
      const std::size_t h = home(FSlots[i].Key);
      // The entry may fill the hole when its home is not in (hole, i].
      if (((i - h) & mask) >= ((i - hole) & mask)) {
        FSlots[hole] = FSlots[i];
        hole = i;
      }
    }
    FSlots[hole].Pos = 0;
    --FUsed;
  }
  // Twice the slots; the entries move over without touching the items.
  void grow() const {
    TZeroedArray<TSlot> old(FSlots.empty() ? 16 : FSlots.size() * 2);
    std::swap(old, FSlots);
    setShift();
    FUsed = 0;
    for (std::size_t i = 0; i < old.size(); ++i)
      if (old[i].Pos != 0)
        insert(old[i].Key, old[i].Pos - 1);
  }
  void setShift() const {
    FShift = 64;
    for (std::size_t n = FSlots.size(); n > 1; n >>= 1)
      --FShift;
  }
  void rebuild(std::size_t size) const {
    FSlots = TZeroedArray<TSlot>(size);
    setShift();
    FUsed = 0;
    FDuplicates = 0;
    for (std::size_t i = 0; i < FList.size(); ++i)
      if (FList[i] && !insert(KeyOf::Of(*FList[i]), static_cast<std::uint32_t>(i)))
        ++FDuplicates;
  }
  // Closes the holes left by removals; positions in the table follow.
  void compact() const {
    if (FHoles == 0)
      return;
    FList.resize_down(static_cast<std::size_t>(std::remove(FList.begin(), FList.end(), nullptr) - FList.begin()));
    FHoles = 0;
    rebuild(FSlots.size());
  }

  mutable TBlockVector<Item*> FList;
  mutable TZeroedArray<TSlot> FSlots;
  mutable std::size_t FUsed = 0, FHoles = 0, FDuplicates = 0;
  mutable unsigned FShift = 64;
};

// Raw storage for many objects of one type, taken from blocks that grow
// from 16 to 1024 objects; released places are reused. Blocks are freed
// with the pool.
template <class T>
class TObjectPool {
public:
  TObjectPool() = default;
  TObjectPool(const TObjectPool&) = delete;
  TObjectPool& operator=(const TObjectPool&) = delete;
  ~TObjectPool() {
    for (const TBlock& b : FBlocks)
      FreeBlock(b.Memory, b.Bytes);
  }

  void* Allocate() {
    if (FFree) {
      void* p = FFree;
      FFree = *static_cast<void**>(p);
      return p;
    }
    if (FLeft == 0) {
      FBlocks.reserve(FBlocks.size() + 1);
      FNext = static_cast<unsigned char*>(AllocateBlock(kSlot * FBlockSize));
      FBlocks.push_back(TBlock{FNext, kSlot * FBlockSize});
      FLeft = FBlockSize;
      FBlockSize = std::min<std::size_t>(FBlockSize * 2, kMaxBlock);
    }
    void* p = FNext;
    FNext += kSlot;
    --FLeft;
    return p;
  }
  void Release(void* p) {
    *static_cast<void**>(p) = FFree;
    FFree = p;
  }

private:
  static constexpr std::size_t kAlign = alignof(T) > alignof(void*) ? alignof(T) : alignof(void*);
  static constexpr std::size_t kSize = sizeof(T) > sizeof(void*) ? sizeof(T) : sizeof(void*);
  static constexpr std::size_t kSlot = (kSize + kAlign - 1) / kAlign * kAlign;
  static_assert(kAlign <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  static constexpr std::size_t kMaxBlock = (std::size_t(4) << 20) / kSlot;

  struct TBlock {
    void* Memory;
    std::size_t Bytes;
  };
  std::vector<TBlock> FBlocks;
  void* FFree = nullptr;
  unsigned char* FNext = nullptr;
  std::size_t FLeft = 0;
  std::size_t FBlockSize = 16;
};

// Single-byte strings found by their text; no removal.
class THashedStringList {
public:
  explicit THashedStringList(std::uint32_t tableSize)
      : FHashTable(tableSize, [this](const int& p) { return FList.Item(p); }) {}
  THashedStringList(const THashedStringList&) = delete;
  THashedStringList& operator=(const THashedStringList&) = delete;

  void Clear() {
    FList.Clear();
    FHashTable.Clear();
  }
  void Add(const std::string& item) {
    FList.Add(item);
    FHashTable.Add(FList.Count() - 1);
  }
  std::string ItemByKey(const std::string& key) {
    const int i = IndexByKey(key);
    return i < 0 ? std::string() : FList.Item(i);
  }
  int IndexByKey(const std::string& key) {
    const int* p = FHashTable.ItemByKey(key);
    return p ? *p : -1;
  }
  int Count() const { return FList.Count(); }
  const std::string& Item(int index) const { return FList.Item(index); }

private:
  TAnsiStringList FList;
  THashTable<int> FHashTable;
};

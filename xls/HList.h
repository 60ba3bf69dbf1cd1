#pragma once

#include "xls/Lists.h"
#include "xls/XLSError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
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

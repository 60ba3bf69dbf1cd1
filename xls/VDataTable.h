#pragma once

#include "xls/HList.h"

#include <string>

// Records kept once each: the whole byte string of a record is its key and
// its position is the record's index.
class TVirtualDataTable {
public:
  TVirtualDataTable() : FDataTable(16383) {}
  int Count() const { return FDataTable.Count(); }
  const std::string& Item(int index) const { return FDataTable.Item(index); }
  int AddItem(const std::string& item);
  int AddItemWithDuplicates(const std::string& item);
  int FindItem(const std::string& item) { return FDataTable.IndexByKey(item); }
  int ChangeItem(const std::string& oldItem, const std::string& item);
  void Clear() { FDataTable.Clear(); }

private:
  THashedStringList FDataTable;
};

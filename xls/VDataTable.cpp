/*
 * Gives a record that is already in the table its existing index, and appends it otherwise or when
 * duplicates are wanted.
 */
#include "xls/VDataTable.h"

int TVirtualDataTable::AddItem(const std::string& item) {
  const int i = FDataTable.IndexByKey(item);
  return i >= 0 ? i : AddItemWithDuplicates(item);
}

int TVirtualDataTable::AddItemWithDuplicates(const std::string& item) {
  FDataTable.Add(item);
  return FDataTable.Count() - 1;
}

int TVirtualDataTable::ChangeItem(const std::string& oldItem, const std::string& item) {
  return oldItem != item ? AddItem(item) : FindItem(oldItem);
}

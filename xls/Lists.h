#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// The library's small containers: a list of single-byte strings, stacks.
// Positions outside a list raise std::out_of_range ("List index out of bounds").

[[noreturn]] void XLSListIndexError(long long index);

class TAnsiStringList {
public:
  virtual ~TAnsiStringList() = default;
  int Count() const { return static_cast<int>(FList.size()); }
  const std::string& Item(int index) const;
  void SetItem(int index, const std::string& s);
  void Add(const std::string& s) { FList.push_back(s); }
  // An index outside the list is ignored.
  void Delete(int index);
  // First exact, case-sensitive match, or -1.
  int IndexOf(const std::string& s) const;
  void Clear() { FList.clear(); }
  // Locale-aware order (library code page): letters compare alphabetically
  // with lower case before upper case, as the system's string sort does.
  void Sort();

protected:
  std::vector<std::string> FList;
};

// Pointers or other small values, not owned; pushes append.
template <class T>
class TOrderedList {
public:
  virtual ~TOrderedList() = default;
  int Count() const { return static_cast<int>(FList.size()); }
  bool AtLeast(int count) const { return Count() >= count; }
  void Push(const T& item) { FList.push_back(item); }
  T Pop() {
    T item = Peek();
    FList.pop_back();
    return item;
  }
  const T& Peek() const {
    if (FList.empty())
      XLSListIndexError(-1);
    return FList.back();
  }

protected:
  std::vector<T> FList;
};

// Last in, first out.
template <class T>
class TStack : public TOrderedList<T> {};

class TStringStack : public TAnsiStringList {
public:
  bool AtLeast(int count) const { return Count() >= count; }
  void Push(const std::string& s) { Add(s); }
  std::string Pop();
  const std::string& Peek() const;
};

// Locale-aware comparison of two single-byte texts in the library code page
// (<0, 0, >0); case-sensitive.
int XLSCompareAnsi(const std::string& a, const std::string& b);

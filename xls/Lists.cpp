/*
 * Stores single-byte strings in a list and a stack, orders them by decoded text, and hands out
 * memory blocks that suit huge pages. Requests below 2 MiB go to the heap; larger ones are rounded
 * up to whole huge pages and mapped, and on release are parked in one mutex-guarded store that
 * later requests draw from. A block carries no record of its size, so FreeBlock needs the byte
 * count used at allocation to take the matching route. Sorting goes through XLSCompareAnsi, which
 * reads the code page from the library context on each call.
 */
#include "xls/Lists.h"

#include "xls/CodePage.h"
#include "xls/XLSContext.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

void XLSListIndexError(long long index) {
  throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TAnsiStringList::Item(int index) const {
  if (index < 0 || index >= Count())
    XLSListIndexError(index);
  return FList[static_cast<std::size_t>(index)];
}

void TAnsiStringList::SetItem(int index, const std::string& s) {
  // Checked while still signed: a negative index cast to size_t would become a huge position.
  if (index < 0 || index >= Count())
    XLSListIndexError(index);
  FList[static_cast<std::size_t>(index)] = s;
}

void TAnsiStringList::Delete(int index) {
  if (index >= 0 && index < Count())
    FList.erase(FList.begin() + index);
}

int TAnsiStringList::IndexOf(const std::string& s) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == s)
      return static_cast<int>(i);
  return -1;
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Freed large blocks kept for the next workbook, as the heap keeps small
// ones: a fresh mapping costs a page fault and the zeroing of every page.
constexpr std::size_t kKeptBytes = std::size_t(32) << 20;

// Rounds up to whole huge pages: 2 MiB stays 2 MiB, one byte more becomes 4 MiB.
std::size_t hugeBytes(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

struct TKeptBlocks {
  std::mutex Lock;
  std::vector<std::pair<void*, std::size_t>> Blocks;
  // Sum of the sizes in Blocks; both change together under Lock.
  std::size_t Bytes = 0;
};

TKeptBlocks& keptBlocks() {
  static auto* kept = new TKeptBlocks; // never freed: blocks may be freed during exit
  return *kept;
}

void* takeKept(std::size_t size) {
  TKeptBlocks& k = keptBlocks();
  std::lock_guard<std::mutex> guard(k.Lock);
  // Needs an exact size match, since FreeBlock later recomputes the size from the caller's byte
  // count and must arrive at the real length.
  for (auto it = k.Blocks.begin(); it != k.Blocks.end(); ++it)
    if (it->second == size) {
      void* p = it->first;
      k.Blocks.erase(it);
      k.Bytes -= size;
      return p;
    }
  return nullptr;
}

// A large block, fresh (all zero) or kept from before (any contents).
void* allocateLarge(std::size_t bytes, bool& fresh) {
  const std::size_t size = hugeBytes(bytes);
  if (void* p = takeKept(size)) {
    fresh = false;
    return p;
  }
  fresh = true;
  // Mapped with room to start it on a huge-page boundary.
  const std::size_t length = size + kHugePage;
  void* m = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED)
    throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(m);
  // With base at 3 MiB and size 2 MiB, the mapping spans 3 to 7 MiB and start becomes 4 MiB; the
  // spare 3 to 4 and 6 to 7 MiB are unmapped.
  const std::uintptr_t start = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (start > base)
    ::munmap(m, start - base);
  if (const std::size_t tail = base + length - (start + size))
    ::munmap(reinterpret_cast<void*>(start + size), tail);
  ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

} // namespace

void* AllocateBlock(std::size_t bytes) {
  if (bytes < kHugePage)
    return ::operator new(bytes);
  bool fresh = false;
  return allocateLarge(bytes, fresh);
}

void* AllocateZeroedBlock(std::size_t bytes) {
  if (bytes < kHugePage)
    return std::memset(::operator new(bytes), 0, bytes);
  bool fresh = false;
  void* p = allocateLarge(bytes, fresh);
  // Fresh anonymous pages are already zero, so clearing is needed just for a reused block.
  if (!fresh)
    std::memset(p, 0, hugeBytes(bytes));
  return p;
}

void FreeBlock(void* p, std::size_t bytes) {
  if (bytes < kHugePage) {
    ::operator delete(p);
    return;
  }
  const std::size_t size = hugeBytes(bytes);
  {
    TKeptBlocks& k = keptBlocks();
    std::lock_guard<std::mutex> guard(k.Lock);
    // The cap holds sixteen 2 MiB blocks; a block above 32 MiB never fits and is unmapped, after
    // the lock is released.
    if (k.Bytes + size <= kKeptBytes) {
      k.Blocks.emplace_back(p, size);
      k.Bytes += size;
      return;
    }
  }
  ::munmap(p, size);
}

namespace {

// Alphabetic weight of a character: its lower case, with ё right after е.
unsigned weight(char16_t c) {
  const char16_t l = zxls::LowerChar(c);
  // Doubling leaves an odd slot after each letter: е (0x435) weighs 0x86A, ё 0x86B and ж 0x86C.
  if (l == u'ё')
    return (static_cast<unsigned>(u'е') << 1) | 1;
  return static_cast<unsigned>(l) << 1;
}

} // namespace

int XLSCompareAnsi(const std::string& a, const std::string& b) {
  const int cp = zxls::Context().EffectiveCodePage();
  const std::u16string wa = zxls::DecodeCodePage(cp, a.data(), a.size());
  const std::u16string wb = zxls::DecodeCodePage(cp, b.data(), b.size());
  const std::size_t n = std::min(wa.size(), wb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned x = weight(wa[i]), y = weight(wb[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  // Length is decided before case, so "AB" sorts ahead of "abc".
  if (wa.size() != wb.size())
    return wa.size() < wb.size() ? -1 : 1;
  // Same letters: lower case sorts first.
  for (std::size_t i = 0; i < n; ++i) {
    if (wa[i] == wb[i])
      continue;
    const bool la = zxls::LowerChar(wa[i]) == wa[i];
    const bool lb = zxls::LowerChar(wb[i]) == wb[i];
    if (la != lb)
      return la ? -1 : 1;
    // Reached when two different capitals share one lower case; code order then keeps the result
    // consistent.
    return wa[i] < wb[i] ? -1 : 1;
  }
  return 0;
}

void TAnsiStringList::Sort() {
  // Stable, so strings that compare equal keep their insertion order.
  std::stable_sort(FList.begin(), FList.end(),
                   [](const std::string& a, const std::string& b) { return XLSCompareAnsi(a, b) < 0; });
}

std::string TStringStack::Pop() {
  // Copied before pop_back, which destroys the element Peek refers to; Peek also throws on an
  // empty stack before anything is removed.
  std::string s = Peek();
  FList.pop_back();
  return s;
}

const std::string& TStringStack::Peek() const {
  if (FList.empty())
    XLSListIndexError(-1);
  return FList.back();
}

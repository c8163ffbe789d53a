#include "search.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "bzero.h"

namespace dvitk {

size_t KeyedTableDataOffset = 0;

KeyedTableAllocator KeyedTableMemory = {std::malloc, std::free};

namespace {

constexpr size_t kInitialSlots = 10;

int32_t KeyAt(const KeyedTable* t, size_t i) {
  int32_t key;
  std::memcpy(&key, t->entries + i * t->entrySize, sizeof key);
  return key;
}

// Doubles the capacity of a full table. False, with the table untouched, when
// the block cannot be had.
bool Grow(KeyedTable* t) {
  size_t slots = t->count;  // the table is full: count is the capacity
  if (slots > std::numeric_limits<size_t>::max() / 2 / t->entrySize) return false;
  auto* block = static_cast<unsigned char*>(KeyedTableMemory.allocate(2 * slots * t->entrySize));
  if (block == nullptr) return false;
  std::memcpy(block, t->entries, slots * t->entrySize);
  KeyedTableMemory.release(t->entries);
  t->entries = block;
  t->freeSlots = slots;
  return true;
}

}  // namespace

KeyedTable* KeyedTableCreate(size_t dataSize) {
  auto* t = static_cast<KeyedTable*>(KeyedTableMemory.allocate(sizeof(KeyedTable)));
  if (t == nullptr) return nullptr;
  if (KeyedTableDataOffset == 0) KeyedTableDataOffset = 16;
  if (dataSize > std::numeric_limits<size_t>::max() / kInitialSlots - 64) {
    KeyedTableMemory.release(t);
    return nullptr;
  }
  t->entrySize = (dataSize + KeyedTableDataOffset + 15) & ~static_cast<size_t>(15);
  t->freeSlots = kInitialSlots;
  t->count = 0;
  t->entries = static_cast<unsigned char*>(KeyedTableMemory.allocate(kInitialSlots * t->entrySize));
  if (t->entries == nullptr) {
    KeyedTableMemory.release(t);
    return nullptr;
  }
  return t;
}

void* KeyedTableFind(KeyedTable* t, int32_t key, int& flags) {
  flags &= KT_CREATE | KT_EXCLUSIVE;

  size_t lo = 0;
  size_t hi = t->count;  // search [lo, hi)
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int32_t k = KeyAt(t, mid);
    if (k > key) {
      hi = mid;
    } else if (k < key) {
      lo = mid + 1;
    } else {
      if (flags & KT_EXCLUSIVE) {
        flags |= KT_COLLISION;
        return nullptr;
      }
      flags |= KT_FOUND;
      return t->entries + mid * t->entrySize + KeyedTableDataOffset;
    }
  }

  if (!(flags & KT_CREATE)) return nullptr;
  if (t->freeSlots == 0 && !Grow(t)) {
    flags |= KT_ERROR;
    return nullptr;
  }
  unsigned char* entry = t->entries + lo * t->entrySize;
  if (lo < t->count) std::memmove(entry + t->entrySize, entry, (t->count - lo) * t->entrySize);
  flags |= KT_NEW;
  ++t->count;
  --t->freeSlots;
  std::memcpy(entry, &key, sizeof key);
  void* data = entry + KeyedTableDataOffset;
  bzero(data, static_cast<long>(t->entrySize - KeyedTableDataOffset));
  return data;
}

void KeyedTableForEach(KeyedTable* t, void (*visit)(void* data, int32_t key)) {
  const size_t count = t->count;
  unsigned char* entry = t->entries;
  for (size_t i = 0; i < count; ++i, entry += t->entrySize) visit(entry + KeyedTableDataOffset, KeyAt(t, i));
}

void KeyedTableClear(KeyedTable* t) {
  t->freeSlots += t->count;
  t->count = 0;
}

}  // namespace dvitk

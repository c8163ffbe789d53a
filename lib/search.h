// KeyedTable: a growable array of fixed-size entries kept sorted by a signed
// 32-bit key, with binary-search lookup, optional insertion, emptying and a
// visit in key order.
//
// An entry is the key, then the caller's data starting KeyedTableDataOffset
// (16) bytes in. A data pointer stays valid until the next insertion into the
// same table: an insertion may move the block or shift later entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvitk {

// Flags word of KeyedTableFind.
inline constexpr int KT_CREATE = 0x01;     // in: insert the key if it is absent
inline constexpr int KT_EXCLUSIVE = 0x02;  // in: finding the key is a failure
inline constexpr int KT_COLLISION = 0x04;  // out: key existed under KT_EXCLUSIVE; null result
inline constexpr int KT_FOUND = 0x08;      // out: key existed; its data
inline constexpr int KT_NEW = 0x10;        // out: key inserted; its data, all zero
inline constexpr int KT_ERROR = 0x20;      // out: growing the table failed; null result

// Sizes and counts are size_t: a table is limited by memory only.
struct KeyedTable {
  size_t entrySize;        // bytes per entry, a multiple of 16
  size_t freeSlots;        // entries allocated but not in use
  size_t count;            // entries in use, in ascending key order
  unsigned char* entries;  // one block of count + freeSlots entries
};

// Offset of the caller's data inside an entry: 0 until the first table is
// created, then 16.
extern size_t KeyedTableDataOffset;

// The allocator behind every table's blocks; replaceable so that tests can
// make an allocation fail.
struct KeyedTableAllocator {
  void* (*allocate)(size_t bytes);
  void (*release)(void* block);
};
extern KeyedTableAllocator KeyedTableMemory;

// A new, empty table for data of dataSize bytes with room for 10 entries, or
// null when memory runs out.
KeyedTable* KeyedTableCreate(size_t dataSize);

// Looks key up. flags holds KT_CREATE and KT_EXCLUSIVE in; on return it holds
// them unchanged plus at most one output bit. Returns the entry's data or
// null (a plain miss sets no output bit).
void* KeyedTableFind(KeyedTable* table, int32_t key, int& flags);

// Calls visit(data, key) for every entry in use, in ascending key order.
void KeyedTableForEach(KeyedTable* table, void (*visit)(void* data, int32_t key));

// Empties the table; its block and capacity stay for reuse.
void KeyedTableClear(KeyedTable* table);

}  // namespace dvitk

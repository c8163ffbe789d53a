// KeyedTable: fixed-size entries keyed by a signed 32-bit key, with lookup,
// optional insertion, emptying and a visit in key order.
//
// The keys live in a B-tree, so a lookup or an insertion costs O(log n)
// whatever order the keys arrive in (ascending, descending or mixed). The
// entries themselves sit in blocks that never move: an entry is the key,
// then the caller's data starting KeyedTableDataOffset (16) bytes in, and a
// data pointer stays valid until the table is emptied or destroyed.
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

struct KeyedTableBlock;  // a block of items (search.cpp)
struct KeyedTableNode;   // a B-tree node (search.cpp)

// Items of one size handed out from a chain of blocks. A block is never
// moved or released before the table is destroyed; emptying the table
// rewinds the chain so its blocks are used again.
struct KeyedTablePool {
  size_t itemSize;
  size_t capacity;           // items all blocks hold
  size_t inUse;              // items handed out
  KeyedTableBlock* first;    // the blocks, oldest first
  KeyedTableBlock* last;
  KeyedTableBlock* current;  // block of the next item to hand out
  size_t usedInCurrent;      // items of `current` already handed out
};

// Sizes and counts are size_t: a table is limited by memory only.
struct KeyedTable {
  size_t entrySize;        // bytes per entry, a multiple of 16
  size_t count;            // entries in use
  KeyedTablePool entries;  // the entries; entries.capacity is the table's room
  KeyedTablePool nodes;    // the B-tree's nodes
  KeyedTableNode* root;    // null while the table is empty
  int height;              // levels of the tree, 0 while empty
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
// null (a plain miss sets no output bit). When an insertion needs memory that
// cannot be had, the result is KT_ERROR and the table is as it was.
void* KeyedTableFind(KeyedTable* table, int32_t key, int& flags);

// Calls visit(data, key, context) for every entry in use, in ascending key
// order.
void KeyedTableForEach(KeyedTable* table, void (*visit)(void* data, int32_t key, void* context),
                       void* context);

// Empties the table; its blocks and capacity stay for reuse.
void KeyedTableClear(KeyedTable* table);

// Releases the table and all its memory (null does nothing).
void KeyedTableDestroy(KeyedTable* table);

}  // namespace dvitk

#include "search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "bzero.h"

namespace dvitk {

size_t KeyedTableDataOffset = 0;

KeyedTableAllocator KeyedTableMemory = {std::malloc, std::free};

// A block's header; its items follow it, 16-byte aligned.
struct alignas(16) KeyedTableBlock {
  KeyedTableBlock* next;
  size_t slots;  // items the block holds
};

namespace {

// A node holds up to kMaxKeys keys in ascending order, each with its entry;
// an inner node also has count + 1 children, the keys of children[i] lying
// between keys[i - 1] and keys[i]. Every node but the root holds at least
// kMinDegree - 1 keys, so the tree stays shallow: about log base 16 of the
// entry count.
constexpr int kMinDegree = 16;
constexpr int kMaxKeys = 2 * kMinDegree - 1;

constexpr size_t kInitialSlots = 10;

}  // namespace

struct KeyedTableNode {
  int count;
  bool leaf;
  int32_t keys[kMaxKeys];
  unsigned char* entries[kMaxKeys];
  KeyedTableNode* children[kMaxKeys + 1];  // inner nodes only
};

namespace {

using Node = KeyedTableNode;
using Pool = KeyedTablePool;

unsigned char* Items(KeyedTableBlock* b) { return reinterpret_cast<unsigned char*>(b + 1); }

void PoolInit(Pool& p, size_t itemSize) {
  p = Pool{};
  p.itemSize = itemSize;
}

// Makes sure n more items can be taken without allocating. The new block
// holds at least as many items as all earlier ones, so the capacity at
// least doubles. False, with the pool unchanged, when memory runs out.
bool PoolReserve(Pool& p, size_t n) {
  size_t free = p.capacity - p.inUse;
  if (free >= n) return true;
  size_t slots = std::max(p.capacity, n - free);
  if (slots > (std::numeric_limits<size_t>::max() - sizeof(KeyedTableBlock)) / p.itemSize)
    return false;
  auto* b = static_cast<KeyedTableBlock*>(
      KeyedTableMemory.allocate(sizeof(KeyedTableBlock) + slots * p.itemSize));
  if (b == nullptr) return false;
  b->next = nullptr;
  b->slots = slots;
  if (p.last != nullptr)
    p.last->next = b;
  else
    p.first = b;
  p.last = b;
  if (p.current == nullptr) {
    p.current = b;
    p.usedInCurrent = 0;
  }
  p.capacity += slots;
  return true;
}

// The next item; a reservation has made sure there is one. Every block
// before `current` is fully handed out, so the free items are the rest of
// `current` and the blocks after it.
unsigned char* PoolTake(Pool& p) {
  if (p.usedInCurrent == p.current->slots) {
    p.current = p.current->next;
    p.usedInCurrent = 0;
  }
  ++p.inUse;
  return Items(p.current) + p.usedInCurrent++ * p.itemSize;
}

void PoolRewind(Pool& p) {
  p.current = p.first;
  p.usedInCurrent = 0;
  p.inUse = 0;
}

void PoolRelease(Pool& p) {
  for (KeyedTableBlock* b = p.first; b != nullptr;) {
    KeyedTableBlock* next = b->next;
    KeyedTableMemory.release(b);
    b = next;
  }
  PoolInit(p, p.itemSize);
}

Node* NewNode(KeyedTable* t, bool leaf) {
  auto* x = reinterpret_cast<Node*>(PoolTake(t->nodes));
  x->count = 0;
  x->leaf = leaf;
  return x;
}

// Index of the first key of x not below key (x->count when there is none).
int LowerBound(const Node* x, int32_t key) {
  int lo = 0;
  int hi = x->count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (x->keys[mid] < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Splits x's full child i in two around its middle key, which moves up into
// x (not full) at position i.
void SplitChild(KeyedTable* t, Node* x, int i) {
  Node* y = x->children[i];
  Node* z = NewNode(t, y->leaf);
  constexpr int kHalf = kMinDegree - 1;  // keys each half keeps
  z->count = kHalf;
  std::copy_n(y->keys + kMinDegree, kHalf, z->keys);
  std::copy_n(y->entries + kMinDegree, kHalf, z->entries);
  if (!y->leaf) std::copy_n(y->children + kMinDegree, kMinDegree, z->children);
  y->count = kHalf;

  std::copy_backward(x->children + i + 1, x->children + x->count + 1, x->children + x->count + 2);
  x->children[i + 1] = z;
  std::copy_backward(x->keys + i, x->keys + x->count, x->keys + x->count + 1);
  std::copy_backward(x->entries + i, x->entries + x->count, x->entries + x->count + 1);
  x->keys[i] = y->keys[kHalf];
  x->entries[i] = y->entries[kHalf];
  ++x->count;
}

// Adds key, which the tree does not hold, with its entry. Full nodes are
// split on the way down, so the leaf reached has room; the nodes this takes
// (at most height + 1) have been reserved.
void InsertKey(KeyedTable* t, int32_t key, unsigned char* entry) {
  if (t->root == nullptr) {
    t->root = NewNode(t, true);
    t->height = 1;
  }
  if (t->root->count == kMaxKeys) {
    Node* s = NewNode(t, false);
    s->children[0] = t->root;
    t->root = s;
    ++t->height;
    SplitChild(t, s, 0);
  }
  Node* x = t->root;
  for (;;) {
    int i = LowerBound(x, key);
    if (x->leaf) {
      std::copy_backward(x->keys + i, x->keys + x->count, x->keys + x->count + 1);
      std::copy_backward(x->entries + i, x->entries + x->count, x->entries + x->count + 1);
      x->keys[i] = key;
      x->entries[i] = entry;
      ++x->count;
      return;
    }
    if (x->children[i]->count == kMaxKeys) {
      SplitChild(t, x, i);
      if (key > x->keys[i]) ++i;
    }
    x = x->children[i];
  }
}

void VisitNode(const Node* x, void (*visit)(void* data, int32_t key, void* context), void* context) {
  for (int i = 0; i <= x->count; ++i) {
    if (!x->leaf) VisitNode(x->children[i], visit, context);
    if (i < x->count) visit(x->entries[i] + KeyedTableDataOffset, x->keys[i], context);
  }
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
  t->count = 0;
  t->root = nullptr;
  t->height = 0;
  PoolInit(t->entries, t->entrySize);
  PoolInit(t->nodes, sizeof(Node));
  if (!PoolReserve(t->entries, kInitialSlots)) {
    KeyedTableMemory.release(t);
    return nullptr;
  }
  return t;
}

void* KeyedTableFind(KeyedTable* t, int32_t key, int& flags) {
  flags &= KT_CREATE | KT_EXCLUSIVE;

  for (const Node* x = t->root; x != nullptr;) {
    int i = LowerBound(x, key);
    if (i < x->count && x->keys[i] == key) {
      if (flags & KT_EXCLUSIVE) {
        flags |= KT_COLLISION;
        return nullptr;
      }
      flags |= KT_FOUND;
      return x->entries[i] + KeyedTableDataOffset;
    }
    x = x->leaf ? nullptr : x->children[i];
  }

  if (!(flags & KT_CREATE)) return nullptr;
  // Everything the insertion may need first, so that a failure leaves the
  // table as it was.
  if (!PoolReserve(t->entries, 1) || !PoolReserve(t->nodes, static_cast<size_t>(t->height) + 1)) {
    flags |= KT_ERROR;
    return nullptr;
  }
  unsigned char* entry = PoolTake(t->entries);
  std::memcpy(entry, &key, sizeof key);
  void* data = entry + KeyedTableDataOffset;
  bzero(data, static_cast<long>(t->entrySize - KeyedTableDataOffset));
  InsertKey(t, key, entry);
  ++t->count;
  flags |= KT_NEW;
  return data;
}

void KeyedTableForEach(KeyedTable* t, void (*visit)(void* data, int32_t key, void* context), void* context) {
  if (t->root != nullptr) VisitNode(t->root, visit, context);
}

void KeyedTableClear(KeyedTable* t) {
  PoolRewind(t->entries);
  PoolRewind(t->nodes);
  t->root = nullptr;
  t->height = 0;
  t->count = 0;
}

void KeyedTableDestroy(KeyedTable* t) {
  if (t == nullptr) return;
  PoolRelease(t->entries);
  PoolRelease(t->nodes);
  KeyedTableMemory.release(t);
}

}  // namespace dvitk

// KeyedTable: insertion in any order, flags in and out, growth (and its
// failure), data that never moves, emptying, and a randomized run against
// std::map.
#include "search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace dvitk {
namespace {

struct Data {
  int32_t value;
  unsigned char rest[36];
};

struct TableDeleter {
  void operator()(KeyedTable* t) const { KeyedTableDestroy(t); }
};
using TablePtr = std::unique_ptr<KeyedTable, TableDeleter>;

TablePtr NewTable(size_t dataSize = sizeof(Data)) {
  TablePtr t(KeyedTableCreate(dataSize));
  EXPECT_NE(t, nullptr);
  return t;
}

size_t Capacity(const KeyedTable* t) { return t->entries.capacity; }

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// Inserts key with KT_CREATE | KT_EXCLUSIVE and checks the output bit. The
// result is the entry's data, or (when the table returned null) a scratch
// record, so that a failing table fails the test rather than crashing it.
Data* Insert(KeyedTable* t, int32_t key, int expectOut = KT_NEW) {
  static Data scratch;
  int flags = KT_CREATE | KT_EXCLUSIVE;
  void* d = KeyedTableFind(t, key, flags);
  EXPECT_EQ(flags, KT_CREATE | KT_EXCLUSIVE | expectOut) << "key " << key;
  return d != nullptr ? static_cast<Data*>(d) : &scratch;
}

Data* Lookup(KeyedTable* t, int32_t key) {
  int flags = 0;
  return static_cast<Data*>(KeyedTableFind(t, key, flags));
}

// The value stored under key, or kAbsent.
constexpr int32_t kAbsent = -999999;
int32_t ValueOf(KeyedTable* t, int32_t key) {
  Data* d = Lookup(t, key);
  return d != nullptr ? d->value : kAbsent;
}

void Record(void* data, int32_t key, void* context) {
  static_cast<std::vector<std::pair<int32_t, int32_t>>*>(context)->emplace_back(key, static_cast<Data*>(data)->value);
}

std::vector<std::pair<int32_t, int32_t>> Visit(KeyedTable* t) {
  std::vector<std::pair<int32_t, int32_t>> visited;
  KeyedTableForEach(t, Record, &visited);
  return visited;
}

TEST(KeyedTable, EntrySizeRoundsDataPlusSixteenUpToSixteen) {
  const std::pair<size_t, size_t> cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {40, 64}, {48, 64}};
  for (auto [dataSize, entrySize] : cases) {
    TablePtr table = NewTable(dataSize);
    KeyedTable* t = table.get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->entrySize, entrySize) << dataSize;
    EXPECT_EQ(t->count, 0u);
    EXPECT_EQ(Capacity(t), 10u);
  }
  EXPECT_EQ(KeyedTableDataOffset, 16u);
}

TEST(KeyedTable, InsertionsComeOutInKeyOrderWithZeroedData) {
  TablePtr table = NewTable();
  KeyedTable* t = table.get();
  ASSERT_NE(t, nullptr);
  for (int32_t key : {5, 1, 3}) {
    Data* d = Insert(t, key);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(AllZero(d, t->entrySize - KeyedTableDataOffset));
  }
  EXPECT_EQ(Visit(t), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {3, 0}, {5, 0}}));
}

TEST(KeyedTable, KeysCompareAsSignedThirtyTwoBitIntegers) {
  TablePtr table = NewTable();
  KeyedTable* t = table.get();
  ASSERT_NE(t, nullptr);
  const int32_t keys[] = {1, INT32_MAX, -1, 0, INT32_MIN, 65536, -65536, INT32_MIN + 1};
  for (int32_t key : keys) Insert(t, key)->value = key;
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (int32_t key : {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 65536, INT32_MAX})
    expected.emplace_back(key, key);
  EXPECT_EQ(Visit(t), expected);
  for (int32_t key : keys) {
    Data* d = Lookup(t, key);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value, key);
  }
}

TEST(KeyedTable, FlagsInAndOut) {
  TablePtr table = NewTable();
  KeyedTable* t = table.get();
  ASSERT_NE(t, nullptr);
  Insert(t, 7)->value = 70;
  const int stale = KT_COLLISION | KT_FOUND | KT_NEW | KT_ERROR | 0x40;  // left by earlier calls
  struct Case {
    const char* what;
    int32_t key;
    int in;
    int out;        // output bit expected
    bool hasData;   // a data pointer is returned
  } cases[] = {
      {"plain lookup, absent", 8, 0, 0, false},
      {"plain lookup, present", 7, 0, KT_FOUND, true},
      {"create, present: found, unchanged", 7, KT_CREATE, KT_FOUND, true},
      {"exclusive alone, present", 7, KT_EXCLUSIVE, KT_COLLISION, false},
      {"exclusive alone, absent: no insertion", 9, KT_EXCLUSIVE, 0, false},
      {"create and exclusive, present", 7, KT_CREATE | KT_EXCLUSIVE, KT_COLLISION, false},
  };
  for (const Case& c : cases) {
    for (int extra : {0, stale}) {
      SCOPED_TRACE(std::string(c.what) + (extra ? ", stale output bits" : ""));
      int flags = c.in | extra;
      void* d = KeyedTableFind(t, c.key, flags);
      EXPECT_EQ(flags, c.in | c.out);
      EXPECT_EQ(d != nullptr, c.hasData);
      if (d != nullptr) {
        EXPECT_EQ(static_cast<Data*>(d)->value, 70);
      }
      EXPECT_EQ(t->count, 1u);
    }
  }
  // Create on an absent key, with stale bits: KT_NEW alone comes out.
  int flags = KT_CREATE | stale;
  EXPECT_NE(KeyedTableFind(t, 8, flags), nullptr);
  EXPECT_EQ(flags, KT_CREATE | KT_NEW);
  EXPECT_EQ(t->count, 2u);
}

TEST(KeyedTable, EleventhInsertionDoublesTheCapacityAndKeepsTheData) {
  TablePtr table = NewTable();
  KeyedTable* t = table.get();
  ASSERT_NE(t, nullptr);
  for (int32_t key = 10; key >= 1; --key) Insert(t, key * 10)->value = key * 100;
  EXPECT_EQ(Capacity(t), 10u);
  EXPECT_EQ(t->count, 10u);
  Insert(t, 55)->value = -55;  // in the middle
  EXPECT_EQ(t->count, 11u);
  EXPECT_EQ(Capacity(t), 20u);
  for (int32_t key = 1; key <= 10; ++key) {
    Data* d = Lookup(t, key * 10);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value, key * 100);
  }
  EXPECT_EQ(ValueOf(t, 55), -55);
  for (int32_t key = 200; key < 210; ++key) Insert(t, key);
  EXPECT_EQ(Capacity(t), 40u);  // 10, 20, 40
}

TEST(KeyedTable, VisitOfAnEmptyTableCallsNothing) {
  TablePtr table = NewTable();
  KeyedTable* t = table.get();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(Visit(t).empty());
  Insert(t, 1);
  KeyedTableClear(t);
  EXPECT_TRUE(Visit(t).empty());
}

TEST(KeyedTable, ClearKeepsTheCapacityAndReinsertionStartsFromZero) {
  TablePtr table = NewTable();
  KeyedTable* t = table.get();
  ASSERT_NE(t, nullptr);
  const Data* firstBefore = nullptr;
  for (int32_t key = 0; key < 12; ++key) {
    Data* d = Insert(t, key);
    if (key == 0) firstBefore = d;
    d->value = key + 1;
    std::memset(d->rest, 0xEE, sizeof d->rest);
  }
  ASSERT_EQ(Capacity(t), 20u);
  KeyedTableClear(t);
  EXPECT_EQ(t->count, 0u);
  EXPECT_EQ(Capacity(t), 20u);
  for (int32_t key = 0; key < 12; ++key) EXPECT_EQ(Lookup(t, key), nullptr);
  // Twenty insertions fit in the same blocks, the first entry's memory
  // coming first again; the twenty-first grows the room.
  const Data* first = nullptr;
  for (int32_t key = 0; key < 20; ++key) {
    Data* d = Insert(t, key);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(AllZero(d, t->entrySize - KeyedTableDataOffset)) << key;
    if (key == 0) first = d;
  }
  EXPECT_EQ(first, firstBefore);
  EXPECT_EQ(Capacity(t), 20u);
  Insert(t, 20);
  EXPECT_EQ(Capacity(t), 40u);
}

// Keys in the orders a DVI file may define its fonts in, enough of them for
// a tree several levels deep: every key is found, the visit is in key order,
// and no entry moves while the table grows.
std::vector<int32_t> KeysInOrder(const std::string& order, int n) {
  std::vector<int32_t> keys;
  for (int i = 0; i < n; ++i) keys.push_back(i * 3 - n);
  if (order == "descending") std::reverse(keys.begin(), keys.end());
  if (order == "from both ends") {
    std::vector<int32_t> zigzag;
    for (int lo = 0, hi = n - 1; lo <= hi; ++lo, --hi) {
      zigzag.push_back(keys[lo]);
      if (lo != hi) zigzag.push_back(keys[hi]);
    }
    keys = zigzag;
  }
  if (order == "shuffled") std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

TEST(KeyedTable, AnyInsertionOrderKeepsEveryEntryInPlaceAndVisitsInKeyOrder) {
  constexpr int kKeys = 20000;
  for (const char* order : {"ascending", "descending", "from both ends", "shuffled"}) {
    SCOPED_TRACE(order);
    TablePtr table = NewTable();
    KeyedTable* t = table.get();
    ASSERT_NE(t, nullptr);
    std::vector<int32_t> keys = KeysInOrder(order, kKeys);
    std::map<int32_t, Data*> where;
    for (int32_t key : keys) {
      Data* d = Insert(t, key);
      d->value = key ^ 0x5A5A;
      where[key] = d;
    }
    ASSERT_EQ(t->count, static_cast<size_t>(kKeys));
    EXPECT_GE(t->height, 3);
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (auto [key, d] : where) {
      ASSERT_EQ(Lookup(t, key), d) << key;
      ASSERT_EQ(d->value, key ^ 0x5A5A) << key;
      EXPECT_EQ(Lookup(t, key + 1), nullptr) << key + 1;  // keys are 3 apart
      expected.emplace_back(key, key ^ 0x5A5A);
    }
    EXPECT_EQ(Visit(t), expected);
    EXPECT_LT(Capacity(t), 2u * kKeys);
  }
}

// An allocator that fails once a given number of allocations have been made,
// and counts what is outstanding.
struct FailingMemory {
  static inline int allowed = 0;
  static inline int outstanding = 0;
  static void* Allocate(size_t n) {
    if (allowed <= 0) return nullptr;
    --allowed;
    ++outstanding;
    return std::malloc(n);
  }
  static void Release(void* p) {
    if (p != nullptr) --outstanding;
    std::free(p);
  }
};

class KeyedTableMemoryFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = KeyedTableMemory;
    KeyedTableMemory = {FailingMemory::Allocate, FailingMemory::Release};
    FailingMemory::allowed = 1000;
    FailingMemory::outstanding = 0;
  }
  void TearDown() override { KeyedTableMemory = saved_; }
  KeyedTableAllocator saved_{};
};

TEST_F(KeyedTableMemoryFailure, CreateReturnsNullAndKeepsNothing) {
  for (int allowed : {0, 1}) {  // the header fails, or the first block
    SCOPED_TRACE(allowed);
    FailingMemory::allowed = allowed;
    FailingMemory::outstanding = 0;
    EXPECT_EQ(KeyedTableCreate(sizeof(Data)), nullptr);
    EXPECT_EQ(FailingMemory::outstanding, 0);
  }
}

TEST_F(KeyedTableMemoryFailure, FailedGrowthReportsErrorAndLeavesTheTableUsable) {
  TablePtr table = NewTable();
  KeyedTable* t = table.get();
  ASSERT_NE(t, nullptr);
  for (int32_t key = 0; key < 10; ++key) Insert(t, key * 2)->value = key;
  FailingMemory::allowed = 0;
  int flags = KT_CREATE | KT_EXCLUSIVE | KT_FOUND;
  EXPECT_EQ(KeyedTableFind(t, 5, flags), nullptr);
  EXPECT_EQ(flags, KT_CREATE | KT_EXCLUSIVE | KT_ERROR);
  EXPECT_EQ(t->count, 10u);
  EXPECT_EQ(Capacity(t), 10u);
  // Lookups and collisions still work while memory is short.
  for (int32_t key = 0; key < 10; ++key) {
    Data* d = Lookup(t, key * 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value, key);
  }
  Insert(t, 4, KT_COLLISION);
  EXPECT_EQ(Lookup(t, 5), nullptr);
  // Once memory is back, the same insertion succeeds.
  FailingMemory::allowed = 1000;
  Data* d = Insert(t, 5);
  ASSERT_NE(d, nullptr);
  d->value = 55;
  EXPECT_EQ(Capacity(t), 20u);
  EXPECT_EQ(Visit(t).size(), 11u);
  EXPECT_EQ(ValueOf(t, 5), 55);
  EXPECT_EQ(ValueOf(t, 6), 3);
}

// A failure at each allocation in turn, during a run of insertions that
// grows both the entries and the tree: the insertion that needed the memory
// reports KT_ERROR, the table keeps every earlier entry in place, and it
// goes on once memory is back. Destroying it returns every block.
TEST_F(KeyedTableMemoryFailure, FailureAtAnyGrowthLeavesTheTableIntact) {
  std::vector<int32_t> keys = KeysInOrder("descending", 3000);
  for (int allowed = 0; allowed < 12; ++allowed) {
    SCOPED_TRACE("allocations allowed after creation: " + std::to_string(allowed));
    FailingMemory::allowed = 1000;
    FailingMemory::outstanding = 0;
    TablePtr table = NewTable();
    KeyedTable* t = table.get();
    ASSERT_NE(t, nullptr);
    FailingMemory::allowed = allowed;
    size_t next = 0;
    std::vector<Data*> placed;
    for (; next < keys.size(); ++next) {
      int flags = KT_CREATE | KT_EXCLUSIVE;
      auto* d = static_cast<Data*>(KeyedTableFind(t, keys[next], flags));
      if (d == nullptr) {
        ASSERT_EQ(flags, KT_CREATE | KT_EXCLUSIVE | KT_ERROR);
        break;
      }
      d->value = keys[next];
      placed.push_back(d);
    }
    ASSERT_LT(next, keys.size()) << "no allocation failed";
    EXPECT_EQ(t->count, next);
    EXPECT_EQ(Lookup(t, keys[next]), nullptr);
    for (size_t i = 0; i < next; ++i) ASSERT_EQ(Lookup(t, keys[i]), placed[i]);
    FailingMemory::allowed = 1000;
    for (; next < keys.size(); ++next) Insert(t, keys[next])->value = keys[next];
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) expected.emplace_back(*it, *it);
    EXPECT_EQ(Visit(t), expected);
    table.reset();
    EXPECT_EQ(FailingMemory::outstanding, 0);
  }
}

TEST(KeyedTable, BehavesLikeASortedMapOverManyRandomOperations) {
  std::mt19937 rng(20240611);
  TablePtr table = NewTable();
  KeyedTable* t = table.get();
  ASSERT_NE(t, nullptr);
  std::map<int32_t, int32_t> model;
  std::uniform_int_distribution<int> op(0, 99);
  std::uniform_int_distribution<int32_t> nearKey(-300, 300);
  std::uniform_int_distribution<int32_t> anyKey(INT32_MIN, INT32_MAX);
  int32_t nextValue = 1;
  for (int step = 0; step < 5000; ++step) {
    const int32_t key = op(rng) < 90 ? nearKey(rng) : anyKey(rng);
    const int which = op(rng);
    const bool present = model.count(key) != 0;
    SCOPED_TRACE("step " + std::to_string(step) + " key " + std::to_string(key));
    if (which < 40) {  // define: create exclusively
      int flags = KT_CREATE | KT_EXCLUSIVE;
      auto* d = static_cast<Data*>(KeyedTableFind(t, key, flags));
      if (present) {
        ASSERT_EQ(d, nullptr);
        ASSERT_EQ(flags, KT_CREATE | KT_EXCLUSIVE | KT_COLLISION);
      } else {
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(flags, KT_CREATE | KT_EXCLUSIVE | KT_NEW);
        ASSERT_TRUE(AllZero(d, t->entrySize - KeyedTableDataOffset));
        d->value = nextValue;
        model[key] = nextValue++;
      }
    } else if (which < 55) {  // create or find
      int flags = KT_CREATE;
      auto* d = static_cast<Data*>(KeyedTableFind(t, key, flags));
      ASSERT_NE(d, nullptr);
      ASSERT_EQ(flags, KT_CREATE | (present ? KT_FOUND : KT_NEW));
      if (present) {
        ASSERT_EQ(d->value, model[key]);
      } else {
        ASSERT_EQ(d->value, 0);
        d->value = nextValue;
        model[key] = nextValue++;
      }
    } else {  // plain lookup
      int flags = 0;
      auto* d = static_cast<Data*>(KeyedTableFind(t, key, flags));
      ASSERT_EQ(d != nullptr, present);
      ASSERT_EQ(flags, present ? KT_FOUND : 0);
      if (present) {
        ASSERT_EQ(d->value, model[key]);
      }
    }
    if (step == 1500 || step == 3000) {  // empty the table now and then
      KeyedTableClear(t);
      model.clear();
    }
    if (step % 250 == 0) {
      std::vector<std::pair<int32_t, int32_t>> expected(model.begin(), model.end());
      ASSERT_EQ(Visit(t), expected);
    }
  }
  std::vector<std::pair<int32_t, int32_t>> expected(model.begin(), model.end());
  EXPECT_EQ(Visit(t), expected);
  EXPECT_GE(Capacity(t), 640u);  // the run grew the table several times
}

}  // namespace
}  // namespace dvitk

// The keyed table against a std::map: any sequence of look-ups, insertions
// (exclusive or not), clearings and visits, with allocations failing where
// the input says, must leave the table holding exactly the model's keys,
// each entry's data exactly as the caller last wrote it and where it was
// first handed out, and destroying the table must release every block.
//
// Input: the data size, then operations of one byte (kind and flags) and a
// key of one or four bytes.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "search.h"

namespace {

using namespace dvitk;

// Blocks handed out to the table, to catch a block released twice or never.
std::set<void*> gLive;
int gFailIn = -1;  // allocations left before one fails; -1: none fails

void* Allocate(size_t bytes) {
  if (gFailIn == 0) {
    gFailIn = -1;
    return nullptr;
  }
  if (gFailIn > 0) --gFailIn;
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) gLive.insert(p);
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  FUZZ_CHECK(gLive.erase(p) == 1, "release of a block the table does not own");
  std::free(p);
}

// What a data block holds after the caller last wrote it.
std::string Fill(int32_t key, uint32_t stamp, size_t n) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; ++k) s[k] = static_cast<char>(static_cast<uint32_t>(key) * 31 + stamp * 7 + k);
  return s;
}

size_t gDataSize;

void Visit(void* data, int32_t key, void* context) {
  static_cast<std::vector<std::pair<int32_t, std::string>>*>(context)->push_back(
      {key, std::string(static_cast<const char*>(data), gDataSize)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  KeyedTableMemory = {Allocate, Release};
  gDataSize = in.Byte() % 80;
  gFailIn = -1;

  KeyedTable* table = KeyedTableCreate(gDataSize);
  if (table == nullptr) return 0;
  FUZZ_CHECK(KeyedTableDataOffset == 16, std::to_string(KeyedTableDataOffset));

  std::map<int32_t, std::string> model;
  std::map<int32_t, void*> where;  // data pointers stay put until the table is emptied
  uint32_t stamp = 0;
  while (!in.Empty()) {
    uint8_t op = in.Byte();
    // Keys from a small range collide often; full keys reach the extremes.
    int32_t key = op & 0x80 ? static_cast<int32_t>(in.U32()) : static_cast<int8_t>(in.Byte()) / 4;
    switch (op & 0x07) {
      case 0:
      case 1:
      case 2:
      case 3: {  // look up with any flags
        int flagsIn = op & 0x03;
        int flags = flagsIn | (op & 0x40 ? KT_FOUND | KT_NEW : 0);  // stale output bits are dropped
        void* d = KeyedTableFind(table, key, flags);
        FUZZ_CHECK((flags & (KT_CREATE | KT_EXCLUSIVE)) == flagsIn, std::to_string(flags));
        int out = flags & ~flagsIn;
        auto it = model.find(key);
        if (it != model.end()) {
          if (flagsIn & KT_EXCLUSIVE) {
            FUZZ_CHECK(d == nullptr && out == KT_COLLISION, std::to_string(flags));
          } else {
            FUZZ_CHECK(d != nullptr && out == KT_FOUND, std::to_string(flags));
            FUZZ_CHECK(std::memcmp(d, it->second.data(), gDataSize) == 0, "data changed");
            FUZZ_CHECK(d == where[key], "data moved");
          }
        } else if (!(flagsIn & KT_CREATE)) {
          FUZZ_CHECK(d == nullptr && out == 0, std::to_string(flags));
        } else if (out == KT_ERROR) {
          FUZZ_CHECK(d == nullptr, "data with KT_ERROR");
        } else {
          FUZZ_CHECK(d != nullptr && out == KT_NEW, std::to_string(flags));
          FUZZ_CHECK(reinterpret_cast<uintptr_t>(d) % 8 == 0, "data misaligned");
          for (size_t k = 0; k < gDataSize; ++k)
            FUZZ_CHECK(static_cast<unsigned char*>(d)[k] == 0, "new data not zero");
          std::string fill = Fill(key, ++stamp, gDataSize);
          if (gDataSize > 0) std::memcpy(d, fill.data(), gDataSize);
          model[key] = fill;
          where[key] = d;
        }
        if (d != nullptr && (op & 0x20) && gDataSize > 0) {  // the caller rewrites the data
          std::string fill = Fill(key, ++stamp, gDataSize);
          std::memcpy(d, fill.data(), gDataSize);
          model[key] = fill;
        }
        break;
      }
      case 4:  // the next allocation (or a later one) fails
        gFailIn = (op >> 3) & 0x07;
        break;
      case 5:
        KeyedTableClear(table);
        model.clear();
        where.clear();
        break;
      default: {  // visit
        std::vector<std::pair<int32_t, std::string>> visited;
        KeyedTableForEach(table, Visit, &visited);
        FUZZ_CHECK(visited.size() == model.size(), std::to_string(visited.size()));
        size_t k = 0;
        for (const auto& [key2, fill] : model) {
          FUZZ_CHECK(visited[k].first == key2 && visited[k].second == fill, "visit " + std::to_string(k));
          ++k;
        }
        break;
      }
    }
  }
  // Every key of the model is found with its data, and no other.
  for (const auto& [key, fill] : model) {
    int flags = 0;
    void* d = KeyedTableFind(table, key, flags);
    FUZZ_CHECK(d != nullptr && flags == KT_FOUND && std::memcmp(d, fill.data(), gDataSize) == 0,
               std::to_string(key));
  }
  KeyedTableDestroy(table);
  FUZZ_CHECK(gLive.empty(), std::to_string(gLive.size()) + " blocks not released");
  KeyedTableMemory = {std::malloc, std::free};
  return 0;
}

// The wiping allocator under SQLite and the process-wide memory-security switch.
#include "local_storage/cipher/memory.hpp"

#include "memory/secret.hpp"
#include "memory/huge_pages.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace local_storage::cipher {
namespace {

sqlite3_mem_methods system_methods{};
std::atomic<bool> available{false};
std::atomic<bool> wiping{true};

// A large record or value (a state of several MiB) is asked in huge pages
// before SQLite first writes it.
void* advised(void* block, int size) {
  if (block != nullptr) memory::advise_huge_pages(block, static_cast<std::size_t>(size));
  return block;
}

void* wiping_malloc(int size) { return advised(system_methods.xMalloc(size), size); }

void wiping_free(void* block) {
  if (block != nullptr && wiping.load(std::memory_order_relaxed)) {
    memory::wipe_memory(block, static_cast<std::size_t>(system_methods.xSize(block)));
  }
  system_methods.xFree(block);
}

// A reallocation that moves the block would leave the old one unwiped, so
// while wiping, a block is always moved by hand.
void* wiping_realloc(void* block, int size) {
  if (!wiping.load(std::memory_order_relaxed)) return system_methods.xRealloc(block, size);
  void* moved = advised(system_methods.xMalloc(size), size);
  if (moved == nullptr) return nullptr;
  const int old_size = system_methods.xSize(block);
  std::memcpy(moved, block, static_cast<std::size_t>(std::min(old_size, size)));
  wiping_free(block);
  return moved;
}

int wiping_size(void* block) { return system_methods.xSize(block); }
int wiping_roundup(int size) { return system_methods.xRoundup(size); }
int wiping_init(void* data) { return system_methods.xInit(data); }
void wiping_shutdown(void* data) { system_methods.xShutdown(data); }

// Before main, while SQLite cannot have started.
[[maybe_unused]] const bool installed_before_main = install_wiping_allocator();

}  // namespace

bool install_wiping_allocator() {
  if (available.load()) return true;
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &system_methods) != SQLITE_OK) return false;
  sqlite3_mem_methods methods{wiping_malloc, wiping_free,   wiping_realloc,  wiping_size,
                              wiping_roundup, wiping_init, wiping_shutdown, system_methods.pAppData};
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) return false;
  sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
  // Nothing reads SQLite's memory statistics: without them an allocation
  // takes no global mutex, which every allocation needs without lookaside.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  available.store(true);
  return true;
}

bool memory_security_available() { return available.load(); }

bool memory_security() { return available.load() && wiping.load(); }

bool set_memory_security(bool on) {
  if (on && !available.load()) return false;
  wiping.store(on);
  return true;
}

}  // namespace local_storage::cipher

#include "references/remote/snapshot_memory.hpp"

#include "local_storage/cipher/memory.hpp"
#include "memory/secret.hpp"
#include "sqlite/sqlite.hpp"

#include <sqlite3.h>
#include <sys/mman.h>

#include <utility>

namespace references::remote {

SnapshotMemory::SnapshotMemory(std::size_t capacity) : capacity_(capacity) {
  // A system that counts reserved space against its commit limit (strict
  // overcommit) may refuse the whole capacity: then less of it.
  for (;;) {
    void* reserved =
        mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved != MAP_FAILED) {
      data_ = static_cast<unsigned char*>(reserved);
      break;
    }
    if (capacity_ / 2 < least_snapshot_capacity) throw sqlite::Error(SQLITE_NOMEM, "snapshot memory not reserved");
    capacity_ /= 2;
  }
  // Written from the start, page after page: in huge pages (where the system
  // has them) a few faults take what would be thousands of small ones.
  madvise(data_, capacity_, MADV_HUGEPAGE);
}

SnapshotMemory::SnapshotMemory(SnapshotMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(other.capacity_), used_(other.used_) {}

SnapshotMemory::~SnapshotMemory() {
  if (data_ == nullptr) return;
  if (local_storage::cipher::memory_security()) memory::wipe_memory(data_, used_);
  munmap(data_, capacity_);
}

}  // namespace references::remote

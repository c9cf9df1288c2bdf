#include "references/remote/snapshot_memory.hpp"

#include "local_storage/cipher/memory.hpp"
#include "local_storage/cipher/secret.hpp"
#include "sqlite/sqlite.hpp"

#include <sqlite3.h>
#include <sys/mman.h>

#include <utility>

namespace references::remote {

SnapshotMemory::SnapshotMemory(std::size_t capacity) : capacity_(capacity) {
  void* reserved = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) throw sqlite::Error(SQLITE_NOMEM, "snapshot memory not reserved");
  // Written from the start, page after page: in huge pages (where the system
  // has them) a few faults take what would be thousands of small ones.
  madvise(reserved, capacity, MADV_HUGEPAGE);
  data_ = static_cast<unsigned char*>(reserved);
}

SnapshotMemory::SnapshotMemory(SnapshotMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(other.capacity_), used_(other.used_) {}

SnapshotMemory::~SnapshotMemory() {
  if (data_ == nullptr) return;
  if (local_storage::cipher::memory_security()) local_storage::cipher::wipe_memory(data_, used_);
  munmap(data_, capacity_);
}

}  // namespace references::remote

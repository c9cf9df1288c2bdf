// The memory a publication snapshot lives in: address space reserved once,
// of which only the pages written are taken from the system, handed to
// SQLite as the buffer of an in-memory database (sqlite3_deserialize without
// SQLITE_DESERIALIZE_FREEONCLOSE), then wiped and given back.
//
//   SnapshotMemory memory(snapshot_capacity);
//   sqlite3_deserialize(db, "main", memory.data(), 0, memory.capacity(), 0);
//   ...  // the connection closed, or the database detached
//   memory.used(size);  // what is wiped at release
//
// The pages come straight from the system whatever the state of the heap
// (whether a block freed to the heap goes back to the system depends on the
// allocator's moving thresholds, so a copy through the heap took fresh pages
// in some runs and not in others), and SQLite writes the database into them
// in place.
#pragma once

#include <cstddef>

namespace references::remote {

/// The address space reserved for a snapshot, the largest copy it can hold,
/// halved while the system refuses it down to the least.
inline constexpr std::size_t snapshot_capacity = std::size_t{4} << 30;
inline constexpr std::size_t least_snapshot_capacity = std::size_t{64} << 20;

class SnapshotMemory {
 public:
  /// Throws sqlite::Error (SQLITE_NOMEM) when the space cannot be reserved.
  explicit SnapshotMemory(std::size_t capacity);
  ~SnapshotMemory();
  SnapshotMemory(SnapshotMemory&& other) noexcept;
  SnapshotMemory& operator=(SnapshotMemory&&) = delete;
  SnapshotMemory(const SnapshotMemory&) = delete;

  unsigned char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

  /// The bytes written from the start, wiped at release while memory
  /// security is on, as the allocator under SQLite wipes what it frees.
  void used(std::size_t bytes) { used_ = bytes; }

  /// Never given back: a connection may still read it.
  void abandon() { data_ = nullptr; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

}  // namespace references::remote

// The write gate of the pre-update backup. While a backup pauses writes the
// process-wide flag PAUSED is set and every whole-file replacement and every
// command is refused; WRITES lets the backup wait for the replacements under
// way and then exclude them while it copies the profile's files.
#pragma once

#include "domain/app_error.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace local_storage::write_gate {

/// Set while a pre-update backup pauses writes.
inline std::atomic<bool> PAUSED{false};

/// UpdatePaused "Mise à jour en préparation. Les écritures sont temporairement suspendues.".
domain::AppError paused_error();
/// Validation "Sauvegarde avant mise à jour impossible. Installation suspendue, données conservées.".
domain::AppError backup_failed_error();

/// A reader-writer lock guarding no data. Writers hold it shared for a whole
/// replacement, the backup exclusively while it copies. An exclusive holder
/// that leaves by an exception marks the gate broken for the rest of the
/// process; shared acquisitions then fail.
class WriteGate {
 public:
  class Shared {
   public:
    explicit Shared(WriteGate& gate) : lock_(gate.mutex_) {}

   private:
    std::shared_lock<std::shared_mutex> lock_;
  };

  class Exclusive {
   public:
    explicit Exclusive(WriteGate& gate)
        : gate_(gate), lock_(gate.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ~Exclusive() {
      if (std::uncaught_exceptions() > exceptions_) gate_.broken_.store(true);
    }

   private:
    WriteGate& gate_;
    std::unique_lock<std::shared_mutex> lock_;
    int exceptions_;
  };

  /// Waits for the exclusive holder to leave; throws backup_failed_error() when the gate is broken.
  Shared shared();
  Exclusive exclusive() { return Exclusive(*this); }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> broken_{false};
};

inline WriteGate WRITES;

/// The pause of writes; clears PAUSED when destroyed.
class Pause {
 public:
  /// Sets PAUSED from clear to set; throws backup_failed_error() and changes nothing when it was set.
  static Pause begin();

  Pause(Pause&& other) noexcept : active_(std::exchange(other.active_, false)) {}
  Pause& operator=(Pause&&) = delete;
  Pause(const Pause&) = delete;
  ~Pause() {
    if (active_) PAUSED.store(false);
  }

 private:
  Pause() = default;
  bool active_ = true;
};

}  // namespace local_storage::write_gate

// The pre-update write gate: pause flag, reader-writer gate and its errors.
#include "local_storage/write_gate.hpp"

namespace local_storage::write_gate {

domain::AppError paused_error() {
  return domain::AppError::update_paused("Mise à jour en préparation. Les écritures sont temporairement suspendues.");
}

domain::AppError backup_failed_error() {
  return domain::AppError::validation(
      "Sauvegarde avant mise à jour impossible. Installation suspendue, données conservées.");
}

WriteGate::Shared WriteGate::shared() {
  Shared held(*this);
  // Tested only once the lock is held: ~Exclusive sets the flag before its lock member is
  // released, so a writer that waited behind a failed backup sees it.
  if (broken_.load()) throw backup_failed_error();
  return held;
}

Pause Pause::begin() {
  bool expected = false;
  // Test and set are one atomic step, so two concurrent callers cannot both obtain a Pause.
  if (!PAUSED.compare_exchange_strong(expected, true)) throw backup_failed_error();
  return Pause();
}

}  // namespace local_storage::write_gate

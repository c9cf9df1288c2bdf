// The attested set and its comparison keys.
#include "sync_protocol/cahier_vt/attested.hpp"

namespace sync_protocol::cahier_vt {

// Turns pointings and installation rows into canonical text keys and keeps them in two sets, so
// that a query is a key comparison. Adding and asking go through the same key functions, so both
// sides set aside the same details: a reserve reference becomes a plain "R" whatever number it
// cites, and the label of a row is dropped. An entry also holds its fiche id, and for a pointing
// its operation.
std::string Attested::value(std::string_view text) {
  return reserve_reference(text) ? std::string("R") : std::string(text);
}

std::string Attested::record_key(const Record& pointing) {
  Record copy = pointing;
  copy.value = value(copy.value);
  return common::to_text(copy);
}

std::string Attested::installation_key(const Installation& row) {
  Installation copy = row;
  copy.label.clear();
  for (auto& [key, cell] : copy.cells) cell = value(cell);
  return common::to_text(copy);
}

void Attested::add_record(std::string_view fiche_id, std::string_view operation, const Record& pointing) {
  records_.emplace(std::string(fiche_id), std::string(operation), record_key(pointing));
}

void Attested::add_installation(std::string_view fiche_id, const Installation& row) {
  installations_.emplace(std::string(fiche_id), installation_key(row));
}

bool Attested::record(std::string_view fiche_id, std::string_view operation, const Record& pointing) const {
  if (records_.empty()) return false;
  return records_.contains(std::make_tuple(std::string(fiche_id), std::string(operation), record_key(pointing)));
}

bool Attested::installation(std::string_view fiche_id, const Installation& row) const {
  if (installations_.empty()) return false;
  return installations_.contains(std::make_pair(std::string(fiche_id), installation_key(row)));
}

}  // namespace sync_protocol::cahier_vt

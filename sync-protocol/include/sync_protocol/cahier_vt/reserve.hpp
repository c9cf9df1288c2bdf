// Reserves of a notebook (pièce 5), their lifting and their photo references.
#pragma once

#include <common/record.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sync_protocol::cahier_vt {

struct Lift {
  std::string date;
  std::string name;
  std::string function;
  std::string visa;
  std::string observations;
  std::string signed_by;  // the three signer texts are written only when not empty
  std::string signed_name;
  std::string signed_at;
  static const common::Record<Lift>& record();
  friend bool operator==(const Lift& a, const Lift& b) { return common::record_equal(a, b); }
};

struct PhotoRef {
  std::string id;
  std::string name;
  static const common::Record<PhotoRef>& record();
  friend bool operator==(const PhotoRef& a, const PhotoRef& b) { return common::record_equal(a, b); }
};

struct Reserve {
  std::string id;
  std::uint32_t number = 0;  // cited as "R" followed by it
  std::string identification;
  std::string observations;
  std::optional<bool> blocking;  // written only when present
  std::optional<Lift> lift;      // always written; absent: open
  std::vector<PhotoRef> photos;  // written only when not empty
  static const common::Record<Reserve>& record();
  friend bool operator==(const Reserve& a, const Reserve& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt

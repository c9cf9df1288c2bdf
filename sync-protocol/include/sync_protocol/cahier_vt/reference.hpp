// The lines of a notebook's first two pièces: reference documents and
// aide-mémoire entries.
#pragma once

#include <common/record.hpp>

#include <string>

namespace sync_protocol::cahier_vt {

struct ReferenceDoc {
  std::string id;
  std::string label;  // written only when not empty
  std::string document;
  std::string edition_date;
  std::string index;
  std::string rectificatif;
  static const common::Record<ReferenceDoc>& record();
  friend bool operator==(const ReferenceDoc& a, const ReferenceDoc& b) { return common::record_equal(a, b); }
};

struct AideMemoire {
  std::string id;
  std::string identifier;
  std::string version;
  std::string version_date;
  std::string title;
  static const common::Record<AideMemoire>& record();
  friend bool operator==(const AideMemoire& a, const AideMemoire& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt

// The body of a fiche: sections of operations, the control points pointed on
// site. An operation's id keys the fiche's pointings and the cells of group
// rows.
#pragma once

#include <common/record.hpp>

#include <string>
#include <vector>

namespace sync_protocol::cahier_vt {

struct Operation {
  std::string id;
  std::string label;
  bool value = false;  // a measure is recorded with the pointing
  bool applicable = true;
  std::string tolerance;
  bool added = false;  // added by hand, not drawn from the checklist
  static const common::Record<Operation>& record();
  friend bool operator==(const Operation& a, const Operation& b) { return common::record_equal(a, b); }
};

struct Section {
  std::string title;
  std::vector<Operation> operations;
  static const common::Record<Section>& record();
  friend bool operator==(const Section& a, const Section& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt

// The cover page of a VT notebook: numbering, place, the three signature
// blocks and, for the contract template, client, holders, contract number,
// zone and phase. The readers take any text; the notebook check bounds them.
#pragma once

#include "sync_protocol/cahier_vt/signatory.hpp"

#include <common/record.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sync_protocol::cahier_vt {

struct Header {
  std::string title;
  std::string number;
  std::string indice;
  std::string edition_date;
  std::optional<std::string> establishment_id;
  std::string establishment;
  std::optional<std::string> logo_hash;
  std::string uo;
  std::string chantier;
  std::string line;
  std::string location;
  std::string centre;
  std::string perimeter;
  bool external_control = false;
  Signatory preparation;
  Signatory responsible;
  std::optional<Signatory> moe;
  std::optional<Party> client;   // written only when present
  std::vector<Party> holders;    // written only when not empty
  std::string market;            // the last three written only when not empty
  std::string zone;
  std::string phase;
  static const common::Record<Header>& record();
  friend bool operator==(const Header& a, const Header& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt

// A company of the companies directory as the central service holds it: the
// answer of "/v1/companies" to a save or a get. Members the reader does not
// know are skipped; an array of the seven members in declared order reads too.
#pragma once

#include "common/record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace cloud::companies {

struct SharedCompany {
  std::string id;
  std::string name;
  std::string owner;
  std::int64_t revision = 0;
  bool deleted = false;
  std::optional<std::string> logo_hash;  // SHA-256 of the logo PNG, lowercase hex
  std::optional<std::string> logo;       // the PNG in standard base64
  static const common::Record<SharedCompany>& record();
  friend bool operator==(const SharedCompany& a, const SharedCompany& b) { return common::record_equal(a, b); }
};

}  // namespace cloud::companies

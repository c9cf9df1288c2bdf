// The companies directory as exchanged with "/v1/companies": a company as
// the central service holds it (the answer to a save or a get), one entry of
// its listing, and a company changed on both sides that waits for the user.
// The two received records skip members the reader does not know; an array
// of every member in declared order reads too.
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

struct CompanyRevision {
  std::string id;
  std::int64_t revision = 0;
  static const common::Record<CompanyRevision>& record();
  friend bool operator==(const CompanyRevision& a, const CompanyRevision& b) { return common::record_equal(a, b); }
};

struct Conflict {
  std::string id;
  std::string name;         // the name stored on this workstation
  std::string remote_name;  // the name the service holds
  bool remote_deleted = false;
  static const common::Record<Conflict>& record();
  friend bool operator==(const Conflict& a, const Conflict& b) { return common::record_equal(a, b); }
};

}  // namespace cloud::companies

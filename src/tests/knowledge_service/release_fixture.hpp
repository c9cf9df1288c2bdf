// Signed knowledge releases for the tests: a valid release written as its
// payload, signed by a test key, on a migrated database whose installed
// reference library version can be set.
#pragma once

#include "database/schema.hpp"
#include "knowledge/tests/knowledge_fixtures.hpp"
#include "tests/database/fixture.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include <common/json.hpp>
#include <common/record.hpp>
#include <knowledge/bundle.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace release_testing {

inline constexpr std::int64_t issued = 1'700'000'000;

/// The valid release of the knowledge fixtures at `version`, issued at `issued`.
inline knowledge::bundle::Bundle release(std::uint64_t version, std::uint64_t corpus_version = 1) {
  knowledge::bundle::Bundle held = knowledge_fixtures::valid_release();
  held.version = version;
  held.corpus_version = corpus_version;
  held.issued_at = issued;
  held.expires_at = issued + 86'400;
  return held;
}

inline std::string payload_of(const knowledge::bundle::Bundle& held) { return common::to_text(held); }

inline std::string signed_text(const procedure_packages::Signer& signer, std::string_view payload) {
  return signer.envelope_of_text(payload).dump();
}

inline std::string signed_release(const procedure_packages::Signer& signer, const knowledge::bundle::Bundle& held) {
  return signed_text(signer, payload_of(held));
}

/// The migrated schema in memory, with the installed reference library at `library_version`.
inline sqlite::Connection release_database(std::int64_t library_version = 0) {
  sqlite::Connection db = sqlite::Connection::open(":memory:");
  database_testing::apply_versions(db, database::schema_version, false);
  db.execute("UPDATE reference_remote_state SET installed_version=?1 WHERE id=1", library_version);
  return db;
}

}  // namespace release_testing

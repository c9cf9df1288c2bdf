// The writes of the NS1 library for the command ns1_change: the catalogue
// versions from import to publication, and the material requests.
//
//   const nlohmann::json answer = ns1::change(db, user, "publish", R"({"id":"v-1","revision":1})", now);
//
// `data` is the JSON text of the call's data, read member by member (see
// ns1::Data): a large record is read straight from its text.
//
// One transaction per call: the action, then one audit event "ns1_" +
// action (entity type "ns1", entity id the text member `id` of `data`), then
// the commit; any refusal rolls everything back. The one exception: an
// import whose token is known answers its version at once, writing nothing.
// The caller holds the store mutex; `now` is the store clock's Unix seconds.
#pragma once

#include "domain/user.hpp"
#include "ns1/members.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace ns1 {

/// Validation "Action inconnue" for an unknown action name, before any
/// right; common::ReadError when `data` is no JSON text.
nlohmann::json change(sqlite::Connection& db, const domain::User& user, std::string_view action,
                      std::string_view data, std::int64_t now);

/// What one action answers, and whether the frame records it.
struct Outcome {
  nlohmann::json answer;
  bool audited = true;
};

// The version actions (catalogue.cpp) and the request actions (requests.cpp).
Outcome import_version(sqlite::Connection& db, const domain::User& user, const Data& data);
Outcome repair_version(sqlite::Connection& db, const domain::User& user, const Data& data);
Outcome review_version(sqlite::Connection& db, const domain::User& user, const Data& data);
Outcome publish_version(sqlite::Connection& db, const domain::User& user, const Data& data);
Outcome rollback_version(sqlite::Connection& db, const domain::User& user, const Data& data);
Outcome cancel_version(sqlite::Connection& db, const domain::User& user, const Data& data);
Outcome delete_version(sqlite::Connection& db, const domain::User& user, const Data& data);
Outcome save_request(sqlite::Connection& db, const domain::User& user, const Data& data, std::int64_t now);
Outcome delete_request(sqlite::Connection& db, const domain::User& user, const Data& data);
Outcome delete_export(sqlite::Connection& db, const domain::User& user, const Data& data);

/// The project deletion's erasure of the project's rows: its requests with
/// their revisions, lines and exports, inside the caller's transaction, after
/// the tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace ns1

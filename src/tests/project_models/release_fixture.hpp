// A workstation bound to the doubles' organisation with one allowed project,
// a library knowledge release served to the project models, a signing key
// installed as the documentary key, and project releases of that project
// signed with it.
#pragma once

#include "project_models/models.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "common/record.hpp"

#include "knowledge/tests/project_fixtures.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace project_models_testing {

using documentary_testing::organization;
using documentary_testing::project;
using nlohmann::json;
namespace kp = knowledge::project;

/// The fixtures' valid library release, issued at `issued_at`.
inline knowledge::bundle::Bundle release_at(std::int64_t issued_at) {
  knowledge::bundle::Bundle release = knowledge_fixtures::valid_release();
  release.issued_at = issued_at;
  release.expires_at = issued_at + 86'400;
  return release;
}

/// The fixtures' project bundle moved to `scope`, reviewed again.
inline kp::Bundle bundle_in(const knowledge::bundle::Bundle& release, const knowledge::Scope& scope,
                            std::uint64_t version = 1) {
  kp::Bundle bundle = project_fixtures::project_bundle(release);
  bundle.version = version;
  bundle.scope = scope;
  for (auto& [id, proof] : bundle.proofs) proof.scope = scope;
  kp::Binding& binding = bundle.bindings.at("b1");
  binding.scope = scope;
  project_fixtures::review_binding(binding, project_fixtures::all_proofs(release, bundle));
  return bundle;
}

class ReleaseDesk : public documentary_testing::DocumentaryDesk {
 protected:
  ReleaseDesk() : key_(signer_) { serve_release(release_at(project_access::now() - 1'000)); }
  ~ReleaseDesk() override { project_models::use_library_source(nullptr); }

  void serve_release(const knowledge::bundle::Bundle& release) {
    release_ = release;
    project_models::use_library_source([release](const sqlite::Connection&) { return release; });
  }

  kp::Bundle own_bundle(std::uint64_t version = 1) const {
    return bundle_in(release_, knowledge::Scope::of_project(organization, project), version);
  }
  std::string envelope_of(const kp::Bundle& bundle) const {
    return common::write_json(signer_.envelope_of_text(common::to_text(bundle)));
  }

  template <class Work>
  auto on_db(Work&& work) {
    return state().with_store("", [&](shell::Store& store) { return work(store.connection); });
  }
  /// install() on the store, or "<code>: <message>" of its refusal.
  std::string install(const std::string& envelope, std::int64_t now) {
    try {
      return on_db([&](sqlite::Connection& db) {
               return project_models::install(db, project, envelope, project_models::verification_key(), release_,
                                              now);
             })
          .dump();
    } catch (const domain::AppError& error) {
      return std::string(domain::kind_name(error.kind())) + ": " + error.message();
    }
  }
  std::int64_t count(const std::string& sql) {
    return on_db([&](sqlite::Connection& db) { return db.query_int(sql); });
  }

  /// An ITE sheet of the project with versions 1..`versions`, named "<sheet>-v<n>".
  void add_sheet(const std::string& sheet, int versions) {
    on_db([&](sqlite::Connection& db) {
      const std::string user = db.query_optional_text("SELECT id FROM users LIMIT 1").value();
      db.execute("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,"
                 "updated_at,project_id) VALUES(?1,'Fiche','{}','{}',?2,?2,'t','t',?3)",
                 sheet, user, project);
      for (int version = 1; version <= versions; ++version)
        db.execute("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
                   "VALUES(?1,?2,?3,'{}','{}',?4,'t')",
                   sheet + "-v" + std::to_string(version), sheet, version, user);
    });
  }
  /// Stores the accepted state of `sheet` naming `version`, its members out
  /// of order; answers the state's digest.
  std::string accept_sheet(const std::string& sheet, const std::string& version) {
    const std::string state = R"({"projectId":")" + std::string(project) + R"(","payload":{"data":{"version":)" +
                              R"({"note":"é","id":")" + version + R"("}}}})";
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT OR REPLACE INTO sync_bases(kind,entity_id,state_json) VALUES('sheet',?1,?2)", sheet, state);
    });
    return common::sha256_hex(common::write_json(json::parse(state)));
  }
  /// Stores the project's accepted state holding `records`.
  void accept_project(const json& records) {
    const json state = {{"payload", {{"data", {{"records", records}}}}}, {"projectId", project}};
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT OR REPLACE INTO sync_bases(kind,entity_id,state_json) VALUES('project',?1,?2)", project,
                 state.dump());
    });
  }

  procedure_packages::Signer signer_;
  procedure_packages::SignerKey key_;
  knowledge::bundle::Bundle release_;
};

}  // namespace project_models_testing

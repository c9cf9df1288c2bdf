// A workstation bound to the doubles' organisation with one allowed project,
// a library knowledge release served to the project models, a signing key
// installed as the documentary key, and project releases of that project
// signed with it.
#pragma once

#include "project_models/models.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/procedures/signed_packages.hpp"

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

  procedure_packages::Signer signer_;
  procedure_packages::SignerKey key_;
  knowledge::bundle::Bundle release_;
};

}  // namespace project_models_testing

// The project's geo sources: geo_import (a file of the workstation),
// geo_import_document (a version of an input document), geo_reference (an
// official reference PDF), geo_source (the verified bytes, readers included),
// geo_xlsx (a workbook's parts) and geo_export (a drawn plan written where
// the user chose). Each holds the store from the gate to its end.
#include "geo/export.hpp"
#include "geo/plans.hpp"
#include "geo/sources.hpp"
#include "geo/workbook.hpp"

#include "doors/gate.hpp"
#include "doors/sheet_files.hpp"
#include "references/object_store.hpp"
#include "references/remote/demand.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <string>

namespace commands::geo {
using namespace ::geo;
namespace {

// The signed-in writer's store, the project past its guard.
template <class Work>
auto on_writable_project(shell::AppState& state, std::string_view project_id, Work&& work) {
  return doors::locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    projects::active_project(store.connection, project_id, store.clock().unix_seconds());
    return work(store);
  });
}

Source geo_import(shell::AppState& state, std::string project_id, std::string path) {
  return on_writable_project(state, project_id, [&](shell::Store& store) {
    return import_file(store.connection, project_id, std::filesystem::path(path));
  });
}

Source geo_import_document(shell::AppState& state, std::string project_id, std::string document_id,
                           std::string version_id) {
  return on_writable_project(state, project_id, [&](shell::Store& store) {
    return import_document(store.connection, project_id, document_id, version_id, store.clock().unix_seconds());
  });
}

// The official PDF fetched on demand and checked against the signed
// catalogue before the store is taken.
asio::awaitable<Source> geo_reference(shell::App& app, std::string project_id, std::string id) {
  co_await ::references::remote::demand::ensure_pdf(app, id);
  co_return co_await doors::sheet_files::on_blocking_pool(
      app,
      [&app, &project_id, &id] {
        const std::filesystem::path objects = ::references::objects(app);
        return on_writable_project(doors::sheet_files::state_of(app), project_id, [&](shell::Store& store) {
          const std::vector<std::uint8_t> pdf = ::references::verified_pdf_bytes(store.connection, objects, id);
          return add_reference(store.connection, project_id, id, pdf);
        });
      },
      "Import interrompu.");
}

shell::RawBytes geo_source(shell::AppState& state, std::string project_id, std::string id,
                           std::optional<std::string> expected_sha) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    return shell::RawBytes{source(store.connection, project_id, id, expected_sha, store.clock().unix_seconds())};
  });
}

shell::TextMap geo_xlsx(shell::AppState& state, std::string project_id, std::string id,
                        std::optional<std::string> expected_sha) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const std::vector<std::uint8_t> workbook =
        source(store.connection, project_id, id, expected_sha, store.clock().unix_seconds());
    return workbook_parts({reinterpret_cast<const char*>(workbook.data()), workbook.size()});
  });
}

void geo_export(shell::AppState& state, std::string project_id, std::string path, shell::Bytes bytes) {
  doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    project_exists(store.connection, project_id, store.clock().unix_seconds());
    write_export(std::filesystem::path(path), bytes);
  });
}

}  // namespace
}  // namespace commands::geo

namespace commands {

void register_geo_sources(shell::Registry& registry) {
  registry.serve("geo_import", &geo::geo_import);
  registry.serve("geo_import_document", &geo::geo_import_document);
  registry.serve("geo_reference", &geo::geo_reference);
  registry.serve("geo_source", &geo::geo_source);
  registry.serve("geo_xlsx", &geo::geo_xlsx);
  registry.serve("geo_export", &geo::geo_export);
}

}  // namespace commands

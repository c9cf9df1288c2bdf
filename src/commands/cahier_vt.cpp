// The VT notebook commands: creating, saving and listing the notebooks of a
// project. Each takes the store through the gate and the session, then runs
// its routine of cahier_vt/cahier_vt.hpp on the held store.
#include "cahier_vt/cahier_vt.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <utility>

namespace commands {
namespace {

// The central administrator check runs before the store is taken (lock
// order); a role changed meanwhile counts as it is now.
template <class Work>
auto as_signed_in(shell::AppState& state, Work&& work) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    return work(store.connection, user, administrator && user.role == domain::Role::admin,
                store.clock().unix_seconds());
  });
}

cahier_vt::NotebookAnswer cahier_vt_create(shell::AppState& state, std::string project_id, cahier_vt::CahierVt cahier) {
  return as_signed_in(state,
                      [&](sqlite::Connection& db, const domain::User& user, bool administrator, std::int64_t now) {
                        return cahier_vt::create(db, user, administrator, project_id, std::move(cahier), now);
                      });
}

// The notebook is read once the revision is known to be current: a stale
// save of a large notebook is refused without building it.
cahier_vt::NotebookAnswer cahier_vt_save(shell::AppState& state, std::string id, std::int64_t expected_revision,
                                         shell::Deferred<cahier_vt::CahierVt> cahier,
                                         std::optional<std::vector<std::string>> seen_acts) {
  return as_signed_in(
      state, [&](sqlite::Connection& db, const domain::User& user, bool administrator, std::int64_t now) {
        const cahier_vt::Stored stored = cahier_vt::admitted_change(db, user, id, expected_revision, now);
        return cahier_vt::commit_admitted(db, user, administrator, id, stored, cahier.read(), seen_acts,
                                          cahier_vt::Road::save, now);
      });
}

// The answer is written while the store is held, each notebook as it is viewed.
shell::WrittenJson cahier_vt_list(shell::AppState& state, std::string project_id) {
  return as_signed_in(state,
                      [&](sqlite::Connection& db, const domain::User& user, bool administrator, std::int64_t now) {
                        return shell::WrittenJson{cahier_vt::list(db, user, administrator, project_id, now)};
                      });
}

cahier_vt::NotebookAnswer cahier_vt_trash(shell::AppState& state, std::string id, std::int64_t expected_revision,
                                          std::string confirmation) {
  return as_signed_in(state,
                      [&](sqlite::Connection& db, const domain::User& user, bool administrator, std::int64_t now) {
                        return cahier_vt::trash(db, user, administrator, id, expected_revision, confirmation, now);
                      });
}

cahier_vt::NotebookAnswer cahier_vt_restore(shell::AppState& state, std::string id, std::int64_t expected_revision) {
  return as_signed_in(state,
                      [&](sqlite::Connection& db, const domain::User& user, bool administrator, std::int64_t now) {
                        return cahier_vt::restore(db, user, administrator, id, expected_revision, now);
                      });
}

nlohmann::json cahier_vt_history(shell::AppState& state, std::string id) {
  return as_signed_in(state, [&](sqlite::Connection& db, const domain::User&, bool, std::int64_t now) {
    return cahier_vt::history(db, id, now);
  });
}

cahier_vt::NotebookAnswer cahier_vt_new_edition(shell::AppState& state, std::string id) {
  return as_signed_in(state,
                      [&](sqlite::Connection& db, const domain::User& user, bool administrator, std::int64_t now) {
                        return cahier_vt::new_edition(db, user, administrator, id, now);
                      });
}

nlohmann::json cahier_vt_purge_summary(shell::AppState& state, std::string id) {
  return as_signed_in(state, [&](sqlite::Connection& db, const domain::User&, bool, std::int64_t now) {
    return cahier_vt::purge_summary(db, id, now);
  });
}

nlohmann::json cahier_vt_photo_add(shell::AppState& state, std::string cahier_id, std::string reserve_id,
                                   std::string name, std::string mime, shell::Bytes bytes) {
  return as_signed_in(state,
                      [&](sqlite::Connection& db, const domain::User& user, bool administrator, std::int64_t now) {
                        const cahier_vt::NewPhoto photo{std::move(cahier_id), std::move(reserve_id), std::move(name),
                                                        std::move(mime), std::move(bytes)};
                        auto stored = cahier_vt::add_photo(db, user, administrator, photo, now);
                        return nlohmann::json{{"id", std::move(stored.id)}, {"name", std::move(stored.name)}};
                      });
}

std::optional<std::string> cahier_vt_photo(shell::AppState& state, std::string id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    return cahier_vt::photo_data_url(store.connection, id, store.clock().unix_seconds());
  });
}

}  // namespace

void register_cahier_vt(shell::Registry& registry) {
  namespace notebook = sync_protocol::cahier_vt;
  using notebook::CahierVt;
  // A new notebook's lists are counted while the call is read, before a fiche
  // is built; not its reserves, which creating empties.
  const domain::AppError too_many = cahier_vt::refused_notebook(notebook::too_many_elements);
  registry.serve("cahier_vt_create", &cahier_vt_create,
                 {shell::Cap::member_of<CahierVt>("cahier", "references", notebook::max_references, too_many),
                  shell::Cap::member_of<CahierVt>("cahier", "aideMemoire", notebook::max_aide_memoire, too_many),
                  shell::Cap::member_of<CahierVt>("cahier", "generics", notebook::max_generics, too_many),
                  shell::Cap::member_of<CahierVt>("cahier", "fiches", notebook::max_fiches, too_many)});
  registry.serve("cahier_vt_save", &cahier_vt_save);
  registry.serve("cahier_vt_list", &cahier_vt_list);
  registry.serve("cahier_vt_trash", &cahier_vt_trash);
  registry.serve("cahier_vt_restore", &cahier_vt_restore);
  registry.serve("cahier_vt_history", &cahier_vt_history);
  registry.serve("cahier_vt_new_edition", &cahier_vt_new_edition);
  registry.serve("cahier_vt_purge_summary", &cahier_vt_purge_summary);
  registry.serve("cahier_vt_photo_add", &cahier_vt_photo_add);
  registry.serve("cahier_vt_photo", &cahier_vt_photo);
}

}  // namespace commands

// The synchronisation run: the uploads of local changes, then the listing,
// the downloads, the agreements and the conflicts, then the outcome.
#include "cloud/companies/sync.hpp"

#include "cloud/business.hpp"
#include "cloud/cloud.hpp"
#include "account/errors.hpp"
#include "account/guard.hpp"
#include "database/stamps.hpp"
#include "doors/gate.hpp"
#include "local_storage/atomic_write.hpp"
#include "local_storage/stored_files.hpp"
#include "platform/folders.hpp"
#include "projects/companies.hpp"
#include "projects/png_check.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "account/central.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace cloud::companies {
namespace {

using domain::AppError;

constexpr std::string_view changed_profile = "Profil changé pendant la synchronisation des entreprises";

// The running flag, taken without waiting and given back on every exit,
// also when the task is abandoned.
class SyncingFlag {
 public:
  SyncingFlag() {
    bool idle = false;
    if (!SYNCING.compare_exchange_strong(idle, true)) throw account::error("Synchronisation des entreprises déjà en cours");
  }
  ~SyncingFlag() { SYNCING.store(false); }
  SyncingFlag(const SyncingFlag&) = delete;
  SyncingFlag& operator=(const SyncingFlag&) = delete;
};

struct Pending {
  std::string id;
  std::string name;
  std::optional<std::string> logo_hash;
  bool deleted = false;
  std::int64_t local_revision = 0;
  std::int64_t base_revision = 0;
};

struct LocalView {
  bool exists = false;
  std::int64_t revision = 0;
  std::optional<std::int64_t> local_revision;
  std::optional<std::int64_t> remote_revision;
};

struct Run {
  shell::App& app;
  shell::AppState& state;
  std::uint64_t epoch;
  domain::User user;
  std::string organization;
  std::vector<std::pair<std::string, std::string>> rejections;
  std::vector<Conflict> conflicts;
  std::uint64_t received = 0;

  void same_epoch() const {
    if (account::session_epoch() != epoch) throw account::error(std::string(changed_profile));
  }
};

// "« name »" followed by the rest of the sentence.
std::string quoted(std::string_view name, std::string_view rest) {
  return "« " + std::string(name) + " »" + std::string(rest);
}

void upsert_state(sqlite::Connection& db, std::string_view id, std::int64_t remote, std::int64_t local) {
  db.execute(
      "INSERT INTO company_remote_state(id,remote_revision,local_revision) VALUES(?1,?2,?3) "
      "ON CONFLICT(id) DO UPDATE SET remote_revision=excluded.remote_revision,local_revision=excluded.local_revision",
      id, remote, local);
}

std::string hash_of(std::span<const std::uint8_t> bytes) {
  return common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One request posted on the blocking pool, its answer dropped once the
// central session changed.
template <class Answer>
asio::awaitable<Answer> post(const Run& run, std::string body) {
  shell::App& app = run.app;
  Answer answer = co_await shell::blocking(
      app.runtime(), [&app, &body] { return business::send<Answer>(app, companies_path, body); });
  run.same_epoch();
  co_return answer;
}

std::vector<Pending> pending_rows(const sqlite::Connection& db, const domain::User& user) {
  sqlite::Statement rows = db.prepare(
      "SELECT c.id,c.name,c.logo_hash,c.deleted_at IS NOT NULL,c.revision,COALESCE(r.remote_revision,0) "
      "FROM companies c LEFT JOIN company_remote_state r ON r.id=c.id "
      "WHERE (r.id IS NULL OR r.local_revision<>c.revision) AND (?1 OR c.created_by=?2) ORDER BY c.id");
  rows.bind_all(std::int64_t{user.role == domain::Role::admin}, user.id);
  std::vector<Pending> pending;
  while (rows.step())
    pending.push_back({rows.column_text(0), rows.column_text(1), rows.column_optional_text(2),
                       rows.column_int(3) != 0, rows.column_int(4), rows.column_int(5)});
  return pending;
}

// The logo of a pending row as the save request carries it.
std::string stored_logo(shell::App& app, const std::string& hash) {
  if (!common::is_sha256_hex(hash)) throw account::error("Empreinte de logo invalide");
  const std::vector<std::uint8_t> bytes = local_storage::read(account::root(app) / "company-logos" / (hash + ".png"), logo_limit);
  if (hash_of(bytes) != hash) throw account::error("Logo altéré");
  return common::base64_encode(bytes);
}

std::optional<std::string> rejection(const AppError& refusal, const Pending& row) {
  if (refusal.kind() != domain::ErrorKind::Validation) return std::nullopt;
  if (refusal.message() == "company:invalid")
    return quoted(row.name, " : nom ou logo refusé par le serveur (logo PNG de 5 Mo maximum).");
  if (refusal.message() != "company:conflict") return std::nullopt;
  if (row.base_revision != 0)
    return quoted(row.name, " : modifiée entre-temps sur un autre poste, ou son nouveau nom est déjà pris.");
  return quoted(row.name,
                " : le serveur a déjà une entreprise de ce nom. Renommez ou supprimez celle de cet ordinateur.");
}

asio::awaitable<void> upload(Run& run, const Pending& row) {
  run.same_epoch();
  Upload upload{row.id, row.name, row.logo_hash, std::nullopt, row.deleted, row.base_revision};
  if (row.logo_hash) {
    shell::App& app = run.app;
    const std::string& hash = *row.logo_hash;
    upload.logo = co_await shell::blocking(app.runtime(), [&app, &hash] { return stored_logo(app, hash); });
  }
  std::optional<SharedCompany> saved;
  std::optional<std::string> refused;
  try {
    saved = co_await post<SharedCompany>(run, save_body(upload, run.organization));
  } catch (const AppError& refusal) {
    refused = rejection(refusal, row);
    if (!refused) throw;
  }
  if (refused) {
    run.rejections.emplace_back(row.id, std::move(*refused));
    co_return;
  }
  doors::locked(run.state, [&](shell::Store& store) {
    run.same_epoch();
    upsert_state(store.connection, row.id, saved->revision, row.local_revision);
  });
}

LocalView local_view(const sqlite::Connection& db, std::string_view id) {
  sqlite::Statement row = db.prepare(
      "SELECT c.revision,r.local_revision,r.remote_revision FROM companies c "
      "LEFT JOIN company_remote_state r ON r.id=c.id WHERE c.id=?1");
  row.bind(1, id);
  if (!row.step()) return {};
  LocalView view{true, row.column_int(0), std::nullopt, std::nullopt};
  if (!row.is_null(1)) view.local_revision = row.column_int(1);
  if (!row.is_null(2)) view.remote_revision = row.column_int(2);
  return view;
}

std::optional<std::int64_t> revision_of(const sqlite::Connection& db, std::string_view id) {
  sqlite::Statement row = db.prepare("SELECT revision FROM companies WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return row.column_int(0);
}

void write_received_logo(const std::filesystem::path& profile, const SharedCompany& received) {
  const std::string& hash = *received.logo_hash;
  if (!common::is_sha256_hex(hash)) throw account::error("Empreinte de logo invalide");
  if (!received.logo) throw account::error("Logo absent");
  const std::optional<std::vector<std::uint8_t>> bytes = common::base64_decode(*received.logo);
  if (!bytes) throw account::io_error(account::Failure::base64, "received company logo");
  projects::validate_png(*bytes);
  if (hash_of(*bytes) != hash) throw account::error("Logo altéré");
  const std::filesystem::path folder = profile / "company-logos";
  std::error_code failure;
  platform::make_folders_below(profile, folder, failure);
  if (failure) throw account::io_error(account::Failure::file, failure.message());
  const std::filesystem::path file = folder / (hash + ".png");
  local_storage::atomic_raw(file, local_storage::encoded(file, *bytes));
}

void apply(Run& run, const std::filesystem::path& profile, const LocalView& seen, const SharedCompany& received) {
  doors::locked(run.state, [&](shell::Store& store) {
    run.same_epoch();
    sqlite::Connection& db = store.connection;
    const std::optional<std::int64_t> now_revision = revision_of(db, received.id);
    if (now_revision.has_value() != seen.exists || (now_revision && *now_revision != seen.revision))
      throw account::error("Entreprise modifiée pendant le téléchargement. Réessayez la synchronisation.");
    if (received.logo_hash) write_received_logo(profile, received);
    const std::string now = database::rfc3339_utc_now();
    const std::int64_t revision = seen.exists ? seen.revision + 1 : 1;
    const std::string key = received.deleted ? "deleted:" + received.id : common::to_lower_full(received.name);
    const std::optional<std::string> creator =
        received.owner == run.user.id ? std::optional(run.user.id) : std::nullopt;
    const std::optional<std::string> deleted_at = received.deleted ? std::optional(now) : std::nullopt;
    sqlite::Transaction transaction(db);
    projects::put_company(db, {.id = received.id,
                               .name = received.name,
                               .name_key = key,
                               .logo_hash = received.logo_hash,
                               .revision = revision,
                               .created_at = now,
                               .updated_at = now,
                               .created_by = creator,
                               .deleted_at = deleted_at});
    upsert_state(db, received.id, received.revision, revision);
    transaction.commit();
    ++run.received;
  });
}

void check_conflict(Run& run, const SharedCompany& received) {
  doors::locked(run.state, [&](shell::Store& store) {
    run.same_epoch();
    sqlite::Connection& db = store.connection;
    sqlite::Statement stored = db.prepare("SELECT name,logo_hash,deleted_at IS NOT NULL,revision FROM companies WHERE id=?1");
    stored.bind(1, received.id);
    if (!stored.step()) return;
    const std::string name = stored.column_text(0);
    const std::optional<std::string> logo_hash = stored.column_optional_text(1);
    std::erase_if(run.rejections, [&](const auto& entry) { return entry.first == received.id; });
    if (same_company(name, logo_hash, stored.column_int(2) != 0, received)) {
      upsert_state(db, received.id, received.revision, stored.column_int(3));
      return;
    }
    run.conflicts.push_back({received.id, name, received.name, received.deleted});
  });
}

asio::awaitable<void> download(Run& run, const std::filesystem::path& profile, const CompanyRevision& entry) {
  const LocalView seen = doors::locked(run.state, [&](shell::Store& store) {
    run.same_epoch();
    return local_view(store.connection, entry.id);
  });
  if (seen.exists && seen.remote_revision == entry.revision) co_return;
  const SharedCompany received = co_await post<SharedCompany>(run, get_body(entry.id, run.organization));
  // An answer about another company than the one asked is no answer.
  if (received.id != entry.id) throw business::failed();
  if (!seen.exists || seen.local_revision == seen.revision)
    apply(run, profile, seen, received);
  else
    check_conflict(run, received);
}

std::string outcome_message(const Run& run) {
  std::string joined;
  const auto add = [&joined](const std::string& message) {
    if (!joined.empty()) joined += ' ';
    joined += message;
  };
  for (const auto& entry : run.rejections) add(entry.second);
  for (const Conflict& conflict : run.conflicts)
    add(quoted(conflict.name, " : modifiée sur cet ordinateur et sur le serveur. Choisissez la version à garder."));
  if (joined.empty()) return joined;
  return joined + " Les autres entreprises sont synchronisées ; celle-ci reste enregistrée sur cet ordinateur.";
}

}  // namespace

std::vector<Conflict> ConflictList::copy() const {
  std::lock_guard lock(mutex_);
  return conflicts_;
}

void ConflictList::replace(std::vector<Conflict> conflicts) {
  std::lock_guard lock(mutex_);
  conflicts_ = std::move(conflicts);
}

void ConflictList::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::erase_if(conflicts_, [id](const Conflict& conflict) { return conflict.id == id; });
}

void create_state_table(sqlite::Connection& db) {
  db.execute(
      "CREATE TABLE IF NOT EXISTS company_remote_state(id TEXT PRIMARY KEY REFERENCES companies(id),"
      "remote_revision INTEGER NOT NULL,local_revision INTEGER NOT NULL);");
}

std::string bound_organization(const sqlite::Connection& db) {
  sqlite::Statement row = db.prepare("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no central binding");
  return row.column_text(0);
}

std::string save_body(const Upload& upload, std::string_view organization) {
  return common::write_json({{"action", "save"},
                             {"baseRevision", upload.base_revision},
                             {"deleted", upload.deleted},
                             {"id", upload.id},
                             {"logo", upload.logo ? nlohmann::json(*upload.logo) : nlohmann::json()},
                             {"logoHash", upload.logo_hash ? nlohmann::json(*upload.logo_hash) : nlohmann::json()},
                             {"name", upload.name},
                             {"organizationId", organization}});
}

std::string list_body(const std::optional<std::string>& after, std::string_view organization) {
  return common::write_json(
      {{"action", "list"}, {"after", after ? nlohmann::json(*after) : nlohmann::json()}, {"organizationId", organization}});
}

std::string get_body(std::string_view id, std::string_view organization) {
  return common::write_json({{"action", "get"}, {"id", id}, {"organizationId", organization}});
}

bool same_company(std::string_view name, const std::optional<std::string>& logo_hash, bool deleted,
                  const SharedCompany& received) {
  if (deleted || received.deleted) return deleted && received.deleted;
  const auto normal = [](std::string_view text) { return common::to_lower_full(common::trim_unicode_whitespace(text)); };
  return normal(name) == normal(received.name) && logo_hash == received.logo_hash;
}

asio::awaitable<std::uint64_t> cloud_sync_companies(shell::App& app) {
  const SyncingFlag flag;
  const std::uint64_t epoch = account::session_epoch();
  shell::AppState& state = business::app_state(app);
  struct Start {
    domain::User user;
    std::string organization;
    std::vector<Pending> pending;
  };
  Start start = doors::locked(state, [](shell::Store& store) {
    domain::User user = security::current(store);
    sqlite::Connection& db = store.connection;
    create_state_table(db);
    std::string organization = bound_organization(db);
    std::vector<Pending> pending = pending_rows(db, user);
    return Start{std::move(user), std::move(organization), std::move(pending)};
  });
  Run run{app, state, epoch, std::move(start.user), std::move(start.organization), {}, {}, 0};
  for (const Pending& row : start.pending) co_await upload(run, row);

  const std::filesystem::path profile = co_await shell::blocking(app.runtime(), [&app] { return account::root(app); });
  std::optional<std::string> after;
  for (;;) {
    const auto page = co_await post<std::vector<CompanyRevision>>(run, list_body(after, run.organization));
    for (const CompanyRevision& entry : page) co_await download(run, profile, entry);
    if (page.size() < listing_page) break;
    after = page.back().id;
  }
  const std::string message = outcome_message(run);
  CONFLICTS.replace(std::move(run.conflicts));
  if (!message.empty()) throw account::error(message);
  co_return run.received;
}

std::vector<Conflict> cloud_company_conflicts() { return CONFLICTS.copy(); }

asio::awaitable<void> cloud_company_resolve(shell::App& app, std::string id, std::string keep) {
  shell::AppState& state = business::app_state(app);
  const std::string organization = doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    sqlite::Connection& db = store.connection;
    create_state_table(db);
    sqlite::Statement row = db.prepare("SELECT created_by FROM companies WHERE id=?1");
    row.bind(1, id);
    if (!row.step()) throw account::error("Entreprise introuvable");
    const std::optional<std::string> creator = row.column_optional_text(0);
    if (user.role != domain::Role::admin && creator != user.id)
      throw account::error("Seul un administrateur ou le créateur de l’entreprise peut trancher");
    return bound_organization(db);
  });
  std::int64_t remote = -1;
  if (keep == "local") {
    const std::string body = get_body(id, organization);
    const SharedCompany current = co_await shell::blocking(
        app.runtime(), [&app, &body] { return business::send<SharedCompany>(app, companies_path, body); });
    remote = current.revision;
  } else if (keep != "server") {
    throw account::error("Choix invalide");
  }
  doors::locked(state, [&](shell::Store& store) {
    store.connection.execute(
        "INSERT INTO company_remote_state(id,remote_revision,local_revision) SELECT id,?2,revision-?3 FROM companies "
        "WHERE id=?1 ON CONFLICT(id) DO UPDATE SET remote_revision=excluded.remote_revision,"
        "local_revision=excluded.local_revision",
        id, remote, keep == "local" ? 1 : 0);
    CONFLICTS.remove(id);
  });
}

}  // namespace cloud::companies

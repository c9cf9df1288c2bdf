// The anomaly sheet commands: fa_save creates or changes one sheet, fa_list
// first records the sheets taken over from newly lifted notebook reserves and
// then answers everything the project's sheet screen shows, fa_settings_save
// stores the MOE recipients and the order number in the project's details.
// Each holds the store from the write gate to its end; the central
// administrator check runs before, on its own hold of the store.
#include "fiches_anomalie/fiches_anomalie.hpp"

#include "journal/business_sync.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <common/json.hpp>
#include <common/uuid.hpp>

#include <algorithm>
#include <array>

namespace commands::fiches_anomalie {
namespace {

using domain::AppError;

constexpr std::array<std::string_view, 3> standing_words = {"agent", "responsable", "admin"};

nlohmann::json detail_or_empty(const nlohmann::json& project_details, std::string_view key) {
  const auto found = project_details.find(key);
  return found != project_details.end() ? *found : nlohmann::json("");
}

// One more than the highest number of the series among the listed sheets,
// as next_number counts it on the store.
std::uint32_t next_listed(const std::vector<View>& sheets, std::string_view series) {
  std::uint32_t highest = 0;
  for (const View& sheet : sheets)
    if (sheet.fa.series() == series) highest = std::max(highest, sheet.fa.number);
  return highest + 1U;
}

View save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
          std::int64_t expected_revision, FicheAnomalie fa) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
    sqlite::Connection& db = store.connection;
    sqlite::Transaction transaction(db);
    View saved;
    if (!id) {
      if (fa.number == 0) fa.number = next_number(db, project_id, fa.series());
      fa.created_by = actor(db, writer.user);
      fa.created_at = database::rfc3339_utc_now();
      saved = commit(db, writer, project_id, common::Uuid::v4().to_string(), 0, nullptr, fa);
    } else {
      const Stored stored = load(db, *id, writer.now);
      if (stored.project_id != project_id) throw AppError::validation("FA d’un autre chantier.");
      if (expected_revision != stored.revision)
        throw AppError::validation("La FA a été modifiée ailleurs : rechargez-la avant de continuer.");
      saved = commit(db, writer, project_id, *id, expected_revision, &stored.fa, fa);
    }
    transaction.commit();
    return saved;
  });
}

void save_settings(shell::AppState& state, std::string project_id, std::string typed_recipients,
                   std::string typed_order_number) {
  const std::string addresses = recipients(typed_recipients);
  const bool administrator = projects::signed_in_administrator(state);
  locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    sqlite::Connection& db = store.connection;
    sqlite::Transaction transaction(db);
    project_access::require_manager(db, project_id, administrator, store.clock().unix_seconds());
    nlohmann::json project_details = details(db, project_id);
    project_details["faRecipients"] = addresses;
    project_details["faOrderNumber"] = order_number(typed_order_number);
    db.execute("UPDATE projects SET details_json=?1,revision=revision+1,updated_at=?2 WHERE id=?3",
               common::write_json(project_details), database::rfc3339_utc_now(), project_id);
    business_sync::enqueue_project(db, project_id);
    transaction.commit();
  });
}

}  // namespace

const common::Record<NextNumbers>& NextNumbers::record() {
  static const common::Record<NextNumbers> record{"NextNumbers", {
      common::required("vt", &NextNumbers::vt),
      common::required("controles", &NextNumbers::controles),
  }};
  return record;
}

const common::Record<Settings>& Settings::record() {
  static const common::Record<Settings> record{"Settings", {
      common::required("recipients", &Settings::recipients),
      common::required("orderNumber", &Settings::order_number),
  }};
  return record;
}

const common::Record<Listing>& Listing::record() {
  static const common::Record<Listing> record{"Listing", {
      common::required("items", &Listing::items),
      common::required("reprises", &Listing::reprises),
      common::required("company", &Listing::company),
      common::required("me", &Listing::me),
      common::required("role", &Listing::role),
      common::required("canManage", &Listing::can_manage),
      common::required("nextNumber", &Listing::next_number),
      common::required("nextNumbers", &Listing::next_numbers),
      common::required("settings", &Listing::settings),
  }};
  return record;
}

Listing list(shell::AppState& state, std::string project_id) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
    sqlite::Connection& db = store.connection;
    const project_access::Standing standing = project_access::authority(db, project_id, administrator, writer.now);
    Listing listing;
    listing.items = project_sheets(db, project_id);
    listing.reprises = record_reprises(db, writer, project_id, listing.items);
    const nlohmann::json project_details = details(db, project_id);
    listing.company = company(db, project_id);
    listing.me = actor(db, writer.user);
    listing.role = standing_words.at(standing);
    listing.can_manage = standing != project_access::agent && writer.user.role != domain::Role::reader;
    listing.next_number = next_listed(listing.items, "vt");
    listing.next_numbers = {listing.next_number, next_listed(listing.items, "controles")};
    listing.settings = {detail_or_empty(project_details, "faRecipients"),
                        detail_or_empty(project_details, "faOrderNumber")};
    return listing;
  });
}

}  // namespace commands::fiches_anomalie

namespace commands {

void register_fiches_anomalie(shell::Registry& registry) {
  registry.serve("fa_save", &fiches_anomalie::save);
  registry.serve("fa_list", &fiches_anomalie::list);
  registry.serve("fa_settings_save", &fiches_anomalie::save_settings);
}

}  // namespace commands

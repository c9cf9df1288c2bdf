// The answer of fa_list: the sheets with those taken over from newly lifted
// notebook reserves recorded first, and what the project's sheet screen
// shows beside them. The central administrator check runs before, on its
// own hold of the store.
#include "fiches_anomalie/fiches_anomalie.hpp"

#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "shell/security_session.hpp"

#include <algorithm>

namespace fiches_anomalie {
namespace {

// The stored value is passed on as it is, whatever its JSON type; a missing key gives the empty
// string, so the settings fields are filled either way.
nlohmann::json detail_or_empty(const nlohmann::json& project_details, std::string_view key) {
  const auto found = project_details.find(key);
  return found != project_details.end() ? *found : nlohmann::json("");
}

// One more than the highest number of the series among the listed sheets,
// as next_number counts it on the store.
std::uint32_t next_listed(const std::vector<View>& sheets, std::string_view series) {
  // Starting from 0 makes a series without sheets give 1. Numbers 3, 7 and 5 give 8: gaps are not
  // filled again.
  std::uint32_t highest = 0;
  for (const View& sheet : sheets)
    if (sheet.fa.series() == series) highest = std::max(highest, sheet.fa.number);
  return highest + 1U;
}

}  // namespace

// Built at the first call and kept until the program ends, so a reference to it can be returned;
// the two records below work the same way.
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
  return doors::locked(state, [&](shell::Store& store) {
    // The clock is read once, so the authority check and the reading of the notebooks judge by the
    // same instant.
    const Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
    sqlite::Connection& db = store.connection;
    const project_access::Standing standing = project_access::authority(db, project_id, administrator, writer.now);
    Listing listing;
    listing.items = project_sheets(db, project_id);
    // Works out the covered reserves from the sheets just read and adds to that list the ones it
    // records, so it must come after project_sheets and before the next numbers are counted. It
    // returns the candidates that could not be recorded.
    listing.reprises = record_reprises(db, writer, project_id, listing.items);
    const nlohmann::json project_details = details(db, project_id);
    listing.company = company(db, project_id);
    listing.me = actor(db, writer.user);
    listing.role = project_access::role_word(standing);
    // Both conditions count: a reader cannot manage whatever the standing in the project, and an
    // agent of the project cannot whatever the account role.
    listing.can_manage = standing != project_access::agent && writer.user.role != domain::Role::reader;
    listing.next_number = next_listed(listing.items, "vt");
    // The VT number is sent both alone and in the pair, from one count, so the two agree.
    listing.next_numbers = {listing.next_number, next_listed(listing.items, "controles")};
    listing.settings = {detail_or_empty(project_details, "faRecipients"),
                        detail_or_empty(project_details, "faOrderNumber")};
    return listing;
  });
}

}  // namespace fiches_anomalie

// src/fiches_anomalie/: the anomaly sheets with « Suivi FA », their files and
// mails; served by commands/fiches_anomalie.cpp, fa_files.cpp,
// fa_excel_commands.cpp and sheet_exports.cpp.
//
// The anomaly sheets (FA) of a project: their table, the one road by which a
// sheet is created or changed, the project details that hold the MOE mail
// settings, and the counts of the project list.
//
//   commands::locked(state, [&](shell::Store& store) {
//     const Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
//     sqlite::Transaction transaction(store.connection);
//     const Stored stored = load(store.connection, id, writer.now);
//     const View saved = commit(store.connection, writer, project_id, id, stored.revision, &stored.fa, proposed);
//     transaction.commit();
//   });
//
// Sheet numbers are unique per project and series: "controles" for the
// origin "Contrôles", "vt" for every other origin. Every routine runs on the
// connection of a store its caller holds, inside the caller's transaction
// when it writes.
#pragma once

#include "fiches_anomalie/rules.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <common/record.hpp>
#include <sync_protocol/envelope.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace shell {
class AppState;
}

namespace projects {
struct Project;
}

namespace fiches_anomalie {

struct Counts {
  std::int64_t open = 0;   // status a_envoyer, envoyee or ar_moe
  std::int64_t total = 0;  // status other than annulee
};

/// One query over the project's sheets; an unreadable payload counts in
/// the total only.
Counts counts(const sqlite::Connection& db, std::string_view project_id);
/// The project's `counts` as the project listing shows them (fa_open,
/// fa_total): the listing's projects::SheetCounter.
void count_listed(const sqlite::Connection& db, projects::Project& project);

/// A sheet as the commands hand it to the front end.
struct View {
  std::string id;
  std::int64_t revision = 0;
  FicheAnomalie fa;
  std::optional<std::string> sync;  // status of the sheet's newest outbox operation; null without one

  static const common::Record<View>& record();
  friend bool operator==(const View& a, const View& b) { return common::record_equal(a, b); }
};

/// A stored sheet.
struct Stored {
  std::string project_id;
  std::int64_t revision = 0;
  FicheAnomalie fa;
};

/// Who writes: the signed-in user, whether the central account counts the
/// user as administrator (project_access::administrator, asked before the
/// store was taken), and the store's wall clock in Unix seconds.
struct Writer {
  domain::User user;
  bool administrator = false;
  std::int64_t now = 0;
};

/// The stored sheet: Validation "FA introuvable." without a row, the access
/// refusal for a project not allowed, then `decode`.
Stored load(const sqlite::Connection& db, std::string_view id, std::int64_t now);

/// The sheet of a stored payload; Validation "FA locale illisible." for
/// anything but exactly one sheet in its JSON form.
FicheAnomalie decode(std::string_view payload);

/// The central account of the profile binding when bound, else the user's id.
std::string actor(const sqlite::Connection& db, const domain::User& user);

/// One more than the highest number of the project's sheets in `series`
/// ("vt" or "controles"), 1 without one; unsigned 32-bit arithmetic.
std::uint32_t next_number(const sqlite::Connection& db, std::string_view project_id, std::string_view series);

/// The common write, inside the caller's transaction: the reader refusal,
/// the project guard, the authority, the change rule (its codes as French
/// errors), the number's uniqueness in its series, the row at the next
/// revision (1 for a new sheet), its outbox operation and the audit event
/// "fiche_anomalie.save". `stored` is null for a new sheet.
View commit(sqlite::Connection& db, const Writer& writer, std::string_view project_id, std::string_view sheet_id,
            std::int64_t expected_revision, const FicheAnomalie* stored, const FicheAnomalie& proposed);

/// Saves one sheet in one transaction through `commit`: a new one (no `id`)
/// takes the next number of its series when it has none, its author and a
/// fresh id; a stored one must be of the project and at `expected_revision`.
View save(sqlite::Connection& db, const Writer& writer, std::string_view project_id,
          const std::optional<std::string>& id, std::int64_t expected_revision, FicheAnomalie fa);

/// What the synchronisation writes (received.cpp), inside its transaction:
/// an accepted state's sheet, `payload` its record's text, over the stored
/// one with the local revision grown by one.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::int64_t number,
                 std::string_view payload);
/// Erases the sheet alone: the service holds no version of it.
void erase_local(sqlite::Connection& db, std::string_view sheet_id);
/// Erases the sheets the central service purged, inside the caller's
/// transaction: each recorded in its purge list first (a row already there
/// keeps its time), then its journal rows, pending ones included, and its
/// row. Repeatable; a database error is the Storage error.
void erase_purged(sqlite::Connection& db, const std::vector<std::string>& sheet_ids);

/// Stores the MOE recipients (as `recipients` made them) and the order number
/// in the project's details, a manager's act, with the project's operation,
/// in one transaction.
void save_settings(sqlite::Connection& db, std::string_view project_id, bool administrator, std::int64_t now,
                   std::string_view addresses, std::string_view typed_order_number);

/// The project's sheets of `series` that are not cancelled, by number.
std::vector<FicheAnomalie> series_sheets(const sqlite::Connection& db, std::string_view project_id,
                                         std::string_view series);
/// Whether a sheet of the project holds a number in `series`, cancelled or
/// not, for about `questions` numbers asked: when the project holds no more
/// sheets than that, their numbers are read once; else one statement answers
/// each question. `add` tells it of a sheet written since.
class TakenNumbers {
 public:
  TakenNumbers(const sqlite::Connection& db, std::string_view project_id, std::string_view series,
               std::size_t questions);
  bool operator()(std::uint32_t number);
  void add(std::uint32_t number);

 private:
  std::string project_id_;
  std::string series_;
  std::optional<sqlite::Statement> statement_;
  std::unordered_set<std::uint32_t> read_;
};

/// The view of a sheet, its `sync` from `sync_status`.
View view(const sqlite::Connection& db, std::string_view sheet_id, std::int64_t revision, const FicheAnomalie& fa);
/// The views of the project's sheets, highest number first (then by id);
/// one payload that does not read fails them all with `decode`'s error.
std::vector<View> project_sheets(const sqlite::Connection& db, std::string_view project_id);
/// The status of the sheet's outbox operation of kind fiche_anomalie with the
/// highest sequence, or none.
std::optional<std::string> sync_status(const sqlite::Connection& db, std::string_view sheet_id);

/// The project's details object; an empty object when the stored text does
/// not read as a JSON object. A missing project is a database error.
nlohmann::json details(const sqlite::Connection& db, std::string_view project_id);
/// The project's number; a missing project is a database error.
std::string project_number(const sqlite::Connection& db, std::string_view project_id);
/// The project's name and number, as the mail drafts name it.
struct ProjectNames {
  std::string name;
  std::string number;
};
/// The project's names; a missing project is a database error.
ProjectNames project_names(const sqlite::Connection& db, std::string_view project_id);
/// The trimmed name of the project's company; "entreprise" when there is
/// none, it is blank, or the project row is missing.
std::string company(const sqlite::Connection& db, std::string_view project_id);

/// The sheets taken over from the lifted reserves of the project's notebooks
/// (those not in the trash, each folded with its acts that count) that no
/// sheet covers yet, in lift-date order. A stored sheet that does not read
/// fails with `decode`'s error; a notebook that does not load is skipped.
/// Reads only.
std::vector<Reprise> reprises(const sqlite::Connection& db, std::string_view project_id, std::int64_t now);

/// Records the project's candidates under the next numbers of their series,
/// in one transaction and each through `commit` inside a savepoint of its
/// own; a candidate whose identifier exists already is dropped. Answers the
/// candidates `commit` refused, numbered 0. Opens no transaction without a
/// candidate.
std::vector<Reprise> record_reprises(sqlite::Connection& db, const Writer& writer, std::string_view project_id);
/// The same with `sheets` as `project_sheets` read them: the covered
/// reserves are taken from them, and the recorded sheets join them in their
/// place in the order of `project_sheets`.
std::vector<Reprise> record_reprises(sqlite::Connection& db, const Writer& writer, std::string_view project_id,
                                     std::vector<View>& sheets);

/// The numbers a listing proposes next.
struct NextNumbers {
  std::uint32_t vt = 1;
  std::uint32_t controles = 1;
  static const common::Record<NextNumbers>& record();
};

/// The project's mail settings as stored: each the details value as it
/// stands, the empty text when the key is absent.
struct Settings {
  nlohmann::json recipients = "";
  nlohmann::json order_number = "";
  static const common::Record<Settings>& record();
};

/// The answer of fa_list.
struct Listing {
  std::vector<View> items;  // highest number first
  std::vector<Reprise> reprises;
  std::string company;
  std::string me;
  std::string role;  // "agent", "responsable" or "admin"
  bool can_manage = false;
  std::uint32_t next_number = 1;
  NextNumbers next_numbers;
  Settings settings;
  static const common::Record<Listing>& record();
};

/// The command fa_list (also run by the listing benchmark), in listing.cpp.
Listing list(shell::AppState& state, std::string project_id);

/// The project deletion's erasure of the project's rows: its anomaly sheets
/// (their purge list stays), inside the caller's transaction, after the
/// tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace fiches_anomalie

/*
 * Reads project documents in two ways, strict and tolerant. load serves a caller that needs one
 * document, and throws when it is absent, out of reach or unreadable. alert_counts walks the
 * documents of a project and skips those it cannot use, so one bad row does not hide the alerts of
 * the others. There, current_extract reduces a payload to its section and latest extract, the
 * section decides which arrays and date fields matter, and Counter classifies the dates found.
 * Only load checks access to the project; alert_counts leaves that to its caller.
 */
#include "projects/management.hpp"

#include "common/date.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"

#include "sync_protocol/project_document.hpp"

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>

namespace projects::management {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// A null, a number or text that does not parse gives no date rather than an error, and count then
// ignores the entry.
std::optional<sys_days> date_of(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto date = common::parse_date(value.get_ref<const std::string&>());
  if (!date) return std::nullopt;
  return sys_days(*date);
}

struct Counter {
  sys_days today;
  AlertCounts counts;

  void count(const std::optional<sys_days>& date) {
    if (!date) return;
    // With today at 10 March, 9 March is expired, 10 March to 9 April is soon, and 10 April is not
    // counted. Working in sys_days lets the 30 days run across the end of a month.
    if (*date < today) {
      ++counts.expired;
    } else if (*date <= today + days(30)) {
      ++counts.soon;
    }
  }
  // Each entry of the array `name` of `extract`.
  template <class Visit>
  static void each(const nlohmann::json& extract, const char* name, Visit visit) {
    const auto found = extract.find(name);
    if (found == extract.end() || !found->is_array()) return;
    for (const auto& entry : *found)
      if (entry.is_object()) visit(entry);
  }
  // An absent member becomes a JSON null, which date_of reads as no date, so callers need no test
  // of their own.
  static nlohmann::json member(const nlohmann::json& entry, const char* name) {
    const auto found = entry.find(name);
    return found == entry.end() ? nlohmann::json() : *found;
  }
};

// The section and the last version's extract of a document that reads as a
// project document, is neither archived nor without versions, and whose
// extract is an object; none otherwise.
std::optional<std::pair<std::string, nlohmann::json>> current_extract(const std::string& payload) {
  sync_protocol::project_document::ProjectDocument document;
  try {
    document = common::from_text<sync_protocol::project_document::ProjectDocument>(payload);
  } catch (const common::ReadError&) {
    return std::nullopt;  // unreadable rows are not counted
  }
  if (document.archived || document.versions.empty()) return std::nullopt;
  // back() requires the emptiness test above. The reference points into the local `document`, so
  // the extract is moved out on return instead of being copied.
  nlohmann::json& extract = document.versions.back().extract;
  if (!extract.is_object()) return std::nullopt;
  return std::pair{std::move(document.section), std::move(extract)};
}

}  // namespace

sync_protocol::project_document::ProjectDocument decode(std::string_view payload) {
  try {
    return common::from_text<sync_protocol::project_document::ProjectDocument>(payload);
  } catch (const common::ReadError&) {
    throw projects::invalid("Document local illisible.");
  }
}

StoredDocument load(const sqlite::Connection& db, std::string_view document_id, std::int64_t now) {
  sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM project_documents WHERE id=?1");
  row.bind(1, document_id);
  if (!row.step()) throw projects::invalid("Document introuvable.");
  StoredDocument stored{row.column_text(0), row.column_int(1), {}};
  // The project comes from the stored row, not from the caller. Access is checked before the
  // payload is decoded, so a profile without access gets the refusal and learns nothing about
  // whether the document is readable.
  project_access::require(db, stored.project_id, now);
  stored.document = decode(row.column_text(2));
  return stored;
}

AlertCounts alert_counts(const sqlite::Connection& db, std::string_view project_id,
                         std::chrono::year_month_day today) {
  Counter counter{sys_days(today), {}};
  sqlite::Statement rows = db.prepare("SELECT payload FROM project_documents WHERE project_id=?1");
  rows.bind(1, project_id);
  while (rows.step()) {
    const auto current = current_extract(rows.column_text(0));
    if (!current) continue;
    const auto& [section, extract] = *current;
    if (section == "105.01") {
      Counter::each(extract, "appareils", [&](const nlohmann::json& e) {
        counter.count(date_of(Counter::member(e, "dateValidite")));
      });
    } else if (section == "105.00") {
      Counter::each(extract, "habilitations", [&](const nlohmann::json& e) {
        const auto suspension = date_of(Counter::member(e, "suspension"));
        // Each entry counts at most once. With today at 10 March, a suspension of 1 March makes it
        // expired even if finValidite is years away; a suspension of 20 March is set aside and
        // finValidite decides.
        counter.count(suspension && *suspension < counter.today ? suspension
                                                                : date_of(Counter::member(e, "finValidite")));
      });
      Counter::each(extract, "electriques", [&](const nlohmann::json& e) {
        counter.count(date_of(Counter::member(e, "finValidite")));
      });
    }
  }
  return counter.counts;
}

AlertCounts alert_counts(const sqlite::Connection& db, std::string_view project_id) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0, so March 2025 arrives as 125 and 2. The
  // local calendar is used because around midnight the UTC date can be a day off.
  const std::chrono::year_month_day today{std::chrono::year(local.tm_year + 1900),
                                          std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                          std::chrono::day(static_cast<unsigned>(local.tm_mday))};
  return alert_counts(db, project_id, today);
}

}  // namespace projects::management

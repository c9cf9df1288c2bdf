// The project records, the detail map rule and its stored form, and the
// journalling of a project after a save.
#include "projects/projects.hpp"

#include "journal/business_sync.hpp"

#include "common/date.hpp"
#include "common/json_codec.hpp"

namespace projects {

const common::Record<ProjectInput>& ProjectInput::record() {
  // Built on the first call and shared afterwards; being local to the function, it does not depend
  // on the order in which static objects of different source files are initialised. The strings
  // are the JSON names, so changing one changes what callers must send.
  static const common::Record<ProjectInput> record{"ProjectInput", {
      common::optional("id", &ProjectInput::id).required_in_array(),
      common::optional("revision", &ProjectInput::revision).required_in_array(),
      common::required("name", &ProjectInput::name),
      common::required("number", &ProjectInput::number),
      common::optional("companyId", &ProjectInput::company_id).required_in_array(),
      common::required("status", &ProjectInput::status),
      common::required("details", &ProjectInput::details),
  }, common::UnknownFields::ignored};
  return record;
}

const common::Record<Project>& Project::record() {
  // The role and both alert counts are not columns copied from the project: list_projects fills
  // them in for the signed-in user and the current day.
  static const common::Record<Project> record{"Project", {
      common::optional("createdBy", &Project::created_by),
      common::required("id", &Project::id),
      common::required("name", &Project::name),
      common::required("number", &Project::number),
      common::optional("companyId", &Project::company_id),
      common::required("status", &Project::status),
      common::required("details", &Project::details),
      common::required("revision", &Project::revision),
      common::required("sheetCount", &Project::sheet_count),
      common::required("completedCount", &Project::completed_count),
      common::required("cahierCount", &Project::cahier_count),
      common::required("reserveOpen", &Project::reserve_open),
      common::required("reserveLifted", &Project::reserve_lifted),
      common::required("role", &Project::role),
      common::required("alertsExpired", &Project::alerts_expired),
      common::required("alertsSoon", &Project::alerts_soon),
      common::required("faOpen", &Project::fa_open),
      common::required("faTotal", &Project::fa_total),
  }};
  return record;
}

const common::Record<Record>& Record::record() {
  // The template is common::Record, while its argument is this namespace's own Record.
  static const common::Record<Record> record{"Record", {
      common::optional("id", &Record::id).required_in_array(),
      common::required("projectId", &Record::project_id),
      common::required("kind", &Record::kind),
      common::optional("parentId", &Record::parent_id).required_in_array(),
      common::optional("equipmentId", &Record::equipment_id).required_in_array(),
      common::optional("revision", &Record::revision).required_in_array(),
      common::required("fields", &Record::fields),
  }, common::UnknownFields::ignored};
  return record;
}

// Throws at the first rule broken and changes nothing. Sizes are in bytes, not characters: 2,500
// "é" in UTF-8 take 5,000 bytes and are refused. Together the limits bound the keys and values to
// 40 × (64 + 4,000) = 162,560 bytes.
void fields_valid(const TextMap& fields) {
  if (fields.size() > 40) throw invalid("Les informations sont trop longues.");
  for (const auto& [key, value] : fields) {
    if (key.size() > 64 || value.size() > 4000) throw invalid("Les informations sont trop longues.");
    if (key.empty() || key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
      throw invalid(journal::invalid_data);
  }
  // Only these four keys are read as dates. An absent or empty one passes, which leaves a date
  // unset; other keys may hold any text within the limits.
  for (const char* date_key : {"startDate", "endDate", "date", "installedAt"}) {
    const auto entry = fields.find(date_key);
    if (entry != fields.end() && !entry->second.empty() && !common::parse_date(entry->second))
      throw invalid("Renseignez une date valide.");
  }
  // The two dates are compared as text, which follows the calendar only when they are written year
  // first with fixed widths: "2024-09-30" sorts before "2024-10-01". Equal dates pass, and so does
  // a project with only one of the two.
  const auto start = fields.find("startDate");
  const auto end = fields.find("endDate");
  if (start != fields.end() && end != fields.end() && !start->second.empty() && !end->second.empty() &&
      start->second > end->second)
    throw invalid("La date de fin doit suivre la date de début.");
}

std::string json(const TextMap& fields) { return common::to_text(fields); }

// The reverse of json. A ReadError becomes a validation error, so a damaged stored map reaches the
// caller as a message rather than as an empty map.
TextMap decode(std::string_view stored) {
  try {
    return common::from_text<TextMap>(stored);
  } catch (const common::ReadError&) {
    throw invalid("Données illisibles.");
  }
}

// Call it after the project's row is written, in the same transaction, since the payload is built
// from the database by id. On a bound profile the project is queued. Otherwise nothing is queued,
// but the payload is still built and handed to check_project, so the save does not skip that
// check.
void journal_project(sqlite::Connection& db, std::string_view project_id) {
  if (journal::bound(db)) {
    journal::enqueue_project(db, project_id);
    return;
  }
  journal::check_project(journal::project_payload(db, project_id));
}

}  // namespace projects

// Declarations of the project payload, its company and its records; the
// checks of named entries and of the record tree.
#include "sync_protocol/project.hpp"

#include <common/date.hpp>
#include <common/text.hpp>

#include <unordered_map>

namespace sync_protocol {

// Declares the project, its company and its records, and checks what a field list alone cannot
// express. project_fields_valid judges one map of named entries and serves both the project's
// details and the fields of each record. Project::valid_records goes through the records once, in
// order, and checks every link against the records already accepted.
const common::Record<Company>& Company::record() {
  static const common::Record<Company> record{"Company", {
      common::required("id", &Company::id),
      common::required("name", &Company::name),
  }};
  return record;
}

const common::Record<ProjectRecord>& ProjectRecord::record() {
  static const common::Record<ProjectRecord> record{"ProjectRecord", {
      common::required("id", &ProjectRecord::id),
      common::required("kind", &ProjectRecord::kind),
      common::optional("parentId", &ProjectRecord::parent_id).required_in_array(),
      common::optional("equipmentId", &ProjectRecord::equipment_id).required_in_array(),
      common::required("fields", &ProjectRecord::fields),
  }};
  return record;
}

const common::Record<Project>& Project::record() {
  static const common::Record<Project> record{"Project", {
      common::required("name", &Project::name),
      common::required("number", &Project::number),
      common::required("status", &Project::status),
      common::required("details", &Project::details),
      common::optional("company", &Project::company).required_in_array(),
      common::defaulted("records", &Project::records),
  }};
  return record;
}

// Limits are 40 entries, keys of 1 to 64 bytes and values up to 4000. The keys that hold dates are
// checked further.
bool project_fields_valid(const TextMap& fields) {
  if (fields.size() > 40) return false;
  for (const auto& [key, value] : fields) {
    if (key.empty() || !common::text_ok(key, 64) || !common::text_ok(value, 4000)) return false;
  }
  for (const char* date_key : {"startDate", "endDate", "date", "installedAt"}) {
    // A date key that is missing or has an empty value counts as not given and passes; any other
    // value must parse as a date.
    const auto entry = fields.find(date_key);
    if (entry != fields.end() && !entry->second.empty() && !common::parse_date(entry->second)) return false;
  }
  // The order is tested only when both dates are given, and equal dates pass.
  const auto start = fields.find("startDate");
  const auto end = fields.find("endDate");
  // The texts as they stand, byte by byte: the calendar order for the form
  // the front end writes.
  if (start != fields.end() && end != fields.end() && !start->second.empty() && !end->second.empty() &&
      start->second > end->second)
    return false;
  return true;
}

namespace {

// The kind a record's parent must have, or nothing for a kind without parent.
std::string_view parent_kind(std::string_view kind) {
  if (kind == "installation") return "site";
  if (kind == "equipment" || kind == "intervention") return "installation";
  return {};
}

bool known_kind(std::string_view kind) {
  return kind == "site" || kind == "installation" || kind == "equipment" || kind == "intervention";
}

}  // namespace

// A parent must stand before its children in the list: site, installation, equipment passes, while
// an installation placed ahead of its site is refused. This order also rules out cycles.
bool Project::valid_records() const {
  if (records.size() > 1000) return false;
  // Holds pointers into `records`, which is not changed while the map lives.
  std::unordered_map<common::Uuid, const ProjectRecord*> accepted;
  accepted.reserve(records.size());
  for (const ProjectRecord& record : records) {
    if (!project_fields_valid(record.fields)) return false;
    if (accepted.contains(record.id)) return false;
    const auto record_name = record.fields.find("name");
    if (record_name == record.fields.end() || common::is_blank(record_name->second)) return false;
    if (!known_kind(record.kind)) return false;
    if (record.kind == "site" && record.parent_id) return false;
    // Only equipment must have a parent. An installation or intervention without one passes, but a
    // parent that is given must have the right kind.
    if (record.kind == "equipment" && !record.parent_id) return false;
    if (record.parent_id) {
      const auto parent = accepted.find(*record.parent_id);
      if (parent == accepted.end() || parent->second->kind != parent_kind(record.kind)) return false;
    }
    // Only an intervention may name equipment, and that equipment must have the same parent as the
    // intervention. An intervention without a parent therefore cannot name any, since accepted
    // equipment always has one.
    if (record.equipment_id) {
      if (record.kind != "intervention") return false;
      const auto equipment = accepted.find(*record.equipment_id);
      if (equipment == accepted.end() || equipment->second->kind != "equipment" ||
          equipment->second->parent_id != record.parent_id)
        return false;
    }
    // Added only after its own checks, so a record cannot name itself as parent.
    accepted.emplace(record.id, &record);
  }
  return true;
}

}  // namespace sync_protocol

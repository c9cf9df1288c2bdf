// The project payload (kind "project"): a project's name, number, status,
// details, company and record tree of sites, installations, equipment and
// interventions; and the checks of named text entries and of the tree.
//
//   Project p = common::from_text<Project>(text);
//   bool sendable = project_fields_valid(p.details) && p.valid_records();
//
// The readers take any text; bounds and forms belong to the checks.
#pragma once

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sync_protocol {

/// Named text entries, held once per key in ascending byte order.
using TextMap = std::map<std::string, std::string>;

struct Company {
  common::Uuid id;
  std::string name;
  static const common::Record<Company>& record();
  friend bool operator==(const Company& a, const Company& b) { return common::record_equal(a, b); }
};

/// A site, installation, equipment item or intervention of a project.
struct ProjectRecord {
  common::Uuid id;
  std::string kind;  // "site", "installation", "equipment", "intervention"
  std::optional<common::Uuid> parent_id;
  std::optional<common::Uuid> equipment_id;  // interventions only
  TextMap fields;
  static const common::Record<ProjectRecord>& record();
  friend bool operator==(const ProjectRecord& a, const ProjectRecord& b) { return common::record_equal(a, b); }
};

struct Project {
  std::string name;
  std::string number;
  std::string status;
  TextMap details;
  std::optional<Company> company;
  std::vector<ProjectRecord> records;  // parents before the records naming them

  /// The record tree: at most 1000 records, each with valid fields, a unique
  /// id, a non-blank "name", a known kind, and links to earlier records of
  /// the right kinds. One pass; nothing is reordered.
  bool valid_records() const;

  static const common::Record<Project>& record();
  friend bool operator==(const Project& a, const Project& b) { return common::record_equal(a, b); }
};

/// A project's details or a record's fields: at most 40 entries, keys of 1 to
/// 64 bytes, values of at most 4000 bytes, no NUL byte, the date keys
/// ("startDate", "endDate", "date", "installedAt") empty or dates, and a
/// start date text not after the end date text.
bool project_fields_valid(const TextMap& fields);

}  // namespace sync_protocol

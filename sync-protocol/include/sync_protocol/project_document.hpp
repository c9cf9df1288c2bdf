// Management documents of a project: the payload kind "project_document". A
// document is filed under one section of the project file plan, may be about
// one person, and lists the files added to it over time, oldest first. One
// JSON form wherever it goes: the `payload` column of `project_documents`,
// the `document` argument of the management commands, the journal.
//
// Its rules: `valid` (what is stored, sent and received), `change_allowed`
// (a `document_` refusal code), `tombstone` (what stands for a deleted
// document), and the lookups of the file plan. A version's check and the
// sources it cites are `DocumentVersion`'s.
#pragma once

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sync_protocol::project_document {

/// One file of a document: its bytes and the text read from it are sources
/// of the project, cited by identifier and SHA-256.
struct DocumentVersion {
  std::string id;
  common::Uuid source_id;
  std::string hash;  // SHA-256 of the file, lower-case hexadecimal
  std::string name;
  std::string kind;  // "pdf", "png", "jpg" or "jpeg"
  std::uint64_t size = 0;
  std::string indice;  // always written, also when empty
  std::string date;    // "%Y-%m-%d" or empty; always written
  std::string uploaded_by;
  std::string uploaded_by_name;
  std::string uploaded_at;
  std::optional<common::Uuid> text_source_id;  // written only when present
  std::optional<std::string> text_hash;        // written only when present
  nlohmann::json extract;                      // written only when not null

  /// The version check, given the versions before it in its document: a
  /// fresh `id`, the file's hash, kind, size and name, bounded texts, a real
  /// calendar date, both text fields or neither, and `extract` null or an
  /// object of at most 65,536 bytes of compact JSON.
  bool valid(std::span<const DocumentVersion> before) const;

  /// The sources cited: (sourceId, hash), then (textSourceId, textHash) when
  /// both are present.
  std::vector<std::pair<common::Uuid, std::string_view>> sources() const;

  static const common::Record<DocumentVersion>& record();
  friend bool operator==(const DocumentVersion& a, const DocumentVersion& b) { return common::record_equal(a, b); }
};

/// The person a document is about.
struct Person {
  std::optional<std::string> account_id;  // always written, null when none
  std::string name;

  static const common::Record<Person>& record();
  friend bool operator==(const Person& a, const Person& b) { return common::record_equal(a, b); }
};

/// A section of the file plan: its label and its reading kind ("document",
/// "habilitation", "outillage" or "accueil").
struct Section {
  std::string_view label;
  std::string_view kind;
};

/// The section of a code among the 23 of the file plan (exact bytes), or none.
std::optional<Section> section(std::string_view code);
/// The same among the 16 open sections, where an import may create a document.
std::optional<Section> open_section(std::string_view code);

/// At most `max_bytes` bytes and no NUL; the empty text passes.
bool text(std::string_view value, std::uint64_t max_bytes);

/// The title every tombstone carries.
inline constexpr std::string_view deleted_title = "Document supprimé";

struct ProjectDocument {
  std::string section;
  std::string title;
  std::optional<Person> person;      // always written, null when none
  bool archived = false;             // always written
  std::optional<std::string> group;  // the installation, in the "200." sections; written when present
  std::optional<std::string> centre; // one centre of it, in "200.DEX" and "200.PVI"; written when present
  std::string created_by;
  std::string created_at;
  std::vector<DocumentVersion> versions;  // oldest first; the last is current
  bool deleted = false;                   // written only when true

  /// The reading kind of the section, "document" outside the file plan.
  std::string_view kind() const;

  /// No centre, or 1 to 64 bytes without NUL, with a group, in "200.DEX" or
  /// "200.PVI".
  bool centre_ok() const;

  /// The well-formedness of a live document or of a tombstone.
  bool valid() const;

  /// Whether `actor` may store this document over `stored` (none for a
  /// creation), `manager` telling whether the actor manages the project's
  /// documents: nothing, or one of the seven refusal codes beginning with
  /// "document_".
  std::optional<std::string_view> change_allowed(const ProjectDocument* stored, std::string_view actor,
                                                 bool manager) const;

  /// What replaces this document once deleted: its identity kept, the title
  /// "Document supprimé", no person, not archived, no version, deleted.
  ProjectDocument tombstone() const;

  static const common::Record<ProjectDocument>& record();
  friend bool operator==(const ProjectDocument& a, const ProjectDocument& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::project_document

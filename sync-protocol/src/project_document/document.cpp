// The project document and its person: declarations, the file plan, the
// document's check, its change rule and its tombstone.
#include "sync_protocol/project_document.hpp"

#include <common/text.hpp>

#include <algorithm>
#include <array>

namespace sync_protocol::project_document {
namespace {

// Decides whether a project document is well formed and whether an actor may write it over the
// stored one. A fixed plan maps each section code to its name and kind, and valid() branches on
// the deleted flag into a tombstone check and a live check that both look the section up there.
// change_allowed() runs valid() first and then compares with the stored document, so its
// comparisons can rely on what valid() has settled. tombstone() builds the emptied form that a
// deletion writes.
struct PlanRow {
  std::string_view code;
  Section section;
  bool open;
};

// The first seven rows are closed: section() still finds them, so documents in them stay valid,
// while open_section() returns none. Codes match as whole text, so "105" finds no row. Keep the
// array size equal to the number of rows: a larger size would leave a blank row at the end that an
// empty code matches.
constexpr std::array<PlanRow, 23> file_plan = {{
    {"101", {"Offre", "document"}, false},
    {"102", {"Lancement (MOEtx)", "document"}, false},
    {"103", {"Réunions de pilotage", "document"}, false},
    {"104", {"Reporting affaires", "document"}, false},
    {"107", {"Risques", "document"}, false},
    {"109", {"Médiathèque", "document"}, false},
    {"111", {"BDR", "document"}, false},
    {"105.00", {"Habilitations", "habilitation"}, true},
    {"105.01", {"Outillage", "outillage"}, true},
    {"105.02", {"NOG", "document"}, true},
    {"105.03", {"NOS", "document"}, true},
    {"105.04", {"PAQ", "document"}, true},
    {"105.05", {"Accueil sécurité", "accueil"}, true},
    {"106.00", {"PGC - CSF - ISF", "document"}, true},
    {"106.01", {"PPSPS", "document"}, true},
    {"106.02", {"SECUFER - particularités locales", "document"}, true},
    {"106.03", {"ISF", "document"}, true},
    {"106.04", {"Briefing sécurité", "document"}, true},
    {"108", {"Planning", "document"}, true},
    {"110", {"DSQ", "document"}, true},
    {"200.PT", {"PT", "document"}, true},
    {"200.DEX", {"DEX", "document"}, true},
    {"200.PVI", {"PVI", "document"}, true},
}};

// A live document carries a group exactly when its section is one of these three. The two sections
// below may add a centre, so "200.PT" takes a group but no centre.
bool installation_section(std::string_view code) { return code == "200.PT" || code == "200.DEX" || code == "200.PVI"; }
bool centre_section(std::string_view code) { return code == "200.DEX" || code == "200.PVI"; }

// A group or centre: 1 to 64 bytes without NUL.
bool identifier_ok(const std::optional<std::string>& value) {
  // An absent value fails here, so a caller that allows absence has to test for it first.
  return value && !value->empty() && text(*value, 64);
}

bool person_ok(const Person& person) {
  if (common::is_blank(person.name) || !text(person.name, 200)) return false;
  return !person.account_id || text(*person.account_id, 100);
}

bool authorship_ok(const ProjectDocument& document) {
  return text(document.created_by, 100) && text(document.created_at, 64);
}

bool tombstone_valid(const ProjectDocument& document) {
  if (!section(document.section)) return false;
  // A deletion must leave no content behind: a tombstone that still holds a version, a person or
  // the archived flag is refused.
  if (!document.versions.empty() || document.person || document.archived) return false;
  if (document.title != deleted_title) return false;
  // Looser than the live check: a tombstone may lack a group in any section, but a group that is
  // present must still be well formed.
  if (document.group && !identifier_ok(document.group)) return false;
  return document.centre_ok() && authorship_ok(document);
}

bool live_valid(const ProjectDocument& document) {
  if (!section(document.section)) return false;
  // The upper bound also limits the duplicate search below, where each version is compared with
  // those before it: 200 versions cost at most 19,900 id comparisons.
  if (document.versions.empty() || document.versions.size() > 200) return false;
  const bool installation = installation_section(document.section);
  // Presence must match the section both ways: "200.DEX" without a group fails, and so does "101"
  // with one.
  if (document.group.has_value() != installation || (document.group && !identifier_ok(document.group)))
    return false;
  if (!document.centre_ok()) return false;
  // Only installation sections insist on a non-blank indice; the version's own check merely limits
  // its length.
  if (installation && std::ranges::any_of(document.versions, [](const DocumentVersion& v) {
        return common::is_blank(v.indice);
      }))
    return false;
  if (common::is_blank(document.title) || !text(document.title, 300)) return false;
  if (!authorship_ok(document)) return false;
  const std::string_view kind = document.kind();
  // The kind comes from the plan, not from the caller. "105.00" therefore needs a person, while
  // "108" may go without one; a person given in any section is checked.
  const bool about_a_person = kind == "habilitation" || kind == "outillage" || kind == "accueil";
  if (about_a_person && !document.person) return false;
  if (document.person && !person_ok(*document.person)) return false;
  const std::span<const DocumentVersion> versions = document.versions;
  // Each version is handed only its predecessors, so a repeated id is caught at its second use:
  // with ids a, b, a the third version sees a and b and fails.
  for (std::size_t i = 0; i < versions.size(); ++i)
    if (!versions[i].valid(versions.first(i))) return false;
  return true;
}

// What a stored version keeps through every change.
bool same_file(const DocumentVersion& a, const DocumentVersion& b) {
  // The indice, date, text source, text hash and extract are not compared, so they may still
  // change on a stored version.
  return a.id == b.id && a.source_id == b.source_id && a.hash == b.hash && a.name == b.name && a.kind == b.kind &&
         a.size == b.size && a.uploaded_by == b.uploaded_by && a.uploaded_by_name == b.uploaded_by_name &&
         a.uploaded_at == b.uploaded_at;
}

}  // namespace

std::optional<Section> section(std::string_view code) {
  for (const PlanRow& row : file_plan)
    if (row.code == code) return row.section;
  return std::nullopt;
}

std::optional<Section> open_section(std::string_view code) {
  for (const PlanRow& row : file_plan)
    if (row.code == code && row.open) return row.section;
  return std::nullopt;
}

bool text(std::string_view value, std::uint64_t max_bytes) { return common::text_ok(value, max_bytes); }

std::string_view ProjectDocument::kind() const {
  // Inside the class the bare name is the field, so the qualified name is needed to reach the
  // lookup function. An unknown code falls back to "document", but the live check has refused such
  // a code before it asks for the kind.
  const auto found = project_document::section(section);
  return found ? found->kind : "document";
}

bool ProjectDocument::centre_ok() const {
  if (!centre) return true;
  return identifier_ok(centre) && group.has_value() && centre_section(section);
}

bool ProjectDocument::valid() const { return deleted ? tombstone_valid(*this) : live_valid(*this); }

std::optional<std::string_view> ProjectDocument::change_allowed(const ProjectDocument* stored, std::string_view actor,
                                                                bool manager) const {
  // The order decides which code the caller gets: an invalid document is reported as such even
  // when the actor is no manager.
  if (!valid()) return "document_invalid";
  if (!manager) return "document_manager_required";
  if (stored == nullptr) {
    // A creation may bring several versions, and each must name the actor as its uploader, just as
    // created_by must.
    const bool signed_by_actor = std::ranges::all_of(versions, [&](const DocumentVersion& v) {
      return v.uploaded_by == actor;
    });
    if (deleted || created_by != actor || archived || !signed_by_actor) return "document_invalid_creation";
    return std::nullopt;
  }
  // Compared before deletion is considered, so a tombstone too must keep the stored section,
  // group, centre and authorship.
  if (section != stored->section || group != stored->group || centre != stored->centre ||
      created_by != stored->created_by || created_at != stored->created_at)
    return "document_identity_immutable";
  // Has to come before the next test, or a second tombstone over a stored one would be accepted.
  if (stored->deleted) return "document_deleted";
  // A valid tombstone has no versions, so it must leave here; the count test below would refuse
  // the deletion of any live document.
  if (deleted) return std::nullopt;
  // Besides refusing removals, this keeps the index in the next loop within range.
  if (versions.size() < stored->versions.size()) return "document_version_immutable";
  // Versions are matched by position, so reordering different files is refused even if none is
  // lost; new ones can only be appended.
  for (std::size_t i = 0; i < stored->versions.size(); ++i)
    if (!same_file(versions[i], stored->versions[i])) return "document_version_immutable";
  // Only appended versions must be the actor's: with 2 stored and 4 sent, those at index 2 and 3
  // are tested, and the first two may belong to others.
  for (std::size_t i = stored->versions.size(); i < versions.size(); ++i)
    if (versions[i].uploaded_by != actor) return "document_signature_forged";
  return std::nullopt;
}

// Copies just the fields that change_allowed() compares as identity and leaves the versions,
// person and archived flag as a new object has them.
ProjectDocument ProjectDocument::tombstone() const {
  ProjectDocument stone;
  stone.section = section;
  stone.title = std::string(deleted_title);
  stone.group = group;
  stone.centre = centre;
  stone.created_by = created_by;
  stone.created_at = created_at;
  stone.deleted = true;
  return stone;
}

const common::Record<Person>& Person::record() {
  static const common::Record<Person> record{"Person", {
      common::optional("accountId", &Person::account_id),
      common::required("name", &Person::name),
  }};
  return record;
}

const common::Record<ProjectDocument>& ProjectDocument::record() {
  static const common::Record<ProjectDocument> record{"ProjectDocument", {
      common::required("section", &ProjectDocument::section),
      common::required("title", &ProjectDocument::title),
      common::optional("person", &ProjectDocument::person),
      common::defaulted("archived", &ProjectDocument::archived),
      common::optional("group", &ProjectDocument::group).omit_when_empty(),
      common::optional("centre", &ProjectDocument::centre).omit_when_empty(),
      common::required("createdBy", &ProjectDocument::created_by),
      common::required("createdAt", &ProjectDocument::created_at),
      common::required("versions", &ProjectDocument::versions),
      common::defaulted("deleted", &ProjectDocument::deleted).omit_when_empty(),
  }};
  return record;
}

}  // namespace sync_protocol::project_document

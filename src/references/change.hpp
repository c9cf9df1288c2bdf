// The one road of every edit of the local reference catalogue: a `Change`
// (action name, entity, the revision the page read, the payload) runs its
// guards, then its action in one transaction with one journal entry:
//
//   const Change change = common::from_text<Change>(R"(["archive","doc-1",3,{"archived":true}])");
//   nlohmann::json answer =
//       references::catalog::change(db, objects, user, change, now, ite::sheets::raise_revision);  // {"id":"doc-1"}
//
// A refusal leaves the database as it was. The actions and their payloads:
// document, edition, archive, deleteDocument, deleteEdition, importPdf,
// declareAssociated, prepareOfficialUpdate (documents and editions);
// relation, unlink, category, deleteCategory, classify (links and
// classification); usage, removeUsage, ruleUsage, validate, grantValidation
// (usages, decisions and the validation permission).
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace references::catalog {

/// The command's argument, read from an object with exactly these members
/// (unknown and repeated names refused) or from the array of the four values
/// in this order; the reader opens at most 127 arrays and objects.
struct Change {
  std::string action;
  std::optional<std::string> id;
  std::optional<std::int64_t> revision;
  nlohmann::json data;
  static const common::Record<Change>& record();
};

/// The most bytes of the payload written as compact JSON.
inline constexpr std::size_t max_change_payload_bytes = 64'000;

/// At least 9 characters beginning with "official-".
bool official_identifier(std::string_view id);

/// `id`, or the first of the payload's documentId, editionId, sourceId,
/// targetId, targetEditionId, parentId and categoryId, is an official
/// identifier.
bool touches_official(const Change& change);

/// The payload member `aliases` as compact JSON: Validation "Liste d’alias
/// requise." (not an array), "Alias invalides." (over 100 elements, or one
/// not a string of at most 500 bytes).
std::string aliases_json(const nlohmann::json& data);

/// What a change of the usages citing an ITE sheet does to the sheet inside
/// the change's transaction: ite::sheets::raise_revision, handed in by the
/// caller, since ite reads the catalogue.
using SheetCited = void (*)(sqlite::Connection& db, std::string_view sheet_id);

/// Runs `change` for `user` on the object store `objects`; `now_seconds`
/// decides the access to an ITE sheet's project, `sheet_cited` is called
/// on the sheet a usage is declared on or removed from. Answers {id}.
/// Refusals are AppErrors (Forbidden, Validation, Storage for the database);
/// after a committed deleteEdition a failing object clean-up is logged and
/// left to the next start-up's recovery.
nlohmann::json change(sqlite::Connection& db, const std::filesystem::path& objects, const domain::User& user,
                      const Change& change, std::int64_t now_seconds, SheetCited sheet_cited);

}  // namespace references::catalog

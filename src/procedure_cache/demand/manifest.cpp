/*
 * Turns a signed envelope into a catalogue payload that later code can read without checking its
 * shape again. The signature is verified first, then the kind and schema, then the list and each
 * item, and the first failure throws, so a payload is accepted whole or not at all. Two sets live
 * for the length of one call and carry the uniqueness checks from item to item.
 */
#include "procedure_cache/demand/manifest.hpp"

#include "procedure_cache/decode.hpp"
#include "procedure_cache/key.hpp"
#include "procedure_cache/payload_members.hpp"
#include "procedure_cache/purged_sources.hpp"

#include <common/date.hpp>
#include <reference_protocol/envelope.hpp>
#include <reference_protocol/fields.hpp>

#include <set>
#include <string>

namespace procedure_cache::demand {
namespace {

using nlohmann::json;
using procedure_cache::member;
using procedure_cache::text_of;

constexpr std::string_view manifest_kind = "corvantile.procedure-manifest";

bool short_text(const json* value) {
  const std::string* text = text_of(value);
  return text != nullptr && text->size() <= max_metadata_text;
}

// Both sets are shared by the calls for one manifest: an item is compared with those before it,
// and its identifiers are added for those after it.
void check_item(const json& item, std::set<std::string>& revisions, std::set<std::string>& procedures) {
  const std::string* id = text_of(member(item, "id"));
  // insert().second is false for an identifier already present, so a second "rev-1" is refused
  // here.
  if (id == nullptr || !reference_protocol::valid_id(*id) || !revisions.insert(*id).second) throw invalid();
  const std::string* sha256 = text_of(member(item, "sha256"));
  // Empty when the member cannot be read as an unsigned integer; !size is tested before *size is
  // read.
  const auto size = procedure_cache::unsigned_integer(member(item, "size"));
  if (!procedure_cache::is_text(member(item, "state"), "published") || sha256 == nullptr ||
      !reference_protocol::valid_hash(*sha256) || !size || *size > max_package_size)
    throw invalid();
  const json* document = member(item, "document");
  if (document == nullptr || !document->is_object()) throw invalid();
  const std::string* procedure = text_of(member(*document, "procedureId"));
  if (procedure == nullptr || !reference_protocol::valid_id(*procedure) || !procedures.insert(*procedure).second)
    throw invalid();
  if (!procedure_cache::is_text(member(*document, "revisionId"), *id)) throw invalid();
  // The limit counts bytes, not characters; an empty text passes but an absent one does not.
  for (const std::string_view name : {"reference", "title", "version", "family"})
    if (!short_text(member(*document, name))) throw invalid();
  // The list must be there and be empty: the sections come with the package, not with the
  // manifest.
  const json* sections = member(*document, "sections");
  if (sections == nullptr || !sections->is_array() || !sections->empty()) throw invalid();
}

}  // namespace

json manifest(std::string_view envelope) { return manifest_with_key(envelope, procedure_cache::key()); }

json manifest_with_key(std::string_view envelope, const common::VerifyingKey& key) {
  json payload = verified_payload(envelope, key, reference_protocol::default_payload_cap);
  if (!procedure_cache::is_text(member(payload, "kind"), manifest_kind) ||
      !procedure_cache::is_integer(member(payload, "schemaVersion"), 3))
    throw domain::AppError::validation("Mise à jour du serveur documentaire requise.");
  const std::string* checked_at = text_of(member(payload, "checkedAt"));
  if (checked_at == nullptr || !common::parse_rfc3339(*checked_at)) throw invalid();
  const json* items = member(payload, "items");
  if (items == nullptr || !items->is_array() || items->size() > max_list_items) throw invalid();
  std::set<std::string> revisions;
  std::set<std::string> procedures;
  for (const json& item : *items) check_item(item, revisions, procedures);
  // Called for its refusal of an unreadable list; the result is dropped.
  purged_sources(payload);
  return payload;
}

}  // namespace procedure_cache::demand

// Decoding the earlier forms of the procedure list.
#include "procedure_cache/decode.hpp"

#include "procedure_cache/key.hpp"
#include "procedure_cache/payload_members.hpp"
#include "procedure_cache/purged_sources.hpp"

#include <common/date.hpp>
#include <common/json.hpp>
#include <common/record.hpp>
#include <reference_protocol/envelope.hpp>
#include <reference_protocol/fields.hpp>
#include <reference_protocol/procedures/validation.hpp>

#include <optional>
#include <set>
#include <string>

namespace procedure_cache {
namespace {

namespace procedures = reference_protocol::procedures;
using nlohmann::json;
using procedure_cache::is_integer;
using procedure_cache::is_text;
using procedure_cache::member;

constexpr std::string_view wrapper_kind = "corvantile.procedure-cache-v2";
constexpr std::string_view catalogue_kind = "corvantile.procedure-catalog";
constexpr std::string_view manifest_kind = "corvantile.procedure-manifest";
constexpr std::string_view package_kind = "corvantile.procedure";

// Turns the reader's error into invalid(), so that callers see one kind of refusal.
json parsed(std::string_view text) {
  try {
    return common::parse_json(text);
  } catch (const common::ReadError&) {
    throw invalid();
  }
}

/// Earlier manifest: the package of `item` taken from the wrapper's
/// documents, after its declared digest and size are checked.
void take_package(json& item, const json& documents) {
  const json* id = member(item, "id");
  if (id == nullptr || !id->is_string()) throw invalid();
  const json* package = member(documents, id->get_ref<const std::string&>());
  if (package == nullptr) throw invalid();
  // Digest and size are taken over the package as write_json renders it, not over its bytes in the
  // stored text, so the spacing of the wrapper does not count.
  const std::string compact = common::write_json(*package);
  if (!is_text(member(item, "sha256"), reference_protocol::hash(compact)) ||
      !is_integer(member(item, "size"), compact.size()))
    throw invalid();
  // From here the item has the shape of a legacy catalogue item, and rewrite_item treats both
  // forms alike.
  item["envelope"] = *package;
}

/// Rewrites one item in place: its package verified and read, its document
/// put in clear.
void rewrite_item(json& item, const std::set<std::string>& purged, std::set<std::string>& revisions,
                  const common::VerifyingKey& key) {
  const json* envelope = member(item, "envelope");
  if (envelope == nullptr) throw invalid();
  json package = verified_payload(common::write_json(*envelope), key, package_payload_cap);
  if (!is_text(member(package, "kind"), package_kind) || !is_integer(member(package, "schemaVersion"), 1))
    throw invalid();
  const auto document_value = package.find("document");  // an object: its kind was read
  if (document_value == package.end()) throw invalid();
  procedures::Document document;
  try {
    document = common::from_value<procedures::Document>(*document_value);
  } catch (const common::ReadError&) {
    throw invalid();
  }
  // A value returned by validate is a refusal.
  if (procedures::validate(document, true)) throw invalid();
  // The item must name the revision its signed package holds, and insert reports false for a
  // revision already seen, so a list with the same revision twice is refused whole.
  if (!is_text(member(item, "id"), document.revision_id) || !revisions.insert(document.revision_id).second)
    throw invalid();
  const json* state = member(item, "state");
  if (!is_text(state, "published") && !is_text(state, "superseded") && !is_text(state, "withdrawn")) throw invalid();
  bool source_deleted = false;
  // A purged source is tolerated only when the document can do without its PDF; the item is then
  // marked "sourceDeleted". Otherwise the whole list is refused.
  if (document.source && purged.contains(document.source->sha256)) {
    if (procedures::requires_source_pdf(document)) throw invalid();
    source_deleted = true;
  }
  // `envelope` points into the item and must not be used after this. The document is moved out of
  // the verified package, not written back from the parsed struct, so members the struct does not
  // know are kept.
  item.erase("envelope");
  item["document"] = std::move(*document_value);
  item["sourceDeleted"] = source_deleted;
}

}  // namespace

json verified_payload(std::string_view envelope, const common::VerifyingKey& key, std::uint64_t cap) {
  const auto payload = reference_protocol::verify_payload_within(envelope, key, cap);
  if (!payload) throw invalid();
  return parsed(*payload);
}

json decode(std::string_view stored) {
  // The lambda confines the catch to reading the key: an AppError from there becomes invalid(),
  // while decode_with_key runs outside it.
  common::VerifyingKey key = [] {
    try {
      return procedure_cache::key();
    } catch (const domain::AppError&) {
      throw invalid();
    }
  }();
  return decode_with_key(stored, key);
}

json decode_with_key(std::string_view stored, const common::VerifyingKey& key) {
  // The size is checked before parsing, which would build a tree from the whole text.
  if (stored.size() > max_stored_list) throw invalid();
  json input = parsed(stored);
  const bool wrapper = is_text(member(input, "kind"), wrapper_kind);
  json documents;
  json payload;
  if (wrapper) {
    // The wrapper itself is unsigned, so only its manifest goes to verification; a missing one is
    // handed on as JSON null. `documents` is moved out here because `input` is emptied below.
    const json* manifest = member(input, "manifest");
    if (const auto found = input.find("documents"); found != input.end()) documents = std::move(*found);
    payload = verified_payload(common::write_json(manifest ? *manifest : json()), key,
                               reference_protocol::default_payload_cap);
  } else {
    // Without a wrapper the signature is checked over the stored text as it came, not over a
    // rewritten copy.
    payload = verified_payload(stored, key, reference_protocol::default_payload_cap);
  }
  // Releases the parsed input, which can be large, before the packages are opened. `manifest`
  // pointed into it and is already out of scope.
  input = json();

  const json* kind = member(payload, "kind");
  const json* version = member(payload, "schemaVersion");
  // The earlier manifest counts only inside a wrapper, since its packages lie in "documents". A
  // catalogue of schema 1 is accepted with or without one.
  const bool earlier_manifest = wrapper && is_text(kind, manifest_kind) && is_integer(version, 2);
  if (!earlier_manifest && !(is_text(kind, catalogue_kind) && is_integer(version, 1))) throw invalid();
  const json* checked_at = member(payload, "checkedAt");
  if (checked_at == nullptr || !checked_at->is_string() ||
      !common::parse_rfc3339(checked_at->get_ref<const std::string&>()))
    throw invalid();
  const std::set<std::string> purged = purged_sources(payload);
  const json* items = member(payload, "items");
  if (items == nullptr || !items->is_array() || items->size() > max_list_items) throw invalid();

  std::set<std::string> revisions;
  // Items are rewritten inside `payload`, and `revisions` runs across the whole loop to catch
  // duplicates. One bad item throws, so no partial catalogue is returned.
  for (json& item : payload["items"]) {
    if (!item.is_object()) throw invalid();
    if (earlier_manifest) take_package(item, documents);
    rewrite_item(item, purged, revisions, key);
  }
  return payload;
}

}  // namespace procedure_cache

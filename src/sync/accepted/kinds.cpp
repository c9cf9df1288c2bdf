/*
 * Checks accepted states whose payload depends on rows already stored, then hands them to the geo,
 * notebook and management areas to write. States arrive through `materialize`, and the steps share
 * nothing but the database, so order matters within each function. What a write may replace is
 * read before it, and what it leaves behind is removed after. A payload that contradicts its state
 * or the stored rows throws, leaving the caller's transaction to undo earlier writes.
 */
#include "sync/accepted/kinds.hpp"

#include "journal/business_sync.hpp"
#include "cahier_vt/collaboration.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "collection/reading/page_cache.hpp"
#include "geo/plans.hpp"
#include "geo/received_chunks.hpp"
#include "geo/sources.hpp"
#include "management/documents.hpp"

#include "sync_protocol/cahier_collaboration/expansion.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>

namespace business_sync::accepted {
namespace {

namespace sp = sync_protocol;
namespace geo = sync_protocol::geo;
namespace collaboration = sync_protocol::cahier_collaboration;

// False for a missing member or one that is not a string: the type is tested first because
// `get_ref` throws on a mismatch.
bool text_member_is(const nlohmann::json& document, const char* key, const std::string& expected) {
  const auto found = document.find(key);
  return found != document.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

/// The member `key`, which must be an array.
nlohmann::json& array_member(nlohmann::json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end() || !found->is_array()) throw journal::invalid();
  return *found;
}

// None when the notebook has no row here, which an act can precede.
std::optional<sp::cahier_vt::CahierVt> stored_notebook(const sqlite::Connection& db, const std::string& id) {
  const auto stored = db.query_optional_text_cached("SELECT payload FROM cahiers_vt WHERE id=?1", id);
  if (!stored) return std::nullopt;
  return journal::decode<sp::cahier_vt::CahierVt>(*stored);
}

}  // namespace

void geo_plan(sqlite::Connection& db, const sp::State& state, const geo::GeoPlan& plan) {
  const std::string entity = state.entity_id.to_string();
  const std::string project = state.project_id.to_string();
  if (!plan.valid() || !text_member_is(plan.document, "id", entity) ||
      !text_member_is(plan.document, "projectId", project))
    throw journal::invalid();
  // The plan names its sources by the sender's ids; here they are the local
  // files of the same digest.
  nlohmann::json document = plan.document;
  // Sender's source id to local id, filled by the sources loop and read by the evidence loop, so
  // the sources must come first. Two sender ids with the same digest share one local id.
  std::unordered_map<std::string, std::string> local_ids;
  for (nlohmann::json& source : array_member(document, "sources")) {
    const auto hash = source.find("hash");
    const std::optional<std::string> local =
        hash != source.end() && hash->is_string()
            ? db.query_optional_text_cached(
                  "SELECT id FROM geo_sources WHERE project_id=?1 AND sha256=?2 ORDER BY rowid LIMIT 1", project,
                  hash->get_ref<const std::string&>())
            : std::nullopt;
    // A source not stored here raises `no_row`, distinct from the `invalid` of a malformed plan.
    if (!local) throw sqlite::Error(sqlite::Error::no_row, "a plan source not stored");
    const auto id = source.find("id");
    if (id == source.end() || !id->is_string()) throw journal::invalid();
    local_ids.insert_or_assign(id->get<std::string>(), *local);
    *id = *local;
  }
  for (nlohmann::json& object : array_member(document, "objects")) {
    if (!object.is_object()) throw journal::invalid();
    for (nlohmann::json& evidence : array_member(object, "evidence")) {
      // Evidence that is not an object takes the end iterator, so it fails the same check as
      // evidence without a `sourceId`.
      const auto cited = evidence.is_object() ? evidence.find("sourceId") : evidence.end();
      if (cited == evidence.end() || !cited->is_string()) throw journal::invalid();
      const auto local = local_ids.find(cited->get_ref<const std::string&>());
      // Evidence may cite only a source the plan itself lists.
      if (local == local_ids.end()) throw journal::invalid();
      *cited = local->second;
    }
  }
  // The plan's revision is counted locally, not taken from the state: 1 for a plan not stored yet,
  // 5 over a stored 4. The same number goes into the document and the call below, so the two
  // agree.
  const std::int64_t revision =
      db.query_int_cached("SELECT COALESCE((SELECT revision FROM geo_plans WHERE id=?1),0)+1", entity);
  document["revision"] = revision;
  const std::string document_json = journal::json(document);
  ::geo::materialize_plan(db, state, revision, document_json);
}

void geo_source(sqlite::Connection& db, const sp::State& state, const geo::GeoSource& chunk) {
  if (!chunk.valid() || chunk.entity() != state.entity_id) throw journal::invalid();
  const std::string project = state.project_id.to_string();
  const std::string source = chunk.source_id.to_string();
  const auto index = static_cast<std::int64_t>(chunk.index);
  // A chunk received again must equal the stored one; different content at the same index is
  // refused before anything is overwritten.
  if (const auto stored = db.query_optional_text_cached(
          "SELECT payload FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2 AND chunk_index=?3", project,
          source, index))
    if (journal::decode<geo::GeoSource>(*stored) != chunk) throw journal::invalid();
  ::geo::materialize_chunk(db, project, source, index, journal::json(chunk));
  const auto chunks = journal::received_chunks(db, project, source);
  // Chunks are counted, not expected in order: for a file of three, the first two received stop
  // here and the third, whichever its index, goes on to assemble it.
  if (chunks.size() != geo::chunk_count(chunk.size)) return;
  auto file = geo::complete_source(chunks);
  if (!file) throw journal::invalid();
  received_chunks::already_received(db, project, chunk);
  ::geo::materialize_source(db, {source, project, chunk.name, file->sha256, chunk.kind, file->bytes});
  received_chunks::clean_source(db, project, source);
}

void notebook_photo(sqlite::Connection& db, const sp::State& state, const sp::cahier_vt::CahierVtPhoto& photo) {
  const std::string entity = state.entity_id.to_string();
  // A purged photo stays purged: the purge is run again and the payload's bytes are never read.
  if (cahier_vt::photo_purged(db, entity)) {
    cahier_vt::purge_photo(db, entity);
    return;
  }
  const auto bytes = photo.bytes();
  if (!bytes) throw journal::invalid();
  cahier_vt::materialize_photo(db, state, photo, *bytes);
}

void notebook_act(sqlite::Connection& db, const sp::State& state, const collaboration::Received& act) {
  journal::supersede_failed_vt_starts(db, act);
  const std::string notebook_id = act.event.cahier_id.to_string();
  const auto* change = std::get_if<collaboration::ReserveChange>(&act.event.action.content);
  // Only a reserve change can remove photos, so for other acts the notebook is not read and the
  // function ends once the act is stored.
  const std::optional<sp::cahier_vt::CahierVt> notebook =
      change != nullptr ? stored_notebook(db, notebook_id) : std::nullopt;
  // Read before the act is written; afterwards the list would already include it and the two
  // projections below could not differ.
  const auto before = cahier_vt::acts(db, notebook_id);
  cahier_vt::materialize_act(db, state, notebook_id, journal::json(act));
  if (!notebook) return;
  // A reserve whose changes meet again in one head: the photos the merged
  // change no longer shows go.
  const auto after = cahier_vt::acts(db, notebook_id);
  // With two heads the reserve's changes still diverge, so no photo is dropped until a later act
  // joins them.
  if (collaboration::reserve_heads(after, change->reserve.id).size() != 1) return;
  cahier_vt::drop_removed_photos(db, notebook_id, collaboration::project(*notebook, before),
                                           collaboration::project(*notebook, after));
}

void project_document(sqlite::Connection& db, const sp::State& state,
                      const sp::project_document::ProjectDocument& document) {
  const std::string entity = state.entity_id.to_string();
  // Read before `materialize` writes the row, since the purge needs the document as it was before
  // its deletion.
  const auto stored = db.query_optional_text_cached("SELECT payload FROM project_documents WHERE id=?1", entity);
  management::materialize(db, state, journal::json(document));
  // A deletion of a document never stored here has no earlier version to purge from.
  if (!document.deleted || !stored) return;
  if (const auto previous = readable<sp::project_document::ProjectDocument>(*stored))
    management::purge_local(db, state.project_id.to_string(), entity, *previous, collection::erase_pages);
}

}  // namespace business_sync::accepted

// The journal as the synchronisation screen lists it: every operation the
// central service has not settled, with its last receipt and, for a file
// chunk refused because its document was purged centrally, what this
// workstation will do with it.
#include "journal/business_sync.hpp"
#include "journal/citations.hpp"
#include "journal/guard.hpp"
#include "journal/visible_projects.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <new>
#include <string>

namespace journal {
namespace {

// The six answers of purged_source_hint, in the order it tests for them: the first case that fits
// wins, so a file cited by a received state gets that message even when its local copy is missing
// too.
constexpr std::string_view no_active_document =
    "Aucun document actif ne référence ce fichier sur cet appareil. Sa suppression doit être confirmée par le "
    "serveur avant de retirer cet ancien envoi.";
constexpr std::string_view cited_by_received_state =
    "Ce fichier est aussi référencé par une version déjà reçue du serveur. La réparation automatique est suspendue "
    "pour préserver cette version.";
constexpr std::string_view cited_by_unsent_plan =
    "Ce fichier est aussi utilisé par un plan en attente de synchronisation. La réparation automatique est "
    "suspendue pour préserver cet envoi.";
constexpr std::string_view no_local_copy =
    "La copie complète du fichier est absente de cet appareil. Les saisies sont conservées ; le fichier doit être "
    "récupéré avant de reprendre l’envoi.";
constexpr std::string_view local_copy_ready =
    "La copie locale est disponible. La prochaine synchronisation préparera un nouvel envoi, sans rétablir le "
    "document supprimé.";
constexpr std::string_view local_copy_other_size =
    "La taille de la copie locale ne correspond pas au fichier attendu. Aucun remplacement automatique n’est "
    "effectué.";

// Whether a stored receipt reads as a JSON object whose code is
// "source_purged"; a receipt that does not read is no such receipt.
bool coded_source_purged(const std::optional<std::string>& receipt) {
  // A NULL receipt column: the operation has no receipt to read a code from.
  if (!receipt) return false;
  try {
    const nlohmann::json value = common::parse_json(*receipt);
    if (!value.is_object()) return false;
    const auto code = value.find("code");
    // The type is tested before get_ref, which throws on another type: {"code":404} simply answers
    // false.
    return code != value.end() && code->is_string() && code->get_ref<const std::string&>() == "source_purged";
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the receipt, so it goes on to the caller. This
    // handler must stay ahead of the next one, which would catch it too, bad_alloc being a
    // std::exception.
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Walks the unsettled rows in journal order and builds one object per row. Accepted and superseded
// operations do not match the status list, and rows of projects that `visible` does not allow are
// skipped before their receipt is looked at.
nlohmann::json status(const sqlite::Connection& db) {
  return storage_guard([&] {
    VisibleProjects visible(db);
    nlohmann::json operations = nlohmann::json::array();
    sqlite::Statement rows = db.prepare(
        "SELECT operation_id,entity_id,kind,status,receipt_json,project_id FROM sync_outbox "
        "WHERE status IN('pending','conflict','blocked','quarantined','rejected') ORDER BY sequence");
    while (rows.step()) {
      std::string project = rows.column_text(5);
      if (!visible.allowed(project)) continue;
      const std::optional<std::string> receipt = rows.column_optional_text(4);
      // The receipt is passed on as its stored text, a JSON string rather than a nested object,
      // and as JSON null when the column is NULL.
      nlohmann::json entry = {{"operationId", rows.column_text(0)},
                              {"entityId", rows.column_text(1)},
                              {"kind", rows.column_text(2)},
                              {"status", rows.column_text(3)},
                              {"receipt", receipt ? nlohmann::json(*receipt) : nlohmann::json()},
                              {"projectId", std::move(project)}};
      // The key repairHint exists only on these entries. It can still be an empty string, when the
      // rejected operation carries no geo source chunk.
      if (entry["status"] == "rejected" && coded_source_purged(receipt))
        entry["repairHint"] = purged_source_hint(db, entry["operationId"].get_ref<const std::string&>());
      operations.push_back(std::move(entry));
    }
    return nlohmann::json{{"operations", std::move(operations)}};
  });
}

// Decodes the stored request and tests the causes from the strongest obstacle down to the state of
// the local copy. It only reads: the answer is a text to display, and nothing is repaired here.
std::string purged_source_hint(const sqlite::Connection& db, std::string_view operation_id) {
  return storage_guard([&]() -> std::string {
    const sqlite::CachedStatement row = db.cached("SELECT request_json FROM sync_outbox WHERE operation_id=?1");
    row->bind(1, operation_id);
    if (!row->step()) throw sqlite::Error(sqlite::Error::no_row, "no journal row for the hint");
    const auto operation = decode<sync_protocol::Operation>(row->column_view(0));
    const auto* chunk = operation.payload.get_if<sync_protocol::geo::GeoSource>();
    if (chunk == nullptr) return "";
    const std::string project = operation.project_id.to_string();
    const std::string source = chunk->source_id.to_string();
    // Without an active document citing the source, the later questions do not matter, so this
    // comes before the citation and copy checks.
    if (active_documents_citing(db, project, source).empty()) return std::string(no_active_document);
    if (received_state_cites(db, project, source)) return std::string(cited_by_received_state);
    if (unsent_plan_cites(db, project, source)) return std::string(cited_by_unsent_plan);
    // Asks SQLite for the length only, so a large file is not loaded to write a hint. With several
    // copies the oldest rowid decides. The hash is not computed again here.
    const sqlite::CachedStatement copy =
        db.cached("SELECT length(bytes) FROM geo_sources WHERE project_id=?1 AND sha256=?2 ORDER BY rowid LIMIT 1");
    copy->bind_all(project, chunk->hash);
    if (!copy->step()) return std::string(no_local_copy);
    const std::int64_t length = copy->column_int(0);
    // The sign is tested before the cast, as a negative length would turn into a huge unsigned
    // number. With an expected size of 5000, a copy of 5000 bytes is ready and one of 4999 is of
    // another size.
    return std::string(length >= 0 && static_cast<std::uint64_t>(length) == chunk->size ? local_copy_ready
                                                                                          : local_copy_other_size);
  });
}

}  // namespace journal

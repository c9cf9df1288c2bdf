// Reserve photos: one immutable row per photo with its journal operation,
// and the photo given back as a data URL.
#include "cahier_vt/collaboration.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "missions/missions.hpp"
#include "projects/projects.hpp"
#include "journal/business_sync.hpp"
#include "doors/project_access.hpp"

#include "database/stamps.hpp"

#include "common/base64.hpp"
#include "common/uuid.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"
#include "sync_protocol/cahier_vt/photo.hpp"
#include "sync_protocol/payload.hpp"
#include "doors/actor.hpp"

#include <algorithm>

namespace cahier_vt {
namespace {

using domain::AppError;
using sync_protocol::cahier_vt::CahierVtPhoto;

// Shared by the size check and the record's own validity check, so both refusals read the same.
constexpr std::string_view photo_refused = "Photo refusée : JPEG ou PNG de 600 Ko au maximum.";

// The reserve is first looked for in the notebook as its acts leave it, since a reserve created in
// shared pointing exists as an act and not in the stored payload. What missions::own_reserve finds
// for this actor is the fallback.
bool reserve_known(const sqlite::Connection& db, std::string_view cahier_id, const CahierVt& notebook,
                   std::string_view actor, std::string_view reserve_id) {
  const auto current =
      sync_protocol::cahier_collaboration::reserves(notebook, cahier_vt::acts(db, cahier_id));
  if (std::any_of(current.begin(), current.end(), [&](const auto& reserve) { return reserve.id == reserve_id; }))
    return true;
  return missions::own_reserve(db, cahier_id, actor, reserve_id);
}

}  // namespace

// The checks run before the transaction opens, so a refusal writes nothing. load comes first
// because the project it returns feeds the checks after it.
sync_protocol::cahier_vt::PhotoRef add_photo(sqlite::Connection& db, const domain::User& user, bool administrator, const NewPhoto& photo,
                   std::int64_t now) {
  projects::writer(user);
  const Stored stored = load(db, photo.cahier_id, now);
  projects::active_project(db, stored.project, now);
  const std::uint8_t standing = project_access::authority(db, stored.project, administrator, now);
  const bool open = stored.notebook.state == "preparation" || stored.notebook.state == "execution";
  // An agent needs a notebook in preparation or execution. A trashed notebook refuses everyone,
  // whatever their standing.
  if ((standing == project_access::agent && !open) || stored.notebook.trashed_at)
    throw refusal("cahier_manager_required");
  if (!reserve_known(db, photo.cahier_id, stored.notebook, doors::actor(db, user), photo.reserve_id))
    throw AppError::validation("Réserve introuvable : enregistrez-la avant d’ajouter une photo.");
  // load matches the id as plain text, while the journal record needs a real UUID, hence this
  // separate refusal.
  const std::optional<common::Uuid> cahier = common::Uuid::parse(photo.cahier_id);
  if (!cahier) throw AppError::validation("Cahier invalide.");
  // Bounded before anything reads the bytes whole.
  if (photo.bytes.size() > CahierVtPhoto::max_picture_bytes) throw AppError::validation(std::string(photo_refused));
  CahierVtPhoto record = CahierVtPhoto::make(*cahier, photo.reserve_id, photo.name, photo.mime, photo.bytes);
  if (!record.valid()) throw AppError::validation(std::string(photo_refused));

  // The id is drawn for each call, so sending the same picture twice gives two rows.
  const std::string id = database::random_uuid();
  const std::string stamp = database::rfc3339_utc_now();
  // The row and its journal operation are committed together: one without the other would leave a
  // photo that is never sent, or an operation without its photo.
  sqlite::Transaction transaction(db);
  // No column list here: the nine values follow the column order of the table, so a change to that
  // order must be matched in this statement.
  db.execute("INSERT INTO cahier_vt_photos VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)", id, stored.project, photo.cahier_id,
             photo.reserve_id, record.name, record.mime, record.sha256,
             std::span<const std::uint8_t>(photo.bytes), stamp);
  // Copied now because the record is moved into the journal payload on the next line, and the
  // answer still needs the name.
  std::string name = record.name;
  journal::enqueue_after(db, stored.project, id, sync_protocol::Payload{std::move(record)});
  transaction.commit();
  return {id, std::move(name)};
}

// An unknown id gives nullopt, while a known photo in a project that may not be read throws. The
// project is checked before the bytes are encoded.
std::optional<std::string> photo_data_url(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  sqlite::Statement row = db.prepare("SELECT project_id,mime,bytes FROM cahier_vt_photos WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  if (!project_access::allowed(db, row.column_view(0), now)) throw project_access::denied();
  // Base64 turns 3 bytes into 4 characters: a 300-byte picture adds 400 characters after the
  // prefix.
  return "data:" + row.column_text(1) + ";base64," + common::base64_encode(row.column_blob(2));
}

}  // namespace cahier_vt

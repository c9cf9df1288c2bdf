/*
 * Builds mission, entry, notebook record and reserve values with fixed names and dates, and writes
 * them straight into the tables of a test workstation. The free functions only fill values in
 * memory; the MissionDesk methods turn them into text and run the SQL through with_db. A test
 * usually makes a target first, then a mission or an entry on it, and stores the result to get its
 * row id. Rows go to the project seeded by the constructor unless a store method that accepts
 * another project is given one.
 */
#include "tests/missions/fixture.hpp"

#include "common/record.hpp"
#include "common/uuid.hpp"

namespace missions_testing {

// The parse result is dereferenced without a check, so the text must be a well-formed UUID.
common::Uuid uuid(std::string_view text) { return *common::Uuid::parse(text); }

mission::Target target(std::string fiche, std::optional<std::string> installation, std::string_view notebook) {
  mission::Target made;
  made.cahier_id = uuid(notebook);
  made.fiche = std::move(fiche);
  made.installation = std::move(installation);
  return made;
}

// Only the name depends on the assignee: me gets the first name and every other id the second, so
// two different colleagues would share a name.
mission::Mission assigned(std::vector<mission::Target> targets, std::string_view assignee) {
  mission::Mission made;
  made.number = 1;
  made.assignee = assignee;
  made.assignee_name = assignee == me ? "Anne Martin" : "Paul Durand";
  made.targets = std::move(targets);
  made.state = "attribuee";
  made.created_by = manager;
  made.created_by_name = "Claire Roux";
  made.created_at = stamp;
  made.updated_at = stamp;
  return made;
}

// The by argument changes the id alone, and the name stays the same. The values follow the order
// of the fields in mission::Review.
mission::Review review(std::string decision, std::string_view by) {
  return {std::string(by), "Claire Roux", std::string(stamp), std::move(decision), ""};
}

mission::Withdrawal withdrawal(bool kept, std::string_view by) {
  mission::Withdrawal made;
  made.by = by;
  made.by_name = "Claire Roux";
  made.at = stamp;
  made.kept = kept;
  return made;
}

// A different signer changes signed_by only; the name and visa stay those of the usual technician.
notebook::Record pointing(std::string value, std::string_view signer) {
  notebook::Record made;
  made.value = std::move(value);
  made.name = "Anne Martin";
  made.date = "2026-12-01";
  made.visa = "AM";
  made.signed_by = signer;
  return made;
}

// The notebook, installation and sheet id are copied from the target, and store_entry later
// derives the row id from record.target(). The one record, under "o1", is signed by the entry's
// own author.
mission::MissionSaisie entry(std::string_view mission_id, const mission::Target& target, std::string_view author) {
  mission::MissionSaisie made;
  made.mission_id = uuid(mission_id);
  made.cahier_id = target.cahier_id;
  made.installation = target.installation;
  made.author = author;
  made.author_name = "Anne Martin";
  made.fiche.id = target.fiche;
  made.fiche.kind = "unit";
  made.fiche.records["o1"] = pointing("C", author);
  made.updated_at = stamp;
  return made;
}

notebook::Reserve reserve(std::string id, std::uint32_t number, std::vector<std::string> photos) {
  notebook::Reserve made;
  made.id = std::move(id);
  made.number = number;
  made.identification = "Câble abîmé";
  // The list was taken by value, so each id can be moved out; every photo gets the same file name.
  for (std::string& photo : photos) made.photos.push_back({std::move(photo), "photo.jpg"});
  return made;
}

// Binding comes first, then the project is seeded. project_ has to be set before any store method
// runs, since it is their default.
MissionDesk::MissionDesk(const std::string& database) : Workstation(database) {
  bind();
  project_ = seed_project();
}

// Without an id a new random one is made and returned. With the id of a stored mission, the
// payload, sync error and date are replaced, but the row keeps its first project even if another
// is passed.
std::string MissionDesk::store_mission(const mission::Mission& record, std::optional<std::string> id,
                                       std::optional<std::string> sync_error, std::string_view updated_at,
                                       std::optional<std::string> project) {
  const std::string row = id.value_or(common::Uuid::v4().to_string());
  with_db([&](sqlite::Connection& db) {
    db.execute(
        "INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,?4,?5) "
        "ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,sync_error=excluded.sync_error,"
        "updated_at=excluded.updated_at",
        row, project.value_or(project_), common::to_text(record), sync_error, updated_at);
  });
  return row;
}

std::string MissionDesk::store_entry(const mission::MissionSaisie& record, bool late,
                                     std::optional<std::string> project) {
  // The id comes from the mission and the target, not the author, so a second entry on the same
  // target replaces the first whoever wrote it.
  const std::string id = mission::saisie_entity(record.mission_id, record.target()).to_string();
  with_db([&](sqlite::Connection& db) {
    db.execute(
        "INSERT OR REPLACE INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,?6,NULL,?7)",
        id, project.value_or(project_), record.mission_id.to_string(), record.cahier_id.to_string(),
        common::to_text(record), late ? 1 : 0, record.updated_at);
  });
  return id;
}

// Writes the payload exactly as given, so a test can store text that is not a valid entry. It is a
// plain INSERT, so the id must be a new one.
void MissionDesk::store_raw_entry(const std::string& id, const std::string& mission_id, const std::string& payload,
                                  std::string_view notebook) {
  with_db([&](sqlite::Connection& db) {
    db.execute(
        "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,0,NULL,?6)",
        id, project_, mission_id, notebook, payload, stamp);
  });
}

// The revision is always 1, even when the row replaces an existing notebook.
void MissionDesk::store_notebook(const std::string& payload, std::string_view id) {
  with_db([&](sqlite::Connection& db) {
    db.execute(
        "INSERT OR REPLACE INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4)", id,
        project_, payload, stamp);
  });
}

}  // namespace missions_testing

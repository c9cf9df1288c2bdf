// Fuzzes the save road of a notebook: a proposed notebook made from the
// input (its JSON text read strictly, or edits of the stored notebook that
// the bytes choose) goes through commit_with_seen against a stored notebook,
// with or without acts, on an in-memory store. Every input is refused with
// the tables exactly as they were, or stored whole: the row at the next
// revision, one history row with the same payload, every act row readable.
#include "cahier_vt/cahier_vt.hpp"
#include "cahier_vt/fuzz/notebook_store.hpp"
#include "domain/app_error.hpp"

#include "common/uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

namespace {

namespace cv = sync_protocol::cahier_vt;
namespace cc = sync_protocol::cahier_collaboration;

using notebook_fuzzing::account;
using notebook_fuzzing::project;
using notebook_fuzzing::stored_notebook;
// One notebook id for saves without acts and one with an act already stored. The two differ in
// their last digit alone, and the act row below belongs to the second.
constexpr std::string_view plain_id = "25392331-7388-425c-b02c-7cb111f805a8";
constexpr std::string_view shared_id = "25392331-7388-425c-b02c-7cb111f805a9";
constexpr std::string_view act_id = "0aaaaaaa-0000-4000-8000-000000000001";

// The static local is built once, by the first call, and the same connection then serves each
// later input. The seeded rows must therefore survive a round unchanged, which is why the target
// wraps its work in a transaction.
sqlite::Connection& store() {
  static sqlite::Connection db = [] {
    sqlite::Connection made = notebook_fuzzing::seeded_store();
    made.execute("INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,"
                 "device_id) VALUES(1,'production','https://auth.example','s',?1,"
                 "'0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01','device')",
                 account);
    // The grant's expiry, 9999999999, lies far beyond the clock of 1750000000 that the target
    // passes, so it does not lapse during a run.
    made.execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,"
                 "role) VALUES(?1,1,1,0,9999999999,'responsable')",
                 project);
    const std::string payload = common::to_text(stored_notebook());
    // Both notebooks start at revision 1 with a history row holding the same payload, the state
    // that a save expecting revision 1 builds on. The notebook's id also serves as its event's id,
    // since ?1 is bound twice.
    for (std::string_view id : {plain_id, shared_id}) {
      made.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')", id,
                   project, payload);
      made.execute("INSERT INTO cahier_vt_events(id,cahier_id,revision,payload,created_at) VALUES(?1,?1,1,?2,'t')",
                   id, payload);
    }
    made.execute("INSERT INTO cahier_vt_photos VALUES('photo-1',?1,?2,'r1','a.jpg','image/jpeg',?3,x'FFD8FF','t')",
                 project, plain_id, std::string(64, 'a'));
    // The act carries r1 with other observations than the stored payload, so the shared notebook's
    // act and its row really differ.
    cv::Reserve changed = stored_notebook().reserves[0];
    changed.observations = "Resserré";
    const cc::Received act{{*common::Uuid::parse(act_id), *common::Uuid::parse(shared_id), std::string(account),
                            "Anne Martin", "2025-06-02T10:00:00+00:00",
                            cc::Action{cc::ReserveChange{changed, {}, false, ""}}},
                           "", false, std::nullopt};
    made.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,1)",
                 act_id, project, shared_id, common::to_text(act));
    return made;
  }();
  return db;
}

// Flattens seven tables into one string so that two moments can be compared with !=. Rows come in
// rowid order, which makes the text repeatable. The marks keep neighbours apart: a row holding "x"
// then NULL becomes x, 02, 01, 02 and a newline, so NULL does not read as an empty text.
std::string dump(const sqlite::Connection& db) {
  std::string text;
  for (const char* table : {"cahiers_vt", "cahier_vt_events", "cahier_vt_acts", "cahier_vt_photos",
                            "cahier_vt_photo_purges", "sync_outbox", "sync_bases"}) {
    sqlite::Statement rows = db.prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    while (rows.step()) {
      for (int column = 0; column < rows.column_count(); ++column) {
        text += rows.is_null(column) ? "\x01" : rows.column_text(column);
        text += '\x02';
      }
      text += '\n';
    }
    text += '\x03';
  }
  return text;
}

// Edits of the stored notebook, two bytes each: what, then a value.
cv::CahierVt edited(const std::uint8_t* data, std::size_t size) {
  cv::CahierVt n = stored_notebook();
  static const char* const states[] = {"preparation", "execution", "closed", "archived", "", "ouvert"};
  // Texts as a JSON reader gives them: valid UTF-8, NUL included.
  static const std::string texts[] = {"", " ", "R5", "r3", "C", "NA", "2025-02-30", "2025-06-01T08:00:00+00:00",
                                      "\u2028é", std::string("a\0b", 3), "Poste"};
  constexpr std::size_t text_count = std::size(texts);
  // Pairs are applied in order and later ones act on the result of earlier ones. A last odd byte
  // is ignored. The pair 2, 13 sets the header number to "R5", since 13 % 11 is 2; an empty input
  // leaves the stored notebook unedited.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::string& value = texts[data[i + 1] % text_count];
    switch (data[i] % 12) {
      case 0: n.state = states[data[i + 1] % 6]; break;
      case 1: n.trashed_at = value; break;
      case 2: n.header.number = value; break;
      // One reserve is always left, because cases 4 to 6 index reserves[0] without a check.
      // Popping the last one puts r9 in its place.
      case 3: n.reserves.pop_back(); if (n.reserves.empty()) n.reserves.push_back({"r9", 9, "X", "", {}, {}, {}}); break;
      case 4: n.reserves[0].observations = value; break;
      case 5: n.reserves[0].number = data[i + 1]; break;
      case 6: n.reserves[0].photos.clear(); break;
      // The key is the id of the stored fiche's only operation. The emptiness test is needed here
      // and in case 8 because case 11 may already have cleared the fiches.
      case 7: if (!n.fiches.empty()) n.fiches[0].records["0a0a0a0a0a0a0a0a0a01"].value = value; break;
      case 8: if (!n.fiches.empty()) n.fiches[0].created_by = value; break;
      case 9: n.creator = value; break;
      case 10: n.header.edition_date = value; break;
      case 11: n.fiches.clear(); break;
    }
  }
  return n;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes choose the scenario and the rest makes the notebook, so anything shorter
  // has nothing to run.
  if (size < 2) return 0;
  sqlite::Connection& db = store();
  // Low bits of the first byte: 1 takes the notebook with an act, 2 reads JSON text instead of
  // edits, 4 and 8 choose the seen list. For example 0x0B means shared, from text, and the act
  // named as seen.
  const bool shared = data[0] & 1;
  const bool from_text = data[0] & 2;
  const std::string_view id = shared ? shared_id : plain_id;
  std::optional<std::vector<std::string>> seen;
  if (data[0] & 4) seen = std::vector<std::string>{};
  // This bit wins over the previous one. With neither set, `seen` stays absent, which is a
  // different argument from an empty list.
  if (data[0] & 8) seen = std::vector<std::string>{std::string(act_id)};
  domain::User user;
  user.id = "id-admin";
  user.first_name = "Anne";
  user.last_name = "Martin";
  // The role comes from one bit and the administrator flag passed to the save from another, so the
  // two may disagree.
  user.role = (data[1] & 1) ? domain::Role::technician : domain::Role::admin;

  cv::CahierVt proposed;
  if (from_text) {
    try {
      proposed = common::from_text<cv::CahierVt>(
          std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    } catch (const common::ReadError&) {
      return 0;  // the command door refuses it before the command runs
    }
  } else {
    proposed = edited(data + 2, size - 2);
  }

  // Each input starts from the same tables: its writes are undone below.
  sqlite::Transaction round(db);
  // Taken before the save, this is the reference for both refusal branches.
  const std::string before = dump(db);
  try {
    // Revision 1 is what the seeded rows hold, so a save that goes through must answer 2.
    const auto answer = cahier_vt::commit_with_seen(db, user, (data[1] & 2) != 0, id, 1, proposed, seen,
                                                              cahier_vt::Road::save, 1'750'000'000);
    if (answer.revision != 2) __builtin_trap();
    // The join counts history rows that match the notebook in revision and payload. Zero means a
    // missing or different history row, and more than one a duplicate; both trap.
    if (db.query_int("SELECT count(*) FROM cahiers_vt c JOIN cahier_vt_events e ON e.cahier_id=c.id AND "
                     "e.revision=c.revision AND e.payload=c.payload WHERE c.id=?1 AND c.revision=2",
                     id) != 1)
      __builtin_trap();
    // Reads back what the save left. If `decode` refuses the new payload, its AppError lands in
    // the catch below, where the tables no longer equal `before`, and that traps too.
    sqlite::Statement acts = db.prepare("SELECT payload FROM cahier_vt_acts");
    while (acts.step()) (void)common::from_text<cc::Received>(acts.column_view(0));
    (void)cahier_vt::decode(*db.query_optional_text("SELECT payload FROM cahiers_vt WHERE id=?1", id));
  } catch (const domain::AppError&) {
    // A refusal must leave no partial write behind, even though the enclosing transaction is still
    // open.
    if (dump(db) != before) __builtin_trap();
  } catch (const sqlite::Error&) {
    if (dump(db) != before) __builtin_trap();
  }
  return 0;
}

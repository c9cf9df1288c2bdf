// Fuzzes the collaboration view over act rows and journal rows the input
// makes: each piece of the input (split at 0xFF) becomes an act row (its
// payload the piece's text, or a valid act edited by its bytes) or a journal
// operation of an act with a status and a receipt. `response` answers a view
// or an error, never a crash, and writes nothing.
#include "cahier_vt/collaboration.hpp"
#include "cahier_vt/fuzz/notebook_store.hpp"
#include "domain/app_error.hpp"

#include "common/uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace cv = sync_protocol::cahier_vt;
namespace cc = sync_protocol::cahier_collaboration;

using notebook_fuzzing::account;
using notebook_fuzzing::project;
using notebook_fuzzing::stored_notebook;
constexpr std::string_view cahier = "25392331-7388-425c-b02c-7cb111f805a8";

sqlite::Connection& store() {
  static sqlite::Connection db = [] {
    sqlite::Connection made = notebook_fuzzing::seeded_store();
    made.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')", cahier,
                 project, common::to_text(stored_notebook()));
    return made;
  }();
  return db;
}

// A readable act edited by the piece's bytes: its id, the reserve it
// changes, its parents, its late flag.
std::string edited_act(std::string_view piece, std::size_t index) {
  cv::Reserve reserve = stored_notebook().reserves[0];
  std::vector<common::Uuid> parents;
  bool late = false;
  for (std::size_t i = 1; i < piece.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(piece[i]);
    switch (byte % 5) {
      case 0: reserve.id = "r" + std::to_string(byte % 3); break;
      case 1: reserve.observations.push_back(static_cast<char>('a' + byte % 26)); break;
      case 2: parents.push_back(*common::Uuid::parse("0aaaaaaa-0000-4000-8000-00000000000" + std::to_string(byte % 8)));
        break;
      case 3: late = !late; break;
      case 4: reserve.blocking = !reserve.blocking.value_or(false); break;
    }
  }
  const cc::Event event{*common::Uuid::parse("0aaaaaaa-0000-4000-8000-00000000000" + std::to_string(index % 8)),
                        *common::Uuid::parse(cahier), std::string(account), "Anne Martin",
                        "2025-06-02T10:00:00+00:00", cc::Action{cc::ReserveChange{reserve, parents, false, ""}}};
  return common::to_text(cc::Received{event, "", late, std::nullopt});
}

void add_row(sqlite::Connection& db, std::string_view piece, std::size_t index) {
  const auto head = static_cast<std::uint8_t>(piece[0]);
  const std::string act_id = "0aaaaaaa-0000-4000-8000-00000000000" + std::to_string(index % 8);
  static const char* const statuses[] = {"pending", "accepted", "rejected", "quarantined", "superseded", "blocked"};
  if (head & 1) {
    db.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
        "VALUES(?1,?2,?3,'cahier_vt_act','{}',?4,?5,'t')",
        "op-" + std::to_string(index), act_id, project, statuses[(head >> 1) % 6], piece.substr(1));
    return;
  }
  const std::string payload = (head & 2) ? std::string(piece.substr(1)) : edited_act(piece, index);
  db.execute("INSERT OR REPLACE INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,?5)",
             act_id, project, cahier, payload, (head & 4) ? 1 : 0);
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  sqlite::Connection& db = store();
  // Each input starts from the same tables: its rows are undone below.
  sqlite::Transaction round(db);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t index = 0;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\xFF', start);
    if (end == std::string_view::npos) end = input.size();
    if (end > start) add_row(db, input.substr(start, end - start), index++);
    start = end + 1;
  }
  const int acts = static_cast<int>(db.query_int("SELECT count(*) FROM cahier_vt_acts"));
  try {
    const std::string text = cahier_vt::response(db, cahier, 1'750'000'000);
    const nlohmann::json view = nlohmann::json::parse(text);
    if (view.size() != 12 || !view["pending"].is_number_integer()) __builtin_trap();
    if (view.dump() != text) __builtin_trap();  // written as the tree's dump writes it
  } catch (const domain::AppError&) {
  } catch (const sqlite::Error&) {
  }
  if (db.query_int("SELECT count(*) FROM cahier_vt_acts") != acts) __builtin_trap();
  return 0;
}

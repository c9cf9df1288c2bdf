// fa_list, which takes over the lifted reserves of every notebook before it
// lists the sheets, against its floor on the same store: the sheet rows read
// and decoded into their views, the notebook rows read and decoded, the
// answer written. 2,000 sheets and 50 notebooks of 200 lifted reserves,
// every reserve covered by a sheet (so the scan records nothing); once with
// short texts, once with the largest sheets (numbers up to 99,999,
// description, proposals and cancellation reason of 8,000 bytes); and the
// short texts at 8,000 sheets and 200 notebooks, for the growth (goals: at
// most 1.5 times the floor, ×4 at most 4.4 times). Medians of 7
// repetitions, interleaved.
#include "median_reporter.hpp"

#include "fiches_anomalie/fiches_anomalie.hpp"
#include "startup/database.hpp"
#include "shell/app_state.hpp"

#include "common/uuid.hpp"
#include "sync_protocol/cahier_vt/notebook.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace fa = fiches_anomalie;
namespace cv = sync_protocol::cahier_vt;

constexpr int reserves_per_notebook = 200;

fa::FicheAnomalie sheet(int index, bool largest) {
  fa::FicheAnomalie s;
  s.number = static_cast<std::uint32_t>(largest ? 99'999 - index : index + 1);
  // One sheet in seven cancelled: each reserve keeps sheets that cover it.
  s.status = index % 7 == 0 ? "annulee" : "a_envoyer";
  s.origin = "VT";
  s.poste = "PRS 3";
  s.subject = fmt::format("Signal {} éteint", index);
  const std::size_t text = largest ? 8000 : 80;
  s.description = std::string(text, 'd');
  s.proposals = std::string(text, 'p');
  s.cancel_reason = s.status == "annulee" ? std::string(text, 'c') : "";
  s.reprise = true;
  // Every reserve id of the notebooks is linked by sheets that are not cancelled.
  s.reserve = sync_protocol::fiche_anomalie::ReserveLink{"cahier", fmt::format("r{}", index % reserves_per_notebook),
                                                         static_cast<std::uint32_t>(index % reserves_per_notebook),
                                                         "Cahier VT"};
  s.closure = sync_protocol::fiche_anomalie::Closure{"Repris", {"Paul Durand", "Chef", "2024-05-02", ""}};
  s.created_by = "u";
  s.created_at = "2024-05-02T08:00:00+00:00";
  return s;
}

cv::CahierVt notebook(int index) {
  cv::CahierVt n;
  n.state = "execution";
  n.header.title = fmt::format("Poste PRS {}", index);
  cv::Fiche unit;
  unit.id = "f1";
  unit.kind = "unit";
  unit.template_title = "Signal";
  unit.identification = "Carré C1";
  n.fiches.push_back(unit);
  for (int r = 0; r < reserves_per_notebook; ++r)
    n.reserves.push_back({fmt::format("r{}", r), static_cast<std::uint32_t>(r + 1), "Câble mal serré",
                          "Gaine abîmée au pied du mât", std::nullopt,
                          cv::Lift{"2024-05-02", "Paul Durand", "Chef", "PD", "Câble resserré"}, {}});
  return n;
}

struct Fixture {
  std::unique_ptr<shell::AppState> state;
  std::string project = common::Uuid::v4().to_string();
  int sheets;

  Fixture(bool largest, int scale)
      : state(std::make_unique<shell::AppState>(startup::open_database(":memory:"))), sheets(2000 * scale) {
    const int notebooks = 50 * scale;
    state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute_batch(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','A','B','u','x','technician','2024-01-01T00:00:00Z')");
      sqlite::Transaction transaction(db);
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{\"faRecipients\":\"moe@moe.fr\"}','u','t','t')",
          project);
      for (int i = 0; i < sheets; ++i) {
        const fa::FicheAnomalie s = sheet(i, largest);
        db.execute("INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) "
                   "VALUES(?1,?2,?3,1,?4,'t')",
                   common::Uuid::v4().to_string(), project, static_cast<std::int64_t>(s.number), common::to_text(s));
      }
      for (int n = 0; n < notebooks; ++n)
        db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                   common::Uuid::v4().to_string(), project, common::to_text(notebook(n)));
      transaction.commit();
      domain::User user;
      user.id = "u";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }
};

// A listing that recorded anything would measure another store.
Fixture& checked(Fixture& f) {
  const fa::Listing listing = fa::list(*f.state, f.project);
  if (listing.items.size() != static_cast<std::size_t>(f.sheets) || !listing.reprises.empty()) {
    std::fprintf(stderr, "the fixture's reserves are not all covered\n");
    std::exit(1);
  }
  return f;
}

Fixture& fixture(bool largest, int scale) {
  static Fixture& ordinary = checked(*new Fixture(false, 1));
  static Fixture& biggest = checked(*new Fixture(true, 1));
  static Fixture& more = checked(*new Fixture(false, 4));
  return scale == 4 ? more : largest ? biggest : ordinary;
}

// What any listing does: the sheet rows decoded into their views, the
// notebooks decoded, the sheets written as the answer writes them.
std::size_t floor_of(Fixture& f) {
  return f.state->with_store("", [&](shell::Store& store) {
    const std::vector<fa::View> views = fa::project_sheets(store.connection, f.project);
    sqlite::Statement rows = store.connection.prepare("SELECT payload FROM cahiers_vt WHERE project_id=?1");
    rows.bind(1, f.project);
    std::size_t reserves = 0;
    while (rows.step()) reserves += common::from_text<cv::CahierVt>(rows.column_view(0)).reserves.size();
    return common::to_text(views).size() + reserves;
  });
}

template <bool largest, int scale>
void floor(benchmark::State& state) {
  Fixture& f = fixture(largest, scale);
  for (auto _ : state) benchmark::DoNotOptimize(floor_of(f));
}
template <bool largest, int scale>
void fa_list(benchmark::State& state) {
  Fixture& f = fixture(largest, scale);
  for (auto _ : state) benchmark::DoNotOptimize(common::to_text(fa::list(*f.state, f.project)).size());
}

#define MEASURED(function, name) BENCHMARK(function)->Name(name)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)
MEASURED((floor<false, 1>), "floor");
MEASURED((fa_list<false, 1>), "fa_list");
MEASURED((floor<true, 1>), "floor_largest");
MEASURED((fa_list<true, 1>), "fa_list_largest");
MEASURED((floor<false, 4>), "floor_x4");
MEASURED((fa_list<false, 4>), "fa_list_x4");

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("fa_list over 2,000 sheets and 50 notebooks of %d lifted, covered reserves (and x4), its answer "
                    "written, against its floor (goals: at most 1.5x; x4 at most 4.4x)\n",
                    reserves_per_notebook);
      },
      {{"fa_list", "floor"}, {"fa_list_largest", "floor_largest"}, {"fa_list_x4", "floor_x4"}, {"fa_list_x4", "fa_list"}});
}

// fa_list, which takes over the lifted reserves of every notebook before it
// lists the sheets, against decoding the same sheet rows into their views
// without the take-over scan, on the same store. 2,000 sheets and 50
// notebooks of 200 lifted reserves, every reserve covered by a sheet (so
// the scan records nothing); once with short texts, once with the largest
// sheets (numbers up to 99,999, description, proposals and cancellation
// reason of 8,000 bytes). Medians of 7 repetitions, interleaved.
#include "median_reporter.hpp"

#include "fiches_anomalie/fiches_anomalie.hpp"
#include "database/open.hpp"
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

namespace fa = commands::fiches_anomalie;
namespace cv = sync_protocol::cahier_vt;

constexpr int sheets = 2000;
constexpr int notebooks = 50;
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

  explicit Fixture(bool largest) : state(std::make_unique<shell::AppState>(database::open(":memory:"))) {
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
  if (listing.items.size() != sheets || !listing.reprises.empty()) {
    std::fprintf(stderr, "the fixture's reserves are not all covered\n");
    std::exit(1);
  }
  return f;
}

Fixture& fixture(bool largest) {
  static Fixture& ordinary = checked(*new Fixture(false));
  static Fixture& biggest = checked(*new Fixture(true));
  return largest ? biggest : ordinary;
}

// The same rows read and decoded into their views, nothing else.
std::size_t decoded_rows(Fixture& f) {
  return f.state->with_store("",
                              [&](shell::Store& store) { return fa::project_sheets(store.connection, f.project).size(); });
}

template <bool largest>
void decode_rows(benchmark::State& state) {
  Fixture& f = fixture(largest);
  for (auto _ : state) benchmark::DoNotOptimize(decoded_rows(f));
}
template <bool largest>
void fa_list(benchmark::State& state) {
  Fixture& f = fixture(largest);
  for (auto _ : state) benchmark::DoNotOptimize(fa::list(*f.state, f.project).items.size());
}

BENCHMARK(decode_rows<false>)->Name("decode_rows")->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(fa_list<false>)->Name("fa_list")->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(decode_rows<true>)->Name("decode_largest_rows")->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(fa_list<true>)->Name("fa_list_largest")->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("fa_list over %d sheets and %d notebooks of %d lifted, covered reserves, against decoding the "
                    "same rows without the take-over scan (goal: at most 2x)\n",
                    sheets, notebooks, reserves_per_notebook);
      },
      {{"fa_list", "decode_rows"}, {"fa_list_largest", "decode_largest_rows"}});
}

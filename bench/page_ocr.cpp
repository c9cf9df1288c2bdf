// cahier_vt_ocr of a 10 MiB image through the registry, the store checks and
// the documentary double, against the baseline of the same request body
// posted by the same transfer client to the same double, made beforehand.
//   build/bench/bench_page_ocr
#include "median_reporter.hpp"

#include "cloud/account.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "cloud/native/login.hpp"
#include "cloud/native/window.hpp"
#include "commands/all.hpp"
#include "common/base64.hpp"
#include "startup/database.hpp"
#include "platform/keychain.hpp"
#include "doors/project_access.hpp"
#include "references/remote/transfer.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"

#include "testing/central_doubles.hpp"
#include "tests/cloud/following_windows.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <unistd.h>

namespace {

// Times one OCR request for a generated 10 MiB image by two routes that end at the same
// documentary double. main builds a Workstation, which signs in, stores a project with its access
// grant and prepares both forms of the request, then publishes it through the station pointer.
// cahier_vt_ocr sends the JSON arguments through the registry and waits for the callback, while
// plain_post hands the finished body straight to the transfer client. The pair of names given to
// run_against_baselines has to match the registered functions.
constexpr const char* project = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";

// Members are built from top to bottom: registry takes app, so app must stay declared above it.
struct Workstation {
  doubles::CentralDoubles doubles;
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("bench-page-ocr-" + std::to_string(::getpid()));
  shell::App app{2, 8};
  shell::Registry registry{app};
  cloud::Config config;
  std::string arguments;  // the command's JSON arguments
  std::string body;       // the service's request body for the same image

  // config is filled from the doubles before cloud::init receives it, the sign-in windows are
  // managed before login, and login precedes the choice of organization.
  Workstation() {
    std::filesystem::create_directories(folder);
    config = {doubles.api(), doubles.issuer(), false, doubles.permit_key(), doubles.authority(), doubles.documentary()};
    platform::keychain::install(std::make_shared<platform::keychain::MemoryBackend>());
    cloud::set_up_guard(false);
    app.states().manage(cloud::init(folder, false, {.identifier = "com.corvantile.studio", .config = config}));
    app.states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
    app.states().manage(std::shared_ptr<cloud::native::SignInWindows>(
        std::make_shared<central_doubles_testing::FollowingWindows>(doubles.authority())));
    commands::register_all(registry);
    cloud::native::login(app);
    cloud::select_organization(app, organization);
    // store.session is dereferenced for created_by, so this block has to stay after the login.
    app.states().find<shell::AppState>()->with_store("", [](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO projects(id,name,number,status,details_json,revision,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-5','active','{}',3,?2,'t','t')",
          project, store.session->user.id);
      const std::int64_t now = project_access::now();
      store.connection.execute("INSERT OR REPLACE INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')",
                               project, now - 10, now + 3600);
    });
    std::vector<std::uint8_t> image(10u << 20);
    // A fixed pattern gives the same image on every run: 7, 38, 69 and so on, wrapping at 256 (i =
    // 9 gives 286, stored as 30).
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
    // The image goes in as a JSON array of numbers, about 37 million characters for 10,485,760
    // bytes, where the base64 in body takes about 14 million; parsing that array is part of what
    // the command is timed on.
    arguments = nlohmann::json{{"projectId", project},
                               {"kind", "label"},
                               {"image", {{"name", "etiquette.jpg"}, {"mime", "image/jpeg"}, {"bytes", image}}}}
                    .dump();
    nlohmann::ordered_json picture;
    picture["data"] = common::base64_encode(image);
    picture["mime"] = "image/jpeg";
    picture["name"] = "etiquette.jpg";
    nlohmann::ordered_json request;
    request["images"] = nlohmann::ordered_json::array({picture});
    request["kind"] = "label";
    request["organizationId"] = organization;
    request["projectId"] = project;
    body = request.dump();
  }
  ~Workstation() {
    platform::keychain::install(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Null until main sets it, and not an owner: both benchmarks dereference it, so it must be set
// before they run.
Workstation* station = nullptr;

void cahier_vt_ocr(benchmark::State& state) {
  for (auto _ : state) {
    // std::promise cannot be copied; holding it by shared_ptr keeps the lambda copyable and the
    // promise alive until the callback is dropped.
    auto answered = std::make_shared<std::promise<shell::Answer>>();
    auto future = answered->get_future();
    station->registry.invoke({"cahier_vt_ocr", shell::JsonText{station->arguments}, {"main", "main", shell::Origin::Local, nullptr}},
                             [answered](shell::Answer answer) { answered->set_value(std::move(answer)); });
    // get() blocks until the callback has run, so the time covers the whole round trip. A refusal
    // throws, or a quick failure would count as a fast reading.
    if (future.get().form == shell::Answer::Form::Failure) throw std::runtime_error("cahier_vt_ocr refused");
  }
}

void plain_post(benchmark::State& state) {
  const auto client = references::remote::transfer::client_with_policy(station->config.documentary_service(), std::nullopt, true);
  for (auto _ : state) {
    net::HttpRequest request =
        references::remote::transfer::request(client, "POST", "/v1/cahier-vt/ocr", std::string("bench"));
    request.headers.emplace_back("Content-Type", "application/json");
    // Copied in each iteration because the request is moved away below; station->body must stay
    // whole for the next one.
    request.body = station->body;
    const auto answer = references::remote::transfer::bounded(client, std::move(request), 16u << 20);
    benchmark::DoNotOptimize(nlohmann::json::parse(answer.body));
  }
}

}  // namespace

// Real time is needed because the thread waits for the answer, and waiting uses no processor time.
BENCHMARK(cahier_vt_ocr)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(plain_post)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  Workstation made;
  station = &made;
  run_against_baselines(
      argc, argv, [] { std::printf("one 10 MiB image read by OCR, the documentary double answering at once\n"); },
      {{"cahier_vt_ocr", "plain_post"}});
}

// maps_locate: the polling loop over scripted location steps, the hand-over
// to the host's main thread, and the GeoClue2 layer against the dbusmock
// service on a private system bus, through the registry.
#include "commands/all.hpp"
#include "maps/locate.hpp"
#include "maps/main_thread.hpp"
#include "platform/location.hpp"
#include "shell/registry.hpp"
#include "tests/shell/invoke_fixture.hpp"
#include "testing/geoclue_double.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace locate_test {

using nlohmann::json;
namespace location = platform::location;
namespace locate = maps::locate;

// Polls scripted by index; the last one repeats.
class ScriptedSteps final : public locate::Steps {
 public:
  // The default of -1 matches no poll index, because polled counts up from 0, so a script that
  // leaves it out never throws.
  ScriptedSteps(bool starts, std::vector<location::Poll> polls, int unreachable_at = -1)
      : starts_(starts), polls_(std::move(polls)), unreachable_at_(unreachable_at) {}
  asio::awaitable<bool> start() override {
    ++started;
    co_return starts_;
  }
  asio::awaitable<location::Poll> poll() override {
    // The count moves before the throw, so a failing poll is counted too: unreachable_at 2 throws
    // on the third call and leaves polled at 3.
    const int index = polled++;
    if (index == unreachable_at_) throw domain::AppError::validation(maps::location_unavailable);
    // Past the end the index is clamped to the last entry. A script needs at least one poll, even
    // when start() answers false, since size() - 1 wraps around on an empty vector.
    co_return polls_[std::min<std::size_t>(index, polls_.size() - 1)];
  }
  asio::awaitable<void> stop() override {
    ++stopped;
    co_return;
  }
  int started = 0, polled = 0, stopped = 0;

 private:
  bool starts_;
  std::vector<location::Poll> polls_;
  int unreachable_at_;
};

// The answer's JSON, or the refusal's message.
std::string outcome(locate::Steps& steps) {
  // The loop runs on the calling thread. context.run() returns once the coroutine has finished, so
  // the future is ready before get() and steps outlives the coroutine that refers to it.
  asio::io_context context;
  auto done = asio::co_spawn(context, locate::run(steps, std::chrono::milliseconds(1)), asio::use_future);
  context.run();
  try {
    // get() rethrows what escaped the coroutine, which is how a refusal reaches the handler below.
    return done.get().dump();
  } catch (const domain::AppError& error) {
    return error.message();
  }
}

TEST(LocateLoop, EachRunEndsAsTheFixesAndTheServiceDecide) {
  // Three accuracies, three endings: 30 is answered at the first poll, 400 only once index 24 is
  // reached (25 polls), and 5000 never ends the polling early, so it takes all 80.
  const location::Fix near{48.85, 2.35, 30};
  const location::Fix coarse{48.85, 2.35, 400};
  const location::Fix far{48.85, 2.35, 5000};
  struct Case {
    std::string name;
    bool starts;
    std::vector<location::Poll> polls;
    std::string answer;
    int polled, stopped;
    int unreachable_at = -1;
  };
  // In the far case the fifth entry repeats from index 4 to 79, so the answer is 3, 4 with 6000.5
  // rounded to 6001, although the fix at index 2 was more accurate: the latest wins, not the best.
  // NoClient, repeated from index 1 to 79, does not end the polling, while Denied ends it at once.
  // A start that answers false is neither polled nor stopped.
  const std::vector<Case> cases = {
      {"disabled", false, {location::Waiting{}}, locate::disabled, 0, 0},
      {"precise at once", true, {near}, R"({"accuracy":30,"lat":48.85,"lng":2.35})", 1, 1},
      {"coarse from index 24", true, {coarse}, R"({"accuracy":400,"lat":48.85,"lng":2.35})", 25, 1},
      {"far: the latest after 80", true, {far, far, location::Fix{1, 2, 4000}, far, location::Fix{3, 4, 6000.5}},
       R"({"accuracy":6001,"lat":3.0,"lng":4.0})", 80, 1},
      {"none", true, {location::Waiting{}, location::NoClient{}}, locate::not_found, 80, 1},
      {"denied", true, {location::Waiting{}, location::Waiting{}, location::Denied{}}, locate::refused, 3, 1},
      {"half up", true, {location::Fix{1, 2, 12.5}}, R"({"accuracy":13,"lat":1.0,"lng":2.0})", 1, 1},
      {"below half", true, {location::Fix{1, 2, 12.4}}, R"({"accuracy":12,"lat":1.0,"lng":2.0})", 1, 1},
      {"a precise fix after coarse ones", true, {coarse, coarse, near}, R"({"accuracy":30,"lat":48.85,"lng":2.35})", 3,
       1},
      // The slot stays for the next run's stop.
      {"main thread gone", true, {location::Waiting{}}, maps::location_unavailable, 3, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh steps for each case, so the counters start from zero.
    ScriptedSteps steps(c.starts, c.polls, c.unreachable_at);
    EXPECT_EQ(outcome(steps), c.answer);
    EXPECT_EQ(steps.started, 1);
    EXPECT_EQ(steps.polled, c.polled);
    EXPECT_EQ(steps.stopped, c.stopped);
  }
}

// A host's main thread: runs the work handed to it in order.
class MainThread {
 public:
  MainThread() : thread_([this] { run(); }) {}
  ~MainThread() {
    {
      // The flag is set under the mutex so that run() cannot test it, find it false and go to
      // sleep just after the notification.
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    ready_.notify_one();
    // Joining waits for the jobs still queued, because run() returns only on an empty queue.
    thread_.join();
  }
  bool post(std::move_only_function<void()> work) {
    {
      const std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    ready_.notify_one();
    return true;
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      ready_.wait(lock, [this] { return ending_ || !work_.empty(); });
      // The wait ended with nothing queued, so ending_ is set. While jobs remain they still run,
      // even after the destructor has asked for the end.
      if (work_.empty()) return;
      auto job = std::move(work_.front());
      work_.pop_front();
      // The job runs without the lock, so other threads, or the job itself, can post meanwhile
      // without blocking.
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> work_;
  bool ending_ = false;
  // Declared last because members are initialised in this order: the thread enters run() at once
  // and needs the mutex, the condition, the queue and the flag already built.
  std::thread thread_;
};

template <class Step>
std::string on_main_outcome(shell::App& app, Step step) {
  // The coroutine runs on the app's own runtime here, and get() blocks the test thread until it
  // ends. A hand-over that never completed would hang the test instead of failing it.
  auto done = asio::co_spawn(app.runtime().tasks(), maps::on_main(app, std::move(step)), asio::use_future);
  try {
    return json(done.get()).dump();
  } catch (const domain::AppError& error) {
    return error.message();
  }
}

TEST(LocateMainThread, StepsRunOnTheMainThreadOrTheCommandSaysWhyNot) {
  shell::App app(2, 2);
  const auto here = [] { return std::this_thread::get_id(); };
  EXPECT_EQ(on_main_outcome(app, [] { return 1; }), maps::location_unavailable);  // no host
  app.route_main([](std::move_only_function<void()>) { return false; });
  EXPECT_EQ(on_main_outcome(app, [] { return 1; }), maps::location_unavailable);
  app.route_main([](std::move_only_function<void()> work) {
    // The host says it accepted the work, but the local is destroyed at the return without being
    // called. The waiting coroutine must still be woken with a refusal.
    std::move_only_function<void()> dropped = std::move(work);  // an ending host drops it unrun
    return true;
  });
  EXPECT_EQ(on_main_outcome(app, [] { return 1; }), maps::location_unavailable);

  MainThread main;
  app.route_main([&main](std::move_only_function<void()> work) { return main.post(std::move(work)); });
  // Spawned directly because a thread id has no JSON form for on_main_outcome to write.
  auto ran_on = asio::co_spawn(app.runtime().tasks(), maps::on_main(app, here), asio::use_future);
  EXPECT_EQ(ran_on.get(), main.id());
  // An error thrown by the step on the main thread travels back to the awaiting coroutine with its
  // own message, not the general one.
  EXPECT_EQ(on_main_outcome(app, []() -> int { throw domain::AppError::validation("Pas ici."); }), "Pas ici.");
  // The route refers to main, which is destroyed before app, so it is cleared first.
  app.route_main({});
}

class GeoClue : public ::testing::Test {
 protected:
  GeoClue() : app_(2, 2), registry_(app_) {
    commands::register_all(registry_);
    app_.route_main([this](std::move_only_function<void()> work) { return main_.post(std::move(work)); });
  }
  // The route captures this and posts into main_, so it goes before any member is destroyed.
  ~GeoClue() override { app_.route_main({}); }

  std::string locate_here() {
    const auto answer = shell::testing::call(registry_, "maps_locate", "{}");
    if (!answer) return "no answer";
    const json value = json::parse(answer->answer.json);
    return answer->answer.form == shell::Answer::Form::Failure ? value["message"].get<std::string>() : value.dump();
  }
  // Taken by value, so adding the op leaves a case's own script as it was.
  void script(json members) {
    members["op"] = "script";
    geoclue_.control(members);
  }

  // The double comes first, so it is up before the app and the registry and outlives them. main_
  // likewise outlives app_, which hands it work.
  doubles::GeoClueDouble geoclue_;
  MainThread main_;
  shell::App app_;
  shell::Registry registry_;
};

TEST_F(GeoClue, AFreshPreciseFixIsAnsweredWithTheClientAskedAsTheDesktopDemands) {
  // The fourth number is the age of the fix in seconds; 30.4 is rounded to 30 in the answer.
  script({{"fix", {48.8566, 2.3522, 30.4, 2}}});
  EXPECT_EQ(locate_here(), R"({"accuracy":30,"lat":48.8566,"lng":2.3522})");
  const json client = geoclue_.control({{"op", "client"}});
  EXPECT_EQ(client["DesktopId"], "com.corvantile.studio");
  EXPECT_EQ(client["RequestedAccuracyLevel"], 8);
  EXPECT_EQ(client["starts"], 1);
  EXPECT_EQ(client["stops"], 1);
  EXPECT_EQ(client["Active"], false);
}

TEST_F(GeoClue, TheServiceOffAbsentOrRefusingHasItsMessage) {
  script({{"fix", {48.85, 2.35, 30, 1}}, {"denied", true}});
  EXPECT_EQ(locate_here(), locate::refused);
  script({{"denied", false}, {"available", 0}});
  EXPECT_EQ(locate_here(), locate::disabled);
  EXPECT_EQ(geoclue_.control({{"op", "client"}})["starts"], 1);  // off: no client started
  // A service gone from the bus gives the same message as one that is switched off.
  geoclue_.control({{"op", "absent"}});
  EXPECT_EQ(locate_here(), locate::disabled);
  geoclue_.control({{"op", "present"}});
  script({{"fix", {45.75, 4.85, 12.5, 1}}});
  EXPECT_EQ(locate_here(), R"({"accuracy":13,"lat":45.75,"lng":4.85})");
}

// The layer itself, polled on this thread: what counts as a fix.
TEST_F(GeoClue, OnlyAFiniteFixAtMostTwoMinutesOldCounts) {
  EXPECT_TRUE(std::holds_alternative<location::NoClient>(location::poll()));
  // Asserted, since every later poll needs the client that start() sets up.
  ASSERT_TRUE(location::start());
  EXPECT_TRUE(std::holds_alternative<location::Waiting>(location::poll()));  // no fix yet
  struct Case {
    json script;
    bool fix;
  };
  // The ages 115 and 125 lie five seconds either side of the two-minute limit, which leaves room
  // for the time the test itself takes. A negative accuracy, an accuracy sent as a string and no
  // location at all do not count either.
  const std::vector<Case> cases = {
      {{{"fix", {48.85, 2.35, 30, 1}}}, true},
      {{{"fix", {48.85, 2.35, 30, 115}}}, true},
      {{{"fix", {48.85, 2.35, 30, 125}}}, false},
      {{{"fix", {48.85, 2.35, -1, 1}}}, false},
      {{{"fix", {48.85, 2.35, 30, 1}}, {"accuracy_type", "s"}}, false},
      {{{"fix", nullptr}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.dump());
    script(c.script);
    const location::Poll poll = location::poll();
    EXPECT_EQ(std::holds_alternative<location::Fix>(poll), c.fix);
    // A fix that does not count reads as Waiting, not as a refusal, so a loop over these polls
    // carries on.
    if (!c.fix) {
      EXPECT_TRUE(std::holds_alternative<location::Waiting>(poll));
    }
  }
  location::stop();
  EXPECT_TRUE(std::holds_alternative<location::NoClient>(location::poll()));
  location::stop();  // nothing with an empty slot
}

}  // namespace locate_test

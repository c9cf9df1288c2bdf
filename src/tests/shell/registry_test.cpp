// The invoke handler: exact names, answer forms, failures after the command
// ran, where each kind of command runs, and the checks made when a serving
// function is attached to its row.
#include "commands/all.hpp"
#include "domain/app_error.hpp"
#include "invoke_fixture.hpp"
#include "shell/blocking.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <atomic>
#include <map>
#include <numeric>
#include <future>
#include <latch>
#include <stdexcept>

namespace shell {
namespace shell_registry_test {

using testing::call;
using testing::Outcome;
using testing::plain;
using testing::TestState;

struct Port {
  std::string name;
};
// Found by argument-dependent lookup when a Port is turned into JSON. The braces hold one pair
// whose first item is a string, which nlohmann reads as an object, so Port{"/dev/ttyUSB0"} becomes
// {"name":"/dev/ttyUSB0"} and a default Port {"name":""}.
void to_json(nlohmann::json& json, const Port& port) { json = {{"name", port.name}}; }

class Invoke : public ::testing::Test {
 protected:
  // Functions served in these tests take TestState&, so a state of that type is managed before a
  // test body makes its first call.
  void SetUp() override { app.states().manage(std::make_shared<TestState>()); }

  // Declared before the registry because the registry is built from it; members are destroyed in
  // reverse, so the App also outlives the registry.
  App app{2, 2};
  Registry registry{app};
};

// The wrong names differ from the served one by case, a missing last letter, an extra letter or a
// trailing space, which rules out case folding, prefix matching and trimming. The empty name is
// tried as well.
TEST_F(Invoke, NamesMatchExactlyAndAnUnknownNameIsLeftUnanswered) {
  registry.serve("fa_list", [](TestState&, std::string) { return nlohmann::json::array(); });
  EXPECT_TRUE(call(registry, "fa_list", R"({"projectId":"p"})").has_value());
  for (std::string name : {"FA_LIST", "fa_lis", "fa_listx", "fa_list ", "login", "management_create_poste", ""}) {
    bool answered = false;
    InvokeRequest request{name, JsonText{"{}"}, testing::main_window()};
    Reply reply = [&](Answer) { answered = true; };
    // std::move is just a cast here: whether request and reply are emptied depends on invoke. On
    // an unknown name it must return false before taking either, which the checks after this line
    // rely on by reading both objects again.
    EXPECT_FALSE(registry.invoke(std::move(request), std::move(reply))) << '"' << name << '"';
    // Both stay with the caller, which answers the unknown name itself.
    EXPECT_EQ(request.name, name);
    // A moved-from or emptied Reply would test false, and the caller could then no longer answer
    // the unknown name itself.
    ASSERT_TRUE(reply);
    EXPECT_FALSE(answered);
  }
}

TEST_F(Invoke, AnswerForms) {
  // The four bytes include a zero and 0xff, which is not valid UTF-8, so the answer matches only
  // if it travels as bytes with a length and not as text or a C string.
  registry.serve("procedure_image", [](TestState&, std::string, std::string) {
    return RawBytes{{0x89, 'P', 0, 0xff}};
  });
  // Echoes the argument as bytes, so {"id":"%PDF"} must come back as the four bytes %, P, D, F.
  // That ties the decoded argument to the answer.
  registry.serve("read_reference_pdf", [](App&, std::string id) { return RawBytes{Bytes(id.begin(), id.end())}; });
  registry.serve("read_ite_document", [](TestState&, std::string) { return RawBytes{{1, 0, 255}}; });
  // An empty optional is a successful answer of null and not a failure; a filled one is written as
  // the plain string it holds.
  registry.serve("cahier_vt_photo", [](TestState&, std::string id) {
    return id == "none" ? std::nullopt : std::optional<std::string>("data:image/png;base64,AA==");
  });
  registry.serve("lock_session", [](TestState&) {});
  registry.serve("battery_ports", [] { return std::vector<Port>{{"/dev/ttyUSB0"}}; });
  registry.serve("maintenance_ite_focus", [](App&, TextMap, std::vector<TextMap>, std::string) {
    return std::vector<std::vector<double>>{{1, 2.5, 3, 4, 5}};
  });

  // Either json or bytes is filled in a case. Both are compared each time, so a binary answer must
  // leave its JSON empty, and a JSON answer must leave its bytes empty, which is why bytes
  // defaults to {}.
  struct Case {
    std::string command;
    std::string arguments;
    Answer::Form form;
    std::string json;
    Bytes bytes = {};
  };
  const Case cases[] = {
      {"procedure_image", R"({"revisionId":"r","sha256":"s"})", Answer::Form::Binary, "", {0x89, 'P', 0, 0xff}},
      {"read_reference_pdf", R"({"id":"%PDF"})", Answer::Form::Binary, "", {'%', 'P', 'D', 'F'}},
      {"read_ite_document", R"({"id":"d"})", Answer::Form::Binary, "", {1, 0, 255}},
      {"cahier_vt_photo", R"({"id":"p"})", Answer::Form::Value, R"("data:image/png;base64,AA==")"},
      {"cahier_vt_photo", R"({"id":"none"})", Answer::Form::Value, "null"},
      {"lock_session", "{}", Answer::Form::Value, "null"},
      {"battery_ports", "{}", Answer::Form::Value, R"([{"name":"/dev/ttyUSB0"}])"},
      {"maintenance_ite_focus", R"({"identification":{},"releves":[],"focus":"f"})", Answer::Form::Value,
       "[[1.0,2.5,3.0,4.0,5.0]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto outcome = call(registry, c.command, c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.form, c.form);
    EXPECT_EQ(outcome->answer.json, c.json);
    EXPECT_EQ(outcome->answer.bytes, c.bytes);
  }
}

TEST_F(Invoke, FailuresOnceTheCommandRan) {
  // The return type is spelled out so that "\xc3" becomes a JSON string inside the function.
  // nlohmann does not check UTF-8 when a string is stored, so that case returns normally and fails
  // later, when the answer is written.
  registry.serve("cahier_vt_history", [](TestState&, std::string id) -> nlohmann::json {
    if (id == "app-error") throw domain::AppError::validation("Fiche introuvable. Données conservées.");
    // Here it is the failure itself that cannot be written: the error is a normal AppError, but
    // its message is not UTF-8, so turning it into {"code","message"} throws in turn. The registry
    // must still give an answer.
    if (id == "bad-message") throw domain::AppError::storage("\xff");
    if (id == "bad-result") return "\xc3";  // not UTF-8: cannot be written as JSON
    if (id == "fault") throw std::runtime_error("disk vanished");
    // An int is not a std::exception and carries no text, so the answer falls back to a sentence
    // naming the command. The id "other" reaches this line because it matches none of the tests
    // above it.
    throw 42;
  });
  const auto answer = [&](std::string id) {
    auto outcome = call(registry, "cahier_vt_history", JsonText{nlohmann::json{{"id", id}}.dump()});
    EXPECT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.form, Answer::Form::Failure);
    return outcome->answer.json;
  };
  EXPECT_EQ(answer("app-error"), R"({"code":"Validation","message":"Fiche introuvable. Données conservées."})");
  EXPECT_EQ(answer("fault"), plain("disk vanished"));
  EXPECT_EQ(answer("other"), plain("command cahier_vt_history ended abnormally"));
  // The serialiser's own error text, as a plain string.
  for (const std::string id : {"bad-message", "bad-result"}) {
    // Parsing the answer first shows that it is valid JSON even though the original text was not.
    // Error 316 is nlohmann's invalid UTF-8 error, and just its prefix is compared because the
    // rest differs between the two cases.
    const nlohmann::json text = nlohmann::json::parse(answer(id));
    ASSERT_TRUE(text.is_string()) << id;
    EXPECT_TRUE(text.get<std::string>().starts_with("[json.exception.type_error.316]")) << text;
  }
}

TEST_F(Invoke, SynchronousCommandsRunOnTheCallingThreadTaskCommandsOnTheRuntime) {
  std::thread::id sync_thread, task_thread;
  // Keeps the task from finishing until the synchronous call has been checked. Were list_projects
  // run on the calling thread, it would block in wait() with nobody left to count down, and the
  // test would hang instead of passing by luck.
  std::latch release(1);
  registry.serve("current_user", [&](TestState&) {
    sync_thread = std::this_thread::get_id();
    return Port{};  // stands for a User
  });
  registry.serve("list_projects", [&](TestState&) {
    release.wait();  // held until the main thread has moved on
    task_thread = std::this_thread::get_id();
    return std::vector<Port>{};
  });

  std::promise<Outcome> task_answer;
  ASSERT_TRUE(
      registry.invoke(InvokeRequest{"list_projects", JsonText{"{}"}, testing::main_window()}, [&](Answer answer) {
        task_answer.set_value(Outcome{std::move(answer), std::this_thread::get_id()});
      }));
  // The task has not answered, and a second call is served meanwhile.
  const auto sync_outcome = call(registry, "current_user", "{}");
  ASSERT_TRUE(sync_outcome.has_value());
  // No main thread is routed in this test, so the command runs and replies inside invoke, on the
  // thread that called it.
  EXPECT_EQ(sync_outcome->replied_on, std::this_thread::get_id());
  EXPECT_EQ(sync_thread, std::this_thread::get_id());

  release.count_down();
  // Taking the future this late is fine even if the task has already answered, as the promise
  // keeps the value. Getting the outcome also orders the write of task_thread before the reads
  // that follow.
  auto future = task_answer.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Outcome outcome = future.get();
  EXPECT_EQ(outcome.answer.json, "[]");
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_EQ(outcome.replied_on, task_thread);
}

// A record whose reader tells where it reads and waits until released.
struct HeldRecord {
  std::string text;
};
// Two signals between a test and one reading: started carries the id of the reading thread out,
// released lets it go on. A promise can be set once, so an object of this type serves a single
// reading.
struct HeldReading {
  std::promise<std::thread::id> started;
  std::shared_future<void> released;
};
// nlohmann calls from_json with just the JSON and the record, so the signals are reached through
// this global. While it is null, readings pass without stopping. A test sets it before sending a
// call and clears it once that call has answered, before the HeldReading goes out of scope.
HeldReading* held_reading = nullptr;
void from_json(const nlohmann::json& json, HeldRecord& record) {
  // Read before signalling, so a record without "text" throws here and is refused without touching
  // held_reading.
  record.text = json.at("text").get<std::string>();
  if (held_reading == nullptr) return;
  held_reading->started.set_value(std::this_thread::get_id());
  held_reading->released.wait();
}

// The host's main thread: the work handed to it, run in order.
class MainThread {
 public:
  // From here on, work the App has for the main thread is queued on context_, which one thread
  // runs, so jobs run one at a time in the order they were posted.
  explicit MainThread(App& app) : app_(app) {
    app_.route_main([this](std::move_only_function<void()> work) {
      asio::post(context_, std::move(work));
      return true;
    });
  }
  // The order matters. The route is removed first, so the App posts no further work to a context
  // about to go. Dropping the guard then lets run() return once the queue is empty, and join waits
  // for that. Tests declare this object after the App, the registry and the values that queued
  // jobs refer to, so it is destroyed before them.
  ~MainThread() {
    app_.route_main({});
    guard_.reset();
    thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }
  /// Invokes `name` on the main thread, as a host does; the answer comes later.
  std::future<Outcome> invoke(Registry& registry, std::string name, std::string arguments) {
    // Shared because invoke can return long before the answer comes, so the promise has to live in
    // the reply. The registry is captured by reference and must outlive the queued job.
    auto answer = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = answer->get_future();
    asio::post(context_, [&registry, name = std::move(name), arguments = std::move(arguments), answer] {
      registry.invoke(InvokeRequest{name, JsonText{arguments}, testing::main_window()}, [answer](Answer given) {
        answer->set_value(Outcome{std::move(given), std::this_thread::get_id()});
      });
    });
    return future;
  }
  /// Runs `job` on the main thread, as one piece of its work.
  void run(std::move_only_function<void()> job) { asio::post(context_, std::move(job)); }

 private:
  App& app_;
  asio::io_context context_;
  // Without this guard run() would return as soon as the queue was empty, possibly before the
  // first job is posted, and the thread would end.
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(context_);
  // Declared last because the thread starts at once and uses context_, which must already be built
  // along with its guard.
  std::thread thread_{[this] { context_.run(); }};
};

// A long synchronous call is read on a worker, its function then served on
// the main thread in its turn: a call that comes while it is being read
// waits for it. A short one is read on the main thread itself.
TEST_F(Invoke, ALongSynchronousCallIsReadOffTheMainThread) {
  registry.serve("save_project_record", [](TestState&, HeldRecord record) { return std::to_string(record.text.size()); });
  registry.serve("current_user", [](TestState&) { return Port{"main"}; });
  MainThread main(app);
  const auto body = [](std::size_t length) { return R"({"input":{"text":")" + std::string(length, 't') + "\"}}"; };

  // The lengths fall well on either side of the 64 KiB that the branch below divides at: the
  // wrapping adds 21 bytes, giving bodies of 1,021 and 1,048,597 bytes.
  for (const std::size_t length : {std::size_t{1'000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(length);
    HeldReading reading;
    std::promise<void> release;
    reading.released = release.get_future().share();
    held_reading = &reading;
    std::future<Outcome> saved = main.invoke(registry, "save_project_record", body(length));
    // Blocks until the reading has begun. From here to release.set_value() the reading thread
    // stands still inside from_json.
    const std::thread::id reader = reading.started.get_future().get();
    std::optional<std::future<Outcome>> next;
    if (length > 64 * 1024) {
      EXPECT_NE(reader, main.id());
      // The main thread is free: the next call is taken, and waits its turn.
      next = main.invoke(registry, "current_user", "{}");
      // The barrier job is posted after current_user, so when it has run the registry has already
      // been given that call. A future that is still not ready then means the call is waiting its
      // turn, not that it has yet to be sent. It cannot be used for the short call, where the main
      // thread itself is held in from_json and would never reach the job.
      std::promise<void> taken;
      main.run([&taken] { taken.set_value(); });
      taken.get_future().wait();
      EXPECT_NE(next->wait_for(std::chrono::seconds(0)), std::future_status::ready);
    } else {
      EXPECT_EQ(reader, main.id());
    }
    release.set_value();
    const Outcome outcome = saved.get();
    // Cleared after the answer, when no reading can still be using the pointer, because reading is
    // destroyed at the end of this pass of the loop.
    held_reading = nullptr;
    EXPECT_EQ(outcome.answer.json, "\"" + std::to_string(length) + "\"");
    EXPECT_EQ(outcome.replied_on, main.id());
    if (next) {
      EXPECT_EQ(next->get().answer.json, R"({"name":"main"})");
    }
  }
  // A refusal of the reading is answered on the main thread too, in its turn.
  const Outcome refused = main.invoke(registry, "save_project_record", R"({"input":{"size":")" +
                                                                           std::string(100'000, 's') + "\"}}")
                              .get();
  // The text is 100,000 characters, past 64 KiB, and the record has "size" but no "text", so
  // json.at throws in from_json. Just the registry's own prefix is compared; the reason after it
  // is the JSON library's wording.
  EXPECT_TRUE(refused.answer.json.starts_with(R"("invalid args `input` for command `save_project_record`: )"))
      << refused.answer.json;
  EXPECT_EQ(refused.replied_on, main.id());
}

// The calls of one order test, sent together on the main thread, and the
// order of their answers.
struct SentTogether {
  std::vector<std::future<Outcome>> outcomes;
  // Holds the indexes of the requests in the order their replies ran. Shared because the replies
  // write to it after send_together has returned.
  std::shared_ptr<std::vector<std::size_t>> answered = std::make_shared<std::vector<std::size_t>>();
};

// Puts the whole batch in one main-thread job, so no other job gets between two of its invocations
// and the order of arrival is the order of the vector. Returns at once; the futures tell when the
// answers are in.
SentTogether send_together(MainThread& main, Registry& registry, std::vector<InvokeRequest> requests) {
  SentTogether sent;
  // The local vector goes when this function returns, and the job's copy when the job is done.
  // After that a promise is held by its reply alone, so a reply dropped without being called
  // breaks the promise and the future throws instead of hanging.
  std::vector<std::shared_ptr<std::promise<Outcome>>> promises;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    promises.push_back(std::make_shared<std::promise<Outcome>>());
    sent.outcomes.push_back(promises.back()->get_future());
  }
  main.run([&registry, requests = std::move(requests), promises, answered = sent.answered]() mutable {
    for (std::size_t i = 0; i < requests.size(); ++i)
      registry.invoke(std::move(requests[i]), [promise = promises[i], answered, i](Answer given) {
        // Recorded before the promise is set, so a test that has got the outcomes reads a complete
        // list without racing the main thread.
        answered->push_back(i);  // on the main thread: no lock
        promise->set_value(Outcome{std::move(given), std::this_thread::get_id()});
      });
  });
  return sent;
}

InvokeRequest request(std::string name, nlohmann::json arguments, Caller caller = testing::main_window()) {
  return InvokeRequest{std::move(name), JsonText{arguments.dump()}, std::move(caller)};
}

// Two writes of one key sent one after the other, each large (1 MiB, read on
// a worker) or small: served in the order they came, so the value kept is
// the last one sent, and a revisioned save passes at the revision the one
// before it left. A call refused at the door's bounds is answered in its
// turn, before the write that came after it.
TEST_F(Invoke, SynchronousCallsAreServedInTheOrderTheyCame) {
  std::map<std::string, std::string> cache;  // the values, on the main thread
  // Changed by the serving function on the main thread, yet read by the test thread when it builds
  // the next pair of requests. That is no race, since both earlier outcomes have been got by then.
  std::int64_t revision = 0;
  std::string sheet;
  registry.serve("geo_cache", [&](TestState&, std::string, std::string key, std::optional<nlohmann::json> value) {
    cache[key] = value->at("label").get<std::string>();
    return std::optional<nlohmann::json>();
  });
  registry.serve("work_sheet_save", [&](TestState&, std::string, std::optional<std::string>, std::int64_t expected,
                                        nlohmann::json doc) {
    // Makes a swap visible as a failure: if the second save ran first, it would expect revision 1
    // while the sheet was still at 0.
    if (expected != revision) throw domain::AppError::validation("Révision périmée.");
    sheet = doc.at("label").get<std::string>();
    return nlohmann::json(++revision);
  });
  MainThread main(app);
  const std::string padding(1 << 20, 'p');
  // The label tells which write was kept, and the padding alone makes a request long. The revision
  // given in at goes into the work_sheet_save request and is ignored for geo_cache.
  const auto write = [&](bool revisioned, const std::string& label, bool large, std::int64_t at) {
    const nlohmann::json doc = {{"label", label}, {"padding", large ? padding : ""}};
    if (revisioned) return request("work_sheet_save", {{"projectId", "p"}, {"expectedRevision", at}, {"doc", doc}});
    return request("geo_cache", {{"projectId", "p"}, {"key", "k"}, {"value", doc}});
  };
  struct Order {
    const char* what;
    bool first_large;
    bool second_large;
  };
  const Order orders[] = {{"large then small", true, false}, {"small then large", false, true}, {"two large", true, true}};
  for (const bool revisioned : {false, true}) {
    for (const Order& order : orders) {
      SCOPED_TRACE(std::string(order.what) + (revisioned ? ", revisioned" : ""));
      SentTogether sent = send_together(
          main, registry, [&] {
            std::vector<InvokeRequest> requests;
            requests.push_back(write(revisioned, "first", order.first_large, revision));
            // The second save names the revision the first one will leave behind. The three
            // revisioned orders thus send 0 and 1, then 2 and 3, then 4 and 5, as two successful
            // saves raise the counter by two each time.
            requests.push_back(write(revisioned, "second", order.second_large, revision + 1));
            return requests;
          }());
      const Outcome first = sent.outcomes[0].get();
      const Outcome second = sent.outcomes[1].get();
      EXPECT_EQ(first.answer.form, Answer::Form::Value) << first.answer.json;
      EXPECT_EQ(second.answer.form, Answer::Form::Value) << second.answer.json;
      EXPECT_EQ(*sent.answered, (std::vector<std::size_t>{0, 1}));
      // The kept value is fetched by a job on the main thread, where the serving functions write
      // it, rather than read directly from here.
      std::promise<std::string> kept;
      main.run([&] { kept.set_value(revisioned ? sheet : cache["k"]); });
      EXPECT_EQ(kept.get_future().get(), "second");
    }
  }

  SentTogether sent = send_together(main, registry, [&] {
    std::vector<InvokeRequest> requests;
    // The key is 1,048,577 bytes, one more than 1 MiB. The serving function would accept any key
    // with a labelled value, so a failure here comes from the registry's own check before the
    // function runs.
    requests.push_back(request("geo_cache", {{"projectId", "p"}, {"key", padding + "x"}, {"value", {{"label", "refused"}}}}));
    requests.push_back(write(false, "after", false, 0));
    return requests;
  }());
  EXPECT_EQ(sent.outcomes[0].get().answer.form, Answer::Form::Failure);
  EXPECT_EQ(sent.outcomes[1].get().answer.form, Answer::Form::Value);
  EXPECT_EQ(*sent.answered, (std::vector<std::size_t>{0, 1}));
}

// A record whose reading notes its thread and waits until released.
struct CountedRecord {
  std::string text;
};
// The mutex guards started, threads and released. One condition variable carries both directions:
// readers announce that they have started, and the test announces the release.
struct Readings {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  std::set<std::thread::id> threads;
  bool released = false;
};
// from_json uses this without a null test, so it must point to a live Readings before a
// CountedRecord is sent and until the last one has been read.
Readings* readings = nullptr;
void from_json(const nlohmann::json& json, CountedRecord& record) {
  record.text = json.at("text").get<std::string>();
  std::unique_lock lock(readings->mutex);
  ++readings->started;
  readings->threads.insert(std::this_thread::get_id());
  // Held readers and the test wait on the same condition variable, so waking just one could wake
  // another reader and leave the test asleep. The wait that follows gives up the lock, which lets
  // further readings in to be counted. Once released is set, later readings pass straight through.
  readings->changed.notify_all();
  readings->changed.wait(lock, [] { return readings->released; });
}

// Many long calls at once, on a runtime of eight workers: six are read ahead
// of their turn at most, fewer when their bytes together would pass 16 MiB,
// each on one of six reading threads; the others wait unread. Every call is
// answered, in the order they came.
TEST(ManyLongCalls, AreReadAFewAtATimeAndAnsweredInOrder) {
  struct Case {
    std::size_t calls;
    std::size_t text_bytes;
    int read_at_once;
  };
  // The first case is limited by count: six texts of about 100 KB are far below 16 MiB. The other
  // two are limited by bytes: two texts of 6 MiB make 12, a third would make 18; one of 15 MiB
  // leaves no room for a second.
  for (const Case& c : {Case{20, 100'000, 6}, Case{5, std::size_t{6} << 20, 2}, Case{3, std::size_t{15} << 20, 1}}) {
    SCOPED_TRACE(c.calls);
    // Eight workers, more than the six readings expected, so that the size of the runtime cannot
    // be what holds the number down.
    App app(8, 1);
    app.states().manage(std::make_shared<TestState>());
    Registry registry(app);
    registry.serve("save_project_record", [](TestState&, CountedRecord record) { return record.text.substr(0, 3); });
    Readings noted;
    readings = &noted;
    MainThread main(app);
    std::vector<InvokeRequest> requests;
    for (std::size_t i = 0; i < c.calls; ++i)
      requests.push_back(request("save_project_record",
                                 {{"input", {{"text", fmt::format("{:03}", i) + std::string(c.text_bytes, 'r')}}}}));
    SentTogether sent = send_together(main, registry, std::move(requests));
    {
      std::unique_lock lock(noted.mutex);
      // Waits for at least the expected number, not exactly it, so that too many readings show up
      // in the comparison below instead of hanging here.
      noted.changed.wait(lock, [&] { return noted.started >= c.read_at_once; });
    }
    // The main thread has taken every call meanwhile: no other reading starts.
    std::promise<void> taken;
    // The batch was sent as one job, so when this later job has run, the registry has been given
    // the whole batch and has had its chance to start more readings.
    main.run([&taken] { taken.set_value(); });
    taken.get_future().wait();
    {
      std::lock_guard lock(noted.mutex);
      EXPECT_EQ(noted.started, c.read_at_once);
      noted.released = true;
    }
    noted.changed.notify_all();
    for (std::size_t i = 0; i < c.calls; ++i)
      EXPECT_EQ(sent.outcomes[i].get().answer.json, fmt::format("\"{:03}\"", i));
    std::vector<std::size_t> in_order(c.calls);
    std::iota(in_order.begin(), in_order.end(), 0);
    EXPECT_EQ(*sent.answered, in_order);
    // Counts distinct threads over the whole case, including the readings started after the
    // release, so 20 calls must still share at most six threads.
    EXPECT_LE(noted.threads.size(), 6u);
    readings = nullptr;
  }
}

// A record whose reading waits, when its text starts with "hold", until released.
struct WaitingRecord {
  std::string text;
};
HeldReading* waiting_reading = nullptr;
void from_json(const nlohmann::json& json, WaitingRecord& record) {
  record.text = json.at("text").get<std::string>();
  // The four calls of the test share this record type, and started can be set just once, so the
  // text picks the single reading that is to stop.
  if (!record.text.starts_with("hold")) return;
  waiting_reading->started.set_value(std::this_thread::get_id());
  waiting_reading->released.wait();
}

// A long call whose caller goes while it is read, or while it waits unread
// (the bytes read ahead together past 16 MiB), is let go unserved and
// unanswered, and the calls after it are served.
TEST_F(Invoke, ACallWhoseCallerHasGoneIsLetGoUnserved) {
  std::vector<std::string> saved;
  registry.serve("save_project_record", [&](TestState&, WaitingRecord record) {
    saved.push_back(record.text.substr(0, 4));
    return std::string("ok");
  });
  MainThread main(app);
  const std::string long_text(std::size_t{9} << 20, 'l');
  // Atomic because the test thread sets it while the registry may ask from another thread, and
  // shared because the callback is copied along with the caller into two requests.
  auto gone = std::make_shared<std::atomic<bool>>(false);
  Caller going = testing::main_window();
  going.gone = [gone] { return gone->load(); };

  HeldReading reading;
  std::promise<void> release;
  reading.released = release.get_future().share();
  waiting_reading = &reading;
  // The held call keeps the queue from moving. The second, a little over 9 MiB, may be read ahead
  // beside it, but the third would bring the total past 18 MiB and so waits unread. The first and
  // third belong to the caller that goes; the short fourth shows that the queue moves on past
  // them.
  SentTogether sent = send_together(main, registry, [&] {
    std::vector<InvokeRequest> requests;
    requests.push_back(request("save_project_record", {{"input", {{"text", "hold" + long_text.substr(0, 100'000)}}}}, going));
    requests.push_back(request("save_project_record", {{"input", {{"text", "read" + long_text}}}}));
    requests.push_back(request("save_project_record", {{"input", {{"text", "wait" + long_text}}}}, going));
    requests.push_back(request("save_project_record", {{"input", {{"text", "next"}}}}));
    return requests;
  }());
  reading.started.get_future().wait();
  // Set before the release, so the first call is already abandoned when its reading ends; the
  // other way round it could still be served.
  gone->store(true);
  release.set_value();
  EXPECT_EQ(sent.outcomes[1].get().answer.json, "\"ok\"");
  EXPECT_EQ(sent.outcomes[3].get().answer.json, "\"ok\"");
  // A reply destroyed without being called breaks its promise, and get() reports that as
  // std::future_error. Waiting on get() also covers the moment until the registry lets the reply
  // go.
  for (const std::size_t i : {0, 2}) EXPECT_THROW(sent.outcomes[i].get(), std::future_error) << i;
  EXPECT_EQ(saved, (std::vector<std::string>{"read", "next"}));
  waiting_reading = nullptr;
}

// The missing projectId is not reported by invoke itself, which still accepts the call. The
// refusal comes as the answer, on another thread, so the arguments were decoded there and not by
// the caller.
TEST_F(Invoke, ATaskIsDecodedInItsTask) {
  registry.serve("fa_list", [](TestState&, std::string) { return nlohmann::json(); });
  const auto outcome = call(registry, "fa_list", "{}");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_NE(outcome->replied_on, std::this_thread::get_id());
  EXPECT_EQ(outcome->answer.json,
            plain("invalid args `projectId` for command `fa_list`: command fa_list missing required key projectId"));
}

TEST_F(Invoke, CoroutineTasksAwaitTheBlockingPool) {
  std::thread::id task_thread, job_thread;
  registry.serve("backup_reference_library", [&](App& handle, std::string destination) -> asio::awaitable<std::string> {
    task_thread = std::this_thread::get_id();
    // An exception thrown in the blocking job comes out of the co_await and then out of the
    // coroutine, and is answered as if a plain function had thrown it: a runtime_error as its
    // text, an AppError as code and message.
    if (destination == "fault")
      co_await blocking(handle.runtime(), [] { throw std::runtime_error("copy interrupted"); });
    if (destination == "refused") {
      co_await blocking(handle.runtime(), [] { throw domain::AppError::forbidden("Sauvegarde refusée."); });
    }
    // The job may capture destination by reference because it is a parameter kept in the
    // coroutine's frame, and the frame stays suspended until the job is done.
    std::string written = co_await blocking(handle.runtime(), [&] {
      job_thread = std::this_thread::get_id();
      return destination + "/library.zip";
    });
    EXPECT_NE(std::this_thread::get_id(), job_thread);  // back on a worker
    co_return written;
  });
  registry.serve("cloud_key_export", [](App&, std::string) -> asio::awaitable<bool> { co_return true; });
  // An awaitable of void is answered with null, just like a plain function that returns nothing.
  registry.serve("open_reference", [](App&, std::string) -> asio::awaitable<void> { co_return; });

  auto outcome = call(registry, "backup_reference_library", R"({"destination":"/tmp"})");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, R"("/tmp/library.zip")");
  EXPECT_NE(job_thread, task_thread);
  EXPECT_NE(job_thread, std::this_thread::get_id());

  outcome = call(registry, "backup_reference_library", R"({"destination":"fault"})");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, plain("copy interrupted"));
  outcome = call(registry, "backup_reference_library", R"({"destination":"refused"})");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, R"({"code":"Forbidden","message":"Sauvegarde refusée."})");
  outcome = call(registry, "backup_reference_library", R"({})");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, plain("invalid args `destination` for command `backup_reference_library`: command "
                                        "backup_reference_library missing required key destination"));

  outcome = call(registry, "cloud_key_export", R"({"phrase":"p"})");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, "true");
  outcome = call(registry, "open_reference", R"({"id":"r"})");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, "null");
}

TEST_F(Invoke, ManyTasksAnswerEachTheirOwnCall) {
  registry.serve("fa_list", [](TestState&, std::string project) { return nlohmann::json(project); });
  constexpr int count = 200;
  // Sized in full before the first call, so the promises do not move while tasks on other threads
  // set them. The futures are then read by index, whatever order the tasks finish in.
  std::vector<std::promise<std::string>> answers(count);
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(registry.invoke(
        InvokeRequest{"fa_list", JsonText{nlohmann::json{{"projectId", std::to_string(i)}}.dump()},
                      testing::main_window()},
        [&answers, i](Answer answer) { answers[i].set_value(answer.json); }));
  }
  for (int i = 0; i < count; ++i) EXPECT_EQ(answers[i].get_future().get(), '"' + std::to_string(i) + '"');
}

TEST(Registration, TheFunctionMustMatchItsRow) {
  App app(1, 1);
  Registry registry(app);
  registry.serve("fa_list", [](TestState&, std::string) { return nlohmann::json(); });

  // Returns the refusal's text, or "accepted" when serve does not throw. The functions passed to
  // it are not run: what is compared is their signature against the command's row. An exception
  // other than a logic_error escapes and fails the test.
  const auto refusal = [&](auto register_it) -> std::string {
    try {
      register_it();
    } catch (const std::logic_error& error) {
      return error.what();
    }
    return "accepted";
  };
  EXPECT_EQ(refusal([&] { registry.serve("fa_lis", [](TestState&, std::string) { return nlohmann::json(); }); }),
            "cannot serve command fa_lis: no such command");
  EXPECT_EQ(refusal([&] { registry.serve("fa_list", [](TestState&, std::string) { return nlohmann::json(); }); }),
            "cannot serve command fa_list: already served");
  // Inputs such as the state or the App are counted apart from the command's own arguments. This
  // function takes just a string, hence 0 inputs. A refusal leaves the row free, as planning_list
  // is accepted further down.
  EXPECT_EQ(refusal([&] { registry.serve("planning_list", [](std::string) { return nlohmann::json(); }); }),
            "cannot serve command planning_list: the command takes 1 inputs before its arguments, the function 0");
  EXPECT_EQ(refusal([&] { registry.serve("print_ite", [](App&, Bytes) {}); }),
            "cannot serve command print_ite: input 0 (key window) has the wrong type");
  EXPECT_EQ(refusal([&] { registry.serve("maps_open", [](TestState&, std::string) {}); }),
            "cannot serve command maps_open: input 0 (key app) has the wrong type");
  EXPECT_EQ(refusal([&] { registry.serve("delete_company", [](TestState&, std::string) {}); }),
            "cannot serve command delete_company: the command has 2 arguments, the function 1");
  // The same command was refused just above for its number of arguments. With two arguments the
  // types are compared, and signedness counts: a signed revision may not be taken as unsigned.
  EXPECT_EQ(refusal([&] { registry.serve("delete_company", [](TestState&, std::string, std::uint64_t) {}); }),
            "cannot serve command delete_company: argument revision is signed 64-bit integer, the function takes "
            "unsigned 64-bit integer");
  EXPECT_EQ(refusal([&] {
              registry.serve("save_company", [](App&, TestState&, std::string, std::int64_t, std::string,
                                                std::optional<std::string>) { return Port{}; });
            }),
            "cannot serve command save_company: argument id is optional text, the function takes text");
  // Bytes and RawBytes are different answers: RawBytes is sent in binary form, while Bytes counts
  // as a JSON value, so it cannot serve a row that answers raw bytes.
  EXPECT_EQ(refusal([&] {
              registry.serve("geo_source",
                             [](TestState&, std::string, std::string, std::optional<std::string>) { return Bytes{}; });
            }),
            "cannot serve command geo_source: the command answers raw bytes, the function returns bytes");
  EXPECT_EQ(refusal([&] { registry.serve("lock_session", [](TestState&) { return true; }); }),
            "cannot serve command lock_session: the command answers null, the function returns boolean");
  EXPECT_EQ(refusal([&] {
              registry.serve("get_ite_sheet",
                             [](TestState&, std::string) -> asio::awaitable<Port> { co_return Port{}; });
            }),
            "cannot serve command get_ite_sheet: a command that runs on the main thread cannot be a coroutine");
  // Records are records whatever their C++ name; a list of records is a list.
  EXPECT_EQ(refusal([&] { registry.serve("battery_ports", [] { return std::vector<Port>{}; }); }), "accepted");
  // A record answers a row of any JSON value, not a list of them nor an optional one.
  EXPECT_EQ(refusal([&] { registry.serve("planning_list", [](TestState&, std::string) { return Port{}; }); }),
            "accepted");
  EXPECT_EQ(refusal([&] {
              registry.serve("management_list", [](TestState&, std::string) { return std::vector<Port>{}; });
            }),
            "cannot serve command management_list: the command answers JSON value, the function returns list of "
            "record ");
  EXPECT_EQ(refusal([&] {
              registry.serve("project_knowledge_access",
                             [](TestState&, std::string) { return std::optional<Port>{}; });
            }),
            "cannot serve command project_knowledge_access: the command answers JSON value, the function returns "
            "optional record ");
  // A function that writes its answer's text itself serves a row of any answer.
  EXPECT_EQ(refusal([&] { registry.serve("geo_list", [](TestState&, std::string) { return WrittenJson{"[]"}; }); }),
            "accepted");
}

TEST(Registration, ListsServedAndUnservedCommandsInPositionOrder) {
  App app(1, 1);
  Registry registry(app);
  EXPECT_TRUE(registry.served().empty());
  // The table has 247 rows at positions 0 to 246. Serving two of them leaves 245 unserved.
  EXPECT_EQ(registry.unserved().size(), 247u);
  EXPECT_EQ(registry.unserved().front()->name, "read_reference_pdf");  // position 0
  EXPECT_EQ(registry.unserved().back()->name, "bootstrap");            // position 246

  // Served in the reverse of their table order, so the list compared below shows that served()
  // follows position and not the order of registration.
  registry.serve("bootstrap", [](TestState&) { return Port{}; });
  registry.serve("read_reference_pdf", [](App&, std::string) { return RawBytes{}; });
  std::vector<std::string_view> served;
  for (const CommandRow* row : registry.served()) served.push_back(row->name);
  EXPECT_EQ(served, (std::vector<std::string_view>{"read_reference_pdf", "bootstrap"}));
  EXPECT_EQ(registry.unserved().size(), 245u);
}

TEST(Registration, TheProgramServesTheRegistrysOwnCommand) {
  App app(1, 1);
  Registry registry(app);
  // No state is managed in this App, so registering the program's commands must not need one, and
  // neither does the command called below.
  commands::register_all(registry);
  std::vector<std::string_view> served;
  for (const CommandRow* row : registry.served()) served.push_back(row->name);
  EXPECT_NE(std::find(served.begin(), served.end(), "cloud_login_resume"), served.end());
  // An empty object, an object with an unexpected key and a bare null must give the same null
  // answer: this command refuses none of these argument texts.
  for (const std::string arguments : {"{}", R"({"anything":[1]})", "null"}) {
    const auto outcome = call(registry, "cloud_login_resume", arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.form, Answer::Form::Value);
    EXPECT_EQ(outcome->answer.json, "null");
  }
}

}  // namespace shell_registry_test
}  // namespace shell

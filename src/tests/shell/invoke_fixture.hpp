// Calling a registry the way a host does, and waiting for the one answer.
#pragma once

#include "shell/registry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace shell::testing {

struct Outcome {
  Answer answer;
  std::thread::id replied_on;
};

/// A state type standing for the application state in tests.
struct TestState {
  int value = 7;
};

inline Caller main_window(Window* window = nullptr) { return Caller{"main", "main", Origin::Local, window}; }

/// Invokes `name`; nothing when the registry does not handle the name.
inline std::optional<Outcome> call(Registry& registry, std::string name, Payload payload,
                                   Caller caller = main_window()) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> future = promise->get_future();
  InvokeRequest request{std::move(name), std::move(payload), std::move(caller)};
  Reply reply = [promise](Answer answer) {
    promise->set_value(Outcome{std::move(answer), std::this_thread::get_id()});
  };
  if (!registry.invoke(std::move(request), std::move(reply))) return std::nullopt;
  // A guard against a hung call, not a measure: the suite's largest calls
  // (a 128 MiB byte array, about 540 MB of text) take seconds on a busy machine.
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 60 s";
    return std::nullopt;
  }
  return future.get();
}

inline std::optional<Outcome> call(Registry& registry, std::string name, std::string json_arguments) {
  return call(registry, std::move(name), JsonText{std::move(json_arguments)});
}

/// The JSON text of a plain-string failure.
inline std::string plain(std::string_view text) { return nlohmann::json(text).dump(); }

/// One call of a table of argument cases: the command, its JSON arguments,
/// the answer's JSON (or the plain refusal) and whether the serving function
/// was reached.
struct ArgumentCase {
  std::string command;
  std::string arguments;
  std::string answer;
  bool served;
};

/// Calls each case through `registry`; `calls` counts the serving functions'
/// runs.
template <std::size_t N>
void expect_cases(Registry& registry, const int& calls, const ArgumentCase (&cases)[N]) {
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.command + " " + c.arguments);
    const int before = calls;
    const auto outcome = call(registry, c.command, c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, c.answer);
    EXPECT_EQ(calls, before + (c.served ? 1 : 0));
  }
}

}  // namespace shell::testing

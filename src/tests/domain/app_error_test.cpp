/*
 * Pins what an AppError shows outside: its JSON form, and what becomes of a sqlite::Error passed
 * to AppError::from. The second test swaps the sinks, pattern and level of the shared domain
 * logger for a string capture, so each conversion is checked by its exact log line as well as by
 * the resulting error.
 */
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "sqlite/sqlite.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace app_error_test {

using domain::AppError;

TEST(AppError, JsonFormHasCodeThenMessageOnly) {
  const AppError error =
      AppError::validation("Le mot de passe doit contenir au moins 12 caractères (maximum 1 024 octets).");
  EXPECT_EQ(error.to_json().dump(),
            R"({"code":"Validation","message":"Le mot de passe doit contenir au moins 12 caractères (maximum 1 024 octets)."})");
  // what() gives a general text here, not the message passed to validation(); the specific message
  // travels in the JSON form.
  EXPECT_STREQ(error.what(), "Saisie invalide.");
  EXPECT_EQ(AppError::validation("a").to_json()["code"], AppError::validation("b").to_json()["code"]);
}

TEST(AppError, DatabaseFailuresLogTheirClassAndBecomeOneStorageMessage) {
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  auto log = domain::logger(domain::domain_log_target);
  // The logger outlives this test: its sinks and level go back as they were,
  // or later tests would write into `captured` after it is gone.
  struct Restore {
    // Declared first because the two members below read from it as they are initialised, in
    // declaration order.
    std::shared_ptr<spdlog::logger> log;
    std::vector<spdlog::sink_ptr> sinks = log->sinks();
    spdlog::level::level_enum level = log->level();
    ~Restore() {
      log->sinks() = sinks;
      log->set_level(level);
    }
  } restore{log};
  // The sinks are swapped before set_pattern, which spdlog applies to the sinks held at that
  // moment; the other order would alter the saved sinks and leave the capture with its default
  // layout.
  log->sinks().assign({sink});
  log->set_pattern("%v");
  log->set_level(spdlog::level::info);

  struct Case { int code; const char* logged; };
  const Case cases[] = {
      {2067, "SQLite operation failed: ConstraintViolation\n"},
      {SQLITE_ERROR, "SQLite operation failed: Unknown\n"},
      {SQLITE_BUSY, "SQLite operation failed: DatabaseBusy\n"},
      {sqlite::Error::no_row, "SQLite operation failed: other\n"},
  };
  for (const auto& c : cases) {
    // The stream accumulates, so without this the second case would also see the first one's line.
    captured.str("");
    const AppError error = AppError::from(sqlite::Error(c.code, "secret statement text"));
    EXPECT_EQ(captured.str(), c.logged);
    EXPECT_EQ(error, AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  }

  // With logging off nothing is written, yet the conversion still yields Storage.
  log->set_level(spdlog::level::off);
  captured.str("");
  EXPECT_EQ(AppError::from(sqlite::Error(SQLITE_FULL, "x")).kind(), domain::ErrorKind::Storage);
  EXPECT_EQ(captured.str(), "");
}

}  // namespace app_error_test

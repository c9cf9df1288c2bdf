// storage_usage and storage_clean as the front end reaches them: through the
// registry, behind the update pause and the session, with the directories
// of the managed shell::AppPaths.
#include "commands/all.hpp"
#include "commands/storage.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"
#include "tests/accounts/fixture.hpp"
#include "tests/database/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"
#include "tests/storage/storage_fixture.hpp"
#include "local_storage/write_gate.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

namespace storage_commands_test {

namespace fs = std::filesystem;
using shell::Answer;
using shell::testing::call;
using storage_testing::migration_backup;
using storage_testing::write_file;

const std::string session_locked = R"({"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."})";
const std::string paused =
    R"({"code":"UpdatePaused","message":"Mise à jour en préparation. Les écritures sont temporairement suspendues."})";
const std::string no_folder = R"({"code":"Storage","message":"Dossier de l’application indisponible."})";
const std::string update_running =
    R"({"code":"Validation","message":"Une mise à jour est en cours : réessayez une fois terminée."})";

class StorageCommands : public testing::Test {
 protected:
  StorageCommands() : app_(1, 1), registry_(app_) {
    auto clock = std::make_unique<accounts_testing::FakeClock>();
    clock_ = clock.get();
    app_.states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:"), std::move(clock)));
    commands::register_all(registry_);
  }

  void manage_paths() {
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_.path(), cache_.path()}));
  }

  Answer invoke(const std::string& name, const std::string& arguments = "{}") {
    auto outcome = call(registry_, name, arguments);
    EXPECT_TRUE(outcome.has_value()) << name;
    return outcome ? outcome->answer : Answer{};
  }

  nlohmann::json value(const std::string& name) {
    const Answer answer = invoke(name);
    EXPECT_EQ(answer.form, Answer::Form::Value) << answer.json;
    return answer.form == Answer::Form::Value ? nlohmann::json::parse(answer.json) : nlohmann::json();
  }

  std::string failure(const std::string& name) {
    const Answer answer = invoke(name);
    EXPECT_EQ(answer.form, Answer::Form::Failure) << name;
    return answer.json;
  }

  // The administrator, then a reader account signed in in its place.
  void sign_in_reader() {
    ASSERT_EQ(invoke("create_admin", R"({"input":["Alice","Bernard","admin","phrase de passe admin"]})").form,
              Answer::Form::Value);
    ASSERT_EQ(invoke("create_user", R"({"input":["Paul","Éluard","lecteur","phrase de passe paul","reader","",""]})")
                  .json,
              "null");
    ASSERT_EQ(invoke("login", R"({"username":"lecteur","password":"phrase de passe paul"})").form,
              Answer::Form::Value);
  }

  database_testing::TempFolder data_;
  database_testing::TempFolder cache_;
  accounts_testing::FakeClock* clock_;  // owned by the application state
  shell::App app_;
  shell::Registry registry_;
};

TEST_F(StorageCommands, AReaderMeasuresAndCleansTheDataDirectory) {
  manage_paths();
  sign_in_reader();
  const fs::path d = data_.path();
  const fs::path oldest = migration_backup(d, 10, 100, 30);
  write_file(fs::path(oldest).replace_extension("sqlite-wal"), 5);
  migration_backup(d, 11, 200, 20);
  migration_backup(d, 12, 300, 10);
  write_file(d / "corvantile.sqlite", 1000);
  write_file(cache_.path() / "page", 7);

  const nlohmann::json measured = value("storage_usage");
  EXPECT_FALSE(measured.contains("freed"));
  EXPECT_EQ(measured["backups"], 2);
  EXPECT_EQ(measured["cleanable"], 305);
  ASSERT_EQ(measured["items"].size(), 7u);
  EXPECT_EQ(measured["items"][0]["bytes"], 605);
  EXPECT_EQ(measured["items"][2]["bytes"], 1000);
  EXPECT_EQ(measured["items"][5]["id"], "cache");
  EXPECT_EQ(measured["items"][5]["bytes"], 7);

  const nlohmann::json cleaned = value("storage_clean");
  EXPECT_EQ(cleaned["freed"], 305);
  EXPECT_EQ(cleaned["backups"], 0);
  EXPECT_EQ(cleaned["cleanable"], 0);
  EXPECT_EQ(cleaned["items"][0]["bytes"], 300);
  EXPECT_EQ(cleaned["total"], measured["total"].get<std::uint64_t>() - 305);
  EXPECT_TRUE(fs::is_regular_file(d / "updates" / "installation.lock"));
  EXPECT_TRUE(fs::exists(d / "corvantile.sqlite"));
  EXPECT_TRUE(fs::exists(cache_.path() / "page"));
}

TEST_F(StorageCommands, RefusedWithoutALiveSessionOrDuringAnUpdatePause) {
  manage_paths();
  const fs::path oldest = migration_backup(data_.path(), 10, 100, 30);
  migration_backup(data_.path(), 11, 100, 10);
  for (const char* name : {"storage_usage", "storage_clean"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failure(name), session_locked);
  }

  sign_in_reader();
  {
    const auto pause = local_storage::write_gate::Pause::begin();
    for (const char* name : {"storage_usage", "storage_clean"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(failure(name), paused);
    }
  }
  EXPECT_EQ(value("storage_usage")["backups"], 1) << "nothing was cleaned while paused";

  // Each call refreshes the session; a session left idle for 1800 s is over.
  clock_->advance(std::chrono::seconds(1700));
  EXPECT_EQ(value("storage_usage")["backups"], 1);
  clock_->advance(std::chrono::seconds(1700));
  EXPECT_EQ(value("storage_usage")["backups"], 1);
  clock_->advance(std::chrono::seconds(1800));
  EXPECT_EQ(failure("storage_clean"), session_locked);
  EXPECT_EQ(failure("storage_usage"), session_locked);
  EXPECT_TRUE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(data_.path() / "updates")) << "a refused clean-up touches nothing";
}

TEST_F(StorageCommands, WithoutTheDataDirectoryTheSessionIsCheckedFirst) {
  EXPECT_EQ(failure("storage_usage"), session_locked);
  sign_in_reader();
  EXPECT_EQ(failure("storage_usage"), no_folder);
  EXPECT_EQ(failure("storage_clean"), no_folder);
}

TEST_F(StorageCommands, ACleanUpIsRefusedWhileTheInstallationLockIsHeld) {
  manage_paths();
  sign_in_reader();
  const fs::path oldest = migration_backup(data_.path(), 10, 100, 30);
  migration_backup(data_.path(), 11, 100, 10);
  write_file(data_.path() / "updates" / "installation.lock", 0);
  storage_testing::OutsideLockHolder holder(data_.path() / "updates" / "installation.lock");
  EXPECT_EQ(failure("storage_clean"), update_running);
  EXPECT_EQ(value("storage_usage")["backups"], 1) << "measuring takes no lock";
  EXPECT_TRUE(fs::exists(oldest));
  holder.release();
  EXPECT_EQ(value("storage_clean")["freed"], 100);
}

// The blocking step of both commands, on its own.
class BlockingStep : public testing::Test {
 protected:
  BlockingStep() : app_(1, 1) {}

  nlohmann::json run(std::function<nlohmann::json()> work) {
    return asio::co_spawn(app_.runtime().tasks(), commands::on_blocking_pool(app_, "Nettoyage interrompu.", work),
                          asio::use_future)
        .get();
  }

  shell::App app_;
};

TEST_F(BlockingStep, RunsOnThePoolAndTurnsAnyOtherFailureIntoTheInterruption) {
  EXPECT_EQ(run([this] { return nlohmann::json(app_.runtime().blocking_pool().get_executor().running_in_this_thread()); }),
            true);
  const auto owned = std::make_shared<std::string>(64, 'x');
  EXPECT_EQ(run([owned] { return nlohmann::json(owned->size()); }), 64) << "a job owning what it captures";
  EXPECT_EQ(owned.use_count(), 1);
  struct Case {
    const char* name;
    std::function<nlohmann::json()> work;
    domain::AppError expected;
  };
  const domain::AppError interrupted = domain::AppError::storage("Nettoyage interrompu.");
  const Case cases[] = {
      {"runtime_error", []() -> nlohmann::json { throw std::runtime_error("disque"); }, interrupted},
      {"filesystem_error",
       []() -> nlohmann::json { throw fs::filesystem_error("x", std::make_error_code(std::errc::io_error)); },
       interrupted},
      {"not an exception", []() -> nlohmann::json { throw 42; }, interrupted},
      {"AppError", []() -> nlohmann::json { throw domain::AppError::validation("refusé"); },
       domain::AppError::validation("refusé")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = accounts_testing::error_of([&] { run(c.work); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.expected);
  }
}

}  // namespace storage_commands_test

/*
 * Checks where the log folder is placed and how the log file behaves once logging has started. The
 * folder tests feed the code a made-up environment, so the real HOME and XDG_STATE_HOME play no
 * part. The file tests run inside a fixture with a state directory of its own under the temporary
 * directory, because starting logging changes process-wide state that must be put back afterwards.
 */
#include "app/logging.hpp"
#include "domain/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <map>

#include <sys/stat.h>

namespace logging_test {

namespace fs = std::filesystem;

app::Environment environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(Logging, TheFolderIsNamedAfterTheBundleInTheStateDirectory) {
  EXPECT_EQ(app::log_directory(environment({{"HOME", "/home/a"}})), "/home/a/.local/state/com.corvantile.studio");
  EXPECT_EQ(app::log_directory(environment({{"HOME", "/home/a"}, {"XDG_STATE_HOME", "/st"}})),
            "/st/com.corvantile.studio");
  // A relative XDG_STATE_HOME counts as unset, so the path under HOME is used again.
  EXPECT_EQ(app::log_directory(environment({{"HOME", "/home/a"}, {"XDG_STATE_HOME", "rel"}})),
            "/home/a/.local/state/com.corvantile.studio");
  EXPECT_EQ(app::log_directory(environment({})).error(), "cannot find the log folder: HOME is not set");
}

// Starting logging replaces the process's default logger: this puts the
// previous one back.
class LoggingToAFile : public ::testing::Test {
 protected:
  // The default logger is taken here, before a test body can replace it. The process id in the
  // path keeps test processes running at once out of each other's files.
  LoggingToAFile()
      : previous_(spdlog::default_logger()),
        state_(fs::temp_directory_path() / fmt::format("logging-test-{}", ::getpid())) {}
  ~LoggingToAFile() override {
    spdlog::drop_all();
    spdlog::set_default_logger(previous_);
    fs::remove_all(state_);
  }

  std::shared_ptr<spdlog::logger> previous_;
  fs::path state_;
};

TEST_F(LoggingToAFile, TheFileNeverPassesItsCapAndKeepsOneOlderFile) {
  // Under mask 022 a plainly created folder would be 0755 and a file 0644, so the modes checked
  // below must come from the logging code itself. The old mask returns before the first assertion,
  // which may leave the test early.
  const mode_t mask = ::umask(022);
  const auto file = app::start_logging(environment({{"XDG_STATE_HOME", state_.string()}}));
  ::umask(mask);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, state_ / "com.corvantile.studio" / "corvantile-studio.log");
  // Private: the folder 0700 (which also covers the files rotation makes), the file 0600.
  EXPECT_EQ(fs::status(file->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(*file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  domain::logger()->debug("dropped below information");
  domain::logger()->info("first line");
  // Read while the logger still has the file open, so the record must already have been flushed.
  // Being the first line, it also shows that the debug record was not written.
  std::ifstream first(*file);
  std::string line;
  std::getline(first, line);
  EXPECT_TRUE(line.ends_with("[corvantile_studio_lib][info] first line")) << line;

  // 450 records of 10,000 characters make at least 4.5 MB. A file is rotated when the next record
  // would not fit, so the older one ends less than one record, prefix included, below the cap:
  // hence the margin of 11,000.
  const std::string record(10'000, 'x');
  for (int i = 0; i < 450; ++i) domain::logger("corvantile_studio_lib::database")->info(record);
  EXPECT_LE(fs::file_size(*file), app::log_file_cap);
  EXPECT_LE(fs::file_size(state_ / "com.corvantile.studio" / "corvantile-studio.1.log"), app::log_file_cap);
  EXPECT_GT(fs::file_size(state_ / "com.corvantile.studio" / "corvantile-studio.1.log"), app::log_file_cap - 11'000);
  EXPECT_FALSE(fs::exists(state_ / "com.corvantile.studio" / "corvantile-studio.2.log"));
}

TEST_F(LoggingToAFile, AFolderThatCannotBeMadeLeavesStandardOutput) {
  fs::create_directories(state_);
  // A regular file occupies the folder's path, so creating the directory fails even for a
  // privileged user.
  std::ofstream(state_ / "com.corvantile.studio") << "a file where the folder belongs";
  const auto file = app::start_logging(environment({{"XDG_STATE_HOME", state_.string()}}));
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().starts_with("failed to set up logging: ")) << file.error();
  ASSERT_EQ(spdlog::default_logger()->sinks().size(), 1u);
}

}  // namespace logging_test

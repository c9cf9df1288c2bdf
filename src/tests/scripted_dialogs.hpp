// Save dialogs answered by a test instead of a person.
#pragma once

#include "common/uuid.hpp"
#include "shell/app.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_dialogs {

/// Routes the application's save dialogs while it lives: each dialog asked is
/// kept in `asked`, and answered with the next of `answers` (a cancel once they
/// run out). `folder` is a fresh scratch folder for the answers, removed at the end.
class ScriptedSaveDialogs {
 public:
  ScriptedSaveDialogs(shell::App& app, std::string_view folder_prefix)
      : app_(app),
        folder(std::filesystem::temp_directory_path() / (std::string(folder_prefix) + common::Uuid::v4().to_string())) {
    std::filesystem::create_directories(folder);
    app_.route_dialogs([this](shell::SaveDialog dialog, auto done) {
      asked.push_back(std::move(dialog));
      if (answers.empty()) return done(std::nullopt);
      std::optional<std::string> answer = std::move(answers.front());
      answers.erase(answers.begin());
      done(std::move(answer));
    });
  }
  ScriptedSaveDialogs(const ScriptedSaveDialogs&) = delete;
  ScriptedSaveDialogs& operator=(const ScriptedSaveDialogs&) = delete;
  ~ScriptedSaveDialogs() {
    app_.route_dialogs({});
    std::filesystem::remove_all(folder);
  }

 private:
  shell::App& app_;

 public:
  const std::filesystem::path folder;
  std::vector<std::optional<std::string>> answers;
  std::vector<shell::SaveDialog> asked;
};

}  // namespace test_dialogs

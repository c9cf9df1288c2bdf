// Catalogue folders for the library's intake tests (import, attachment,
// backup) and the screens that drive them: PDFs written into a folder and a
// catalogue file listing them, each entry valid unless a test changes it.
//
//   references_testing::CatalogFolder lot(scratch.path() / "lot");
//   nlohmann::json entry = lot.pdf_entry("IN 1", "notices/in1.pdf", references_testing::pdf(2, 10));
//   lot.write({entry});  // lot.catalog() is the catalogue file's path
#pragma once

#include "common/hash.hpp"
#include "tests/references/pdf_fixture.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace references_testing {

class CatalogFolder {
 public:
  explicit CatalogFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path catalog() const { return folder_ / "catalogue.json"; }

  /// Writes `bytes` at `path` below the folder.
  void put(const std::string& path, const std::string& bytes) const {
    const std::filesystem::path file = folder_ / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  /// A valid entry for `bytes` (a PDF of `pages` pages), written at `path`.
  nlohmann::json pdf_entry(const std::string& number, const std::string& path, const std::string& bytes,
                           std::uint32_t pages = 2, const std::string& version = "1") const {
    put(path, bytes);
    return {{"number", number},   {"title", "Notice " + number}, {"version", version},
            {"versionDate", "2024-03-01"}, {"kind", "document"}, {"category", "Signaux"},
            {"pages", pages},     {"sha256", common::sha256_hex(bytes)}, {"path", path},
            {"notes", ""}};
  }

  /// The catalogue file: format 1 with these entries, or exactly `text`.
  void write(const std::vector<nlohmann::json>& entries) const {
    write_text(nlohmann::json{{"schemaVersion", 1}, {"entries", entries}}.dump());
  }
  void write_text(const std::string& text) const { std::ofstream(catalog(), std::ios::binary) << text; }

 private:
  std::filesystem::path folder_;
};

}  // namespace references_testing

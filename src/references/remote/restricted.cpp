/*
 * Reduces the library to what restricted access leaves. clear_cache removes search data and object
 * files that no local file row backs: local ids decide which active search rows stay, local hashes
 * which PDFs stay on disk. ns1_library narrows a JSON view to the documents ns1_default_source
 * accepts, and touches neither database nor disk.
 */
#include "references/remote/restricted.hpp"

#include "domain/app_error.hpp"
#include "reference_protocol/fields.hpp"
#include "references/remote/operation.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace references::remote {

bool ns1_default_source(std::string_view number) {
  std::string normal;
  // Works by code point, so that whitespace outside ASCII is dropped as well: "mt 24 38" ends up
  // as "MT2438" and matches.
  for (const char32_t c : common::to_code_points(number)) {
    if (common::contains_unicode_whitespace(common::from_code_points(std::u32string_view(&c, 1)))) continue;
    normal += common::from_code_points(std::u32string_view(&c, 1));
  }
  // Only a to z change, so the bytes of multi-byte UTF-8 characters pass untouched and the locale
  // plays no part.
  std::transform(normal.begin(), normal.end(), normal.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  // Zeros are not normalised, so both MT spellings need an entry. The whole number must match:
  // "MT2438-A" does not.
  constexpr std::array<std::string_view, 3> sources = {"MT2438", "MT02438", "IG33302"};
  return std::find(sources.begin(), sources.end(), normal) != sources.end();
}

}  // namespace references::remote

namespace references::remote::restricted {

namespace {

/// The ids and content hashes of the local file rows.
struct LocalFiles {
  std::set<std::string> ids;
  std::set<std::string> hashes;
};

LocalFiles local_files(const sqlite::Connection& db) {
  LocalFiles kept;
  for (sqlite::Statement row = db.prepare("SELECT id,sha256 FROM reference_files WHERE created_by IS NOT NULL");
       row.step();) {
    kept.ids.insert(row.column_text(0));
    kept.hashes.insert(row.column_text(1));
  }
  return kept;
}

void clear_search(sqlite::Connection& db, const LocalFiles& kept) {
  std::vector<std::string> cleared;
  // Ids are collected first, so that no row is deleted from this table while it is being read.
  for (sqlite::Statement row = db.prepare("SELECT file_id FROM reference_search_active"); row.step();)
    if (!kept.ids.contains(row.column_text(0))) cleared.push_back(row.column_text(0));
  for (const std::string& file_id : cleared) {
    db.execute_cached("DELETE FROM reference_search_fts WHERE file_id=?1", file_id);
    db.execute_cached("DELETE FROM reference_search_active WHERE file_id=?1", file_id);
  }
  // Both sweeps take the active rows as the measure of what stays, so they must follow the loop
  // that removes the others.
  db.execute("DELETE FROM reference_search_fts WHERE file_id NOT IN (SELECT file_id FROM reference_search_active)");
  db.execute("DELETE FROM reference_search_blobs WHERE sha256 NOT IN (SELECT sha256 FROM reference_search_active)");
}

/// Removes the regular files of `folder` that `removed` names; nothing when
/// the folder does not exist.
template <class Removed>
void remove_in(const std::filesystem::path& folder, Removed removed) {
  std::error_code failure;
  // symlink_status does not follow links, so a folder that is itself a symbolic link is left
  // alone, as is one whose status cannot be read.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, failure))) return;
  try {
    // is_regular_file follows a link to its target, so the separate symlink test is what keeps
    // links from being removed.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
      if (removed(entry.path().filename().string()) && entry.is_regular_file() && !entry.is_symlink())
        std::filesystem::remove(entry.path());
  } catch (const std::filesystem::filesystem_error&) {
    throw internal();
  }
}

}  // namespace

void clear_cache(sqlite::Connection& db, const std::filesystem::path& folder) {
  LocalFiles kept;
  try {
    // The database comes before the disk: if it fails, the error leaves before any file is
    // deleted.
    kept = local_files(db);
    clear_search(db, kept);
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
  remove_in(folder / "reference-objects", [&](const std::string& name) {
    if (!name.ends_with(".pdf")) return false;
    const std::string hash = name.substr(0, name.size() - 4);
    // A PDF whose stem is not a well-formed hash stays, as does one whose content a local row
    // still names.
    return reference_protocol::valid_hash(hash) && !kept.hashes.contains(hash);
  });
  // Partial downloads go without regard to the local rows.
  remove_in(folder / "reference-staging", [](const std::string& name) { return name.ends_with(".part"); });
}

nlohmann::json ns1_library(nlohmann::json view) {
  // A document without a number, or whose number is not a string, is dropped like one from another
  // source.
  if (const auto documents = view.find("documents"); documents != view.end() && documents->is_array()) {
    nlohmann::json kept = nlohmann::json::array();
    for (nlohmann::json& document : *documents) {
      const auto number = document.find("number");
      if (number != document.end() && number->is_string() && ns1_default_source(number->get_ref<const std::string&>()))
        kept.push_back(std::move(document));
    }
    *documents = std::move(kept);
  }
  // Lists are emptied and rights set to false only where the view already has them, so no member
  // is added or lost.
  for (const char* list : {"relations", "history", "usages", "publishedUsages", "ruleUsages", "versionUsages"})
    if (view.contains(list)) view[list] = nlohmann::json::array();
  for (const char* right : {"canManage", "canPublish", "canValidate"})
    if (view.contains(right)) view[right] = false;
  return view;
}

}  // namespace references::remote::restricted

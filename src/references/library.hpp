// The library view: every document of the reference tables with its
// editions, files, validations and categories, each local draft's
// publication state against its official twin, the lists the screens need
// and the user's editing rights, in one JSON object read without writing:
//
//   nlohmann::json view = references::catalog::library(db, references::objects(app), user, now);
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>

namespace references::catalog {

/// The view object for `user`; `objects` is the object store, looked at for
/// each file's `available`; `now_seconds` decides project access. Users
/// other than administrators see no withdrawn document, nor local ones once
/// a signed catalogue is installed. Database failures are AppError::from's.
nlohmann::json library(const sqlite::Connection& db, const std::filesystem::path& objects, const domain::User& user,
                       std::int64_t now_seconds);

/// The local document object `draft` (as the view builds it) still carries
/// what its official twin `twin` carries: notice, classification, editions
/// with their files and the decisions on their current revisions.
bool editorial_matches(const nlohmann::json& draft, const nlohmann::json& twin);

}  // namespace references::catalog

// The restricted documents of the documentary service: the cache of what an
// account without the references right may no longer read (not installed by
// this program yet, so there is nothing cached to remove), and the library
// view cut down to the NS1 sources for a user holding only the NS1 right:
//
//   return references::remote::restricted::ns1_library(std::move(view));
#pragma once

#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace references::remote::restricted {

/// Removes the cached content of restricted documents of the profile in
/// `folder`; throws AppError on failure.
void clear_cache(sqlite::Connection& db, const std::filesystem::path& folder);

/// The view with only the documents whose number is an NS1 source, the
/// relations, journal and usage lists empty and the three rights false;
/// absent members stay absent.
nlohmann::json ns1_library(nlohmann::json view);

}  // namespace references::remote::restricted

namespace references::remote {

/// The number, without white space and with ASCII letters in upper case, is
/// one of the built-in NS1 source numbers ("MT2438", "MT02438", "IG33302").
bool ns1_default_source(std::string_view number);

}  // namespace references::remote

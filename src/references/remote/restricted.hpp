// The restricted library of a user holding the NS1 right without the
// references right: the cached official content removed from the profile
// (objects, installed search indexes, partial downloads; the official rows
// stay), and the library view cut down to the NS1 sources:
//
//   references::remote::restricted::clear_cache(db, account::root(app));
//   return references::remote::restricted::ns1_library(std::move(view));
#pragma once

#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace references::remote::restricted {

/// Removes what `folder` (the profile's storage root) caches of official
/// files: their search entries, rows and blobs, their objects in
/// reference-objects (a local file's content stays) and every ".part" of
/// reference-staging. Each statement stands alone; what was removed before a
/// failure stays removed. Storage on a database or file-system failure.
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

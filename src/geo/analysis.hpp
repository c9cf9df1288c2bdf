// src/geo/: what the plan reading asks of the native side besides sources,
// served by commands/geo_analysis.cpp: the project's analysis cache, the
// library's text index of a source, the documentary page readings of an
// input document and the words of a page read on the device.
//
//   geo::check_cache_key(key);
//   geo::store_value(db, project_id, key, value);   // INSERT OR REPLACE
//   std::optional<json> kept = geo::cached_value(db, project_id, key);
//
// Every stored text is read again strictly at each read. Every refusal is
// Validation; none writes anything.
#pragma once

#include "domain/app_error.hpp"
#include "platform/local_ocr.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace geo {

/// The longest key and value text written through the cache command.
inline constexpr std::size_t max_cache_key_bytes = 500;
inline constexpr std::size_t max_cache_value_bytes = 8'000'000;

/// The most pages one documentary reading asks for, repeats counted.
inline constexpr std::size_t max_document_pages = 30;

/// "Clé d’analyse invalide." for a key longer than max_cache_key_bytes.
void check_cache_key(std::string_view key);
/// The Validation errors of a key past max_cache_key_bytes and of a value
/// past max_cache_value_bytes.
domain::AppError invalid_cache_key();
domain::AppError analysis_too_large();

/// The value kept under the project's key, none without a row; "Cache
/// invalide." when its text does not read as JSON.
std::optional<nlohmann::json> cached_value(const sqlite::Connection& db, std::string_view project_id,
                                           std::string_view key);

/// The text of the value kept under the project's key as nlohmann's dump
/// writes it (the stored text, its doubles spelled again, when it is in
/// the written form); none
/// without a row or when the stored text does not read.
std::optional<std::string> usable_cached_text(const sqlite::Connection& db, std::string_view project_id,
                                              std::string_view key);

/// Keeps `value` (not null) as compact JSON under the project's key, the
/// row replaced whole; "Analyse trop volumineuse." above
/// max_cache_value_bytes.
void store_value(sqlite::Connection& db, std::string_view project_id, std::string_view key,
                 const nlohmann::json& value);

/// Inside the caller's transaction, one page of a file's pages kept under
/// `key` (its row updated in place): first the keys matching the GLOB
/// `pattern` whose number, from character `number_from` on, is past
/// `page_count` are erased, pages the file no longer has.
void keep_page(sqlite::Connection& db, std::string_view project_id, std::string_view pattern,
               std::int64_t number_from, std::int64_t page_count, std::string_view key, std::string_view text);

/// The active search index of the library built from the very bytes of the
/// project's source `source_id`, as JSON, or null when none is. An unknown
/// source fails as a missing row (Storage); "Descripteur d’index invalide",
/// "Index documentaire invalide" and "Index invalide" for a stored index
/// that does not read, does not pass its checks, or does not convert.
nlohmann::json plan_index(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id);

/// The documentary readings of the input document's file `source_hash`:
/// `read` every page having a reading, `pages` the chosen reading (the
/// greatest engine) of each page asked, its `engine` member set. "30 pages
/// maximum par analyse." above max_document_pages asked; "Lecture OCR
/// illisible." for an asked page whose reading is not a JSON object, or
/// whose engine is not UTF-8. The
/// answer's JSON text, as nlohmann's dump writes it.
std::string document_pages(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                           std::string_view source_hash, const std::optional<std::vector<std::uint32_t>>& pages);

/// The cache key of a page read on the device: ["geo-vision-1",digest,page].
std::string vision_key(std::string_view digest, std::uint32_t page);

/// The words reply of a page read on the device: {engine "vision", words}.
nlohmann::json vision_words(const std::vector<local_ocr::Word>& words);

}  // namespace geo

// The signed knowledge releases of the library: their installation under the
// anti-rollback rules, the release in force, and the verification key of
// knowledge and project model releases. Every function here runs with the
// store held (commands::locked).
//
//   const nlohmann::json summary = knowledge_service::install(db, envelope, knowledge_service::key(), now);
//   const knowledge::bundle::Bundle release = knowledge_service::current(db);
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include <knowledge/bundle.hpp>
#include <common/verifying_key.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace knowledge_service {

/// The largest payload: 8 MiB.
inline constexpr std::size_t payload_cap = 8'388'608;
/// The largest envelope, and download: the payload cap in Base64 and 1 KiB more.
inline constexpr std::size_t envelope_cap = payload_cap * 4 / 3 + 1024;

inline constexpr std::string_view unavailable = "Connaissances indisponibles ou incohérentes";

/// A Validation refusal carrying `message` unchanged.
domain::AppError invalid(std::string message);
/// The same constructor, for the protocol's own refusals.
domain::AppError protocol(std::string message);
/// Validation "Connaissances indisponibles ou incohérentes", whatever the
/// error of the knowledge library or of the JSON reader was.
domain::AppError internal();

/// The documentary service's verification key (the documentary key setting,
/// which test runs replace with their signing double's key); a setting that
/// does not parse is Validation with the parser's message.
common::VerifyingKey key();

/// Installs one release: {"assertions", "corpusVersion", "models", "version"}.
/// Every refusal is Validation; nothing is written when one is given.
nlohmann::json install(sqlite::Connection& db, std::string_view envelope, const common::VerifyingKey& key,
                       std::int64_t now);

/// The release in force, verified and checked anew; Validation "Synchronisez
/// les connaissances correspondant à cette bibliothèque" without one that
/// covers the installed reference library.
::knowledge::bundle::Bundle current(const sqlite::Connection& db);

}  // namespace knowledge_service

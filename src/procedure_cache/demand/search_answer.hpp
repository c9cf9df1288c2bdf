// The check of the documentary service's answer to a procedure search: a
// signed envelope whose payload declares itself a procedure search of the
// very query sent. Pure: reads bytes, writes nothing.
//
//   nlohmann::json payload = demand::search_answer(body, query, key);  // or invalid()
#pragma once

#include <common/verifying_key.hpp>

#include <nlohmann/json.hpp>

#include <string_view>

namespace procedure_cache::demand {

inline constexpr std::string_view search_kind = "corvantile.procedure-search";

/// The signed payload of `envelope` (at most 8 MiB): a JSON object of kind
/// search_kind whose "query" is `query` byte for byte; invalid() for
/// anything else.
nlohmann::json search_answer(std::string_view envelope, std::string_view query,
                             const common::VerifyingKey& key);

}  // namespace procedure_cache::demand

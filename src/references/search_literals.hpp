// The SQL function corvantile_match_ids(text) that keeps, among full-text
// hits, the passages carrying every code of the query (document numbers,
// equipment marks), which the tokenizer would otherwise match by pieces:
//
//   references::search_literals::register_query(db, query);
//   ... "SELECT ... FROM reference_search_fts f WHERE f MATCH ?1 AND corvantile_match_ids(f.text)"
//
// Registered under the store mutex right before the statement that calls it;
// each registration replaces the previous one on that connection.
#pragma once

#include "sqlite/sqlite.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace references::search_literals {

/// Installs corvantile_match_ids (one argument, UTF-8, deterministic,
/// innocuous) holding the literal identifiers of `query`: 1 when the text
/// argument holds them all (always with none), else 0; a value that is not
/// UTF-8 text makes the calling statement fail. Answers those identifiers.
/// Throws sqlite::Error.
std::vector<std::string> register_query(const sqlite::Connection& db, std::string_view query);

}  // namespace references::search_literals

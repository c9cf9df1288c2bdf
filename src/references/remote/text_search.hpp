// The full-text search of the installed official references and the read of
// one file's whole index. Each runs in two halves: the first reads what it
// needs under the held store, the second checks the blobs and chooses the
// blocks once the store is released (blobs are immutable by their hash):
//
//   Candidates found = locked(..., [&](Store& store) { reconcile(...); return find(store.connection, text, discussion); });
//   Answer answer = rank(found);
//
// The text given is the question already resolved against its discussion.
#pragma once

#include "knowledge/discussion.hpp"
#include "reference_protocol/search/index.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace references::remote::search {

/// The most bytes of a resolved search text.
inline constexpr std::size_t max_text_bytes = 200;

/// One matching page with its best block.
struct Hit {
  std::string file_id;  // "official-" + the descriptor's file id
  std::uint32_t page = 0;
  std::optional<std::string> text;
  std::optional<reference_protocol::search::SearchBlock> block;
  reference_protocol::search::SearchDescriptor coverage;

  static const common::Record<Hit>& record();
};

struct Answer {
  std::vector<Hit> results;  // best first, at most 50
  std::vector<reference_protocol::search::SearchDescriptor> coverage;

  static const common::Record<Answer>& record();
};

/// What the search read under the store.
struct Candidates {
  struct Row {
    std::string file_id;
    std::uint32_t page = 0;
    std::string descriptor;
    std::string sha256;
  };
  std::string text;
  std::vector<std::string> identifiers;
  std::vector<Row> rows;                     // in rank order
  std::map<std::string, sqlite::Blob> blobs;  // by sha256, each once
  std::vector<std::string> coverage;         // stored descriptors
};

/// Checks the discussion's documents against the library and the installed
/// indexes, then reads the pages matching every piece of `text` (the first
/// ten white-space pieces holding a letter or digit, each a quoted phrase)
/// and the identifiers it names, ranked, at most 50; none without a piece.
/// Validation "Recherche trop longue" past 200 bytes.
Candidates find(const sqlite::Connection& db, std::string_view text,
                const knowledge::discussion::Discussion& discussion);

/// Each distinct blob validated once (Validation with the protocol's
/// message), and for each page the block of that page holding every
/// identifier with the most needles of the text among its words, the later
/// on a tie. Storage when a stored descriptor does not read.
Answer rank(const Candidates& found);

/// The FTS5 query of `text`: the first ten white-space pieces that hold a
/// letter or digit, quotes doubled, each quoted, joined by " AND "; empty
/// when none.
std::string match_query(std::string_view text);

/// A file's stored blob and descriptor.
struct StoredIndex {
  std::string payload;
  std::string descriptor;
};

/// The active index of `file_id` (used unchanged), or none.
std::optional<StoredIndex> stored_index(const sqlite::Connection& db, std::string_view file_id);

/// The stored index validated against its descriptor.
reference_protocol::search::SearchIndex checked_index(const StoredIndex& stored);

}  // namespace references::remote::search

// Search index descriptors: the precomputed text index of one PDF file, as a
// catalogue announces it in the "searchIndexes" metadata entry of the edition
// that holds the file. The entry is a JSON string whose text is a JSON array
// of descriptors (the list is encoded twice).
#pragma once

#include "reference_protocol/catalog.hpp"
#include "reference_protocol/error.hpp"

#include "common/record.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace reference_protocol::search {

struct SearchDescriptor {
  std::string file_id;     // a file of the same edition
  std::string source_sha;  // sha256 of the indexed PDF
  std::string sha256;      // of the index blob
  std::uint64_t size = 0;  // of the index blob
  std::string pipeline;    // "search-1" or "search-2"
  std::vector<std::uint32_t> pages;
  std::uint32_t total_pages = 0;

  static const common::Record<SearchDescriptor>& record();
  friend bool operator==(const SearchDescriptor& a, const SearchDescriptor& b) { return common::record_equal(a, b); }
};

/// Every descriptor of the catalogue, documents and editions in list order
/// and each edition's list in its order, each checked and bound to a file of
/// its own edition; or the first refusal. Below protocol 4 no edition may
/// carry the entry.
std::expected<std::vector<SearchDescriptor>, Error> search_descriptors(const Catalog& catalog);

/// The descriptors of search_descriptors whose file belongs to a document
/// that no withdrawal names (any of its editions), in the same order.
std::expected<std::vector<SearchDescriptor>, Error> active_search_descriptors(const Catalog& catalog);

}  // namespace reference_protocol::search

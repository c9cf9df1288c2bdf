// Rows of generated signed catalogues for the catalogue benchmarks: numbered
// identifiers, fake content hashes, a category chain and documents of one
// edition, one file and one validation each.
#pragma once

#include "reference_protocol/catalog.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace catalogue_rows {

inline std::string numbered(std::string prefix, std::size_t number) { return prefix.append(std::to_string(number)); }

inline std::string sha(std::size_t number) {
  char text[65];
  std::snprintf(text, sizeof text, "%064zx", number);
  return text;
}

inline const reference_protocol::Author author{"a-1", "Anne Roy"};

// `categories` categories in one chain, listed from the leaf to the root, so
// that the first category's walk crosses all of them.
inline std::vector<reference_protocol::Category> chain(std::size_t categories) {
  std::vector<reference_protocol::Category> list;
  for (std::size_t i = 0; i < categories; ++i) {
    std::optional<std::string> parent;
    if (i + 1 < categories) parent = numbered("c", i + 1);
    list.push_back({numbered("c", i), parent, "Classe", "tag"});
  }
  return list;
}

/// Document d<i> in category c<i % categories>, its edition e<i> holding file
/// f<i> (hash sha(i)), with a search index descriptor when `indexed`.
inline reference_protocol::Document document(std::size_t i, bool indexed, std::size_t categories = 10'000) {
  using namespace reference_protocol;
  File file{numbered("f", i), sha(i), 1'000'000 + i, 40, "Notice.pdf", "document"};
  Metadata metadata{{"status", "en vigueur"}, {"reference", numbered("IN ", i)}};
  if (indexed) {
    const std::string descriptor = R"([{"fileId":")" + file.id + R"(","sourceSha":")" + file.sha256 +
                                   R"(","sha256":")" + sha(i + 1'000'000) +
                                   R"(","size":5000,"pipeline":"search-2","pages":[1,2,3],"totalPages":40}])";
    metadata.emplace("searchIndexes", descriptor);
  }
  Validation validation{numbered("v", i), 1, 1, "approved", "Tout", author, "2024-05-01T00:00:00Z"};
  Edition edition{numbered("e", i), "A", 1, metadata, author, "2024-05-01T00:00:00Z", {file}, {validation}};
  return {numbered("d", i), numbered("IN ", i), "Notice de maintenance", {}, 1, author, "2024-05-01T00:00:00Z",
          {numbered("c", i % categories)}, {edition}};
}

/// 100 NS1 versions n0 … n99 of `rows_per_version` rows each, version v
/// drawn from the edition of documents[first + v]; n0 active.
inline reference_protocol::Ns1Library ns1_library(const std::vector<reference_protocol::Document>& documents,
                                                  std::size_t first, std::size_t rows_per_version) {
  using namespace reference_protocol;
  Ns1Library library;
  const nlohmann::json empty_list = nlohmann::json::array();
  for (std::size_t v = 0; v < 100; ++v) {
    const Edition& source = documents[first + v].editions[0];
    Ns1Version version{numbered("n", v), source.id, source.files[0].id, source.files[0].sha256,
                       nlohmann::json::object(), 1, 1, nlohmann::json::object(), nlohmann::json::object(), author,
                       "2024-05-01T00:00:00Z", {}};
    for (std::size_t r = 0; r < rows_per_version; ++r) {
      const std::string key = numbered("K", r);
      // A catalogue row's required keys, as the installation reads it back.
      const nlohmann::json cells(13, "x");
      const nlohmann::json payload = {{"key", key}, {"page", 1}, {"board", 2}, {"cells", cells}, {"raw", cells},
                                      {"marks", empty_list}, {"anomalies", empty_list}, {"kind", "material"},
                                      {"qualified", true}, {"family", "F"}};
      version.rows.push_back({numbered(numbered("r", v) + "-", r), std::nullopt, key, "Relais", "N", "M", "C", "F",
                              "relais", payload});
    }
    library.versions.push_back(std::move(version));
  }
  library.active_version = "n0";
  return library;
}

}  // namespace catalogue_rows

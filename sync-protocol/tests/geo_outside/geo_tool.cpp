// Answers the outside check of the geo, document and map records. Each line
// of standard input is a JSON array, each line of standard output a JSON
// object:
//   ["pk", text]                      {"metres": the value or null}
//   ["entity", sourceId, index]       {"entity": the chunk's identifier}
//   ["cut", file, chunks, id, name, kind]
//                                     the file's chunks written to `chunks`,
//                                     one compact record a line;
//                                     {"count", "hash" (our SHA-256 of it)}
//   ["complete", chunks, file]        the chunks of `chunks` read back and
//                                     reassembled into `file`; {"valid": each
//                                     chunk's check, "sha256": the digest or null}
//   ["source", text]                  the chunk on the three roads, "valid" and
//                                     "bytes" (hexadecimal, or null) of the first read
//   ["document", text]                the document on the three roads, "valid"
//   ["feature", text]                 the feature on the three roads, "issue"
#include "sync_protocol/geo.hpp"
#include "sync_protocol/project_document.hpp"
#include "sync_protocol/project_map.hpp"

#include "../outside_roads.hpp"

#include <common/hash.hpp>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace geo = sync_protocol::geo;

nlohmann::json or_null(const auto& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); }

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

nlohmann::json cut(const nlohmann::json& request) {
  const std::vector<std::uint8_t> bytes = read_file(request.at(1).get<std::string>());
  const std::string hash =
      common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const geo::SourceFile file{*common::Uuid::parse(request.at(3).get<std::string>()), request.at(4).get<std::string>(),
                             hash, request.at(5).get<std::string>()};
  std::ofstream out(request.at(2).get<std::string>(), std::ios::binary);
  std::uint64_t count = 0;
  for (std::uint64_t i = 0; i < geo::chunk_count(bytes.size()); ++i, ++count)
    out << common::to_text(*geo::cut_chunk(file, bytes, i)) << "\n";
  return {{"count", count}, {"hash", hash}};
}

nlohmann::json complete(const nlohmann::json& request) {
  std::ifstream in(request.at(1).get<std::string>(), std::ios::binary);
  std::vector<geo::GeoSource> chunks;
  nlohmann::json valid = nlohmann::json::array();
  for (std::string line; std::getline(in, line);) {
    chunks.push_back(common::from_text<geo::GeoSource>(line));
    valid.push_back(chunks.back().valid());
  }
  const auto whole = geo::complete_source(chunks);
  std::ofstream out(request.at(2).get<std::string>(), std::ios::binary);
  if (whole) out.write(reinterpret_cast<const char*>(whole->bytes.data()), static_cast<std::streamsize>(whole->bytes.size()));
  return {{"valid", valid}, {"sha256", whole ? nlohmann::json(whole->sha256) : nlohmann::json(nullptr)}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json request = nlohmann::json::parse(line);
    const std::string what = request.at(0).get<std::string>();
    nlohmann::json answer;
    if (what == "pk") {
      answer = {{"metres", or_null(geo::normalized_pk(request.at(1).get<std::string>()))}};
    } else if (what == "entity") {
      answer = {{"entity", geo::GeoSource::entity_of(*common::Uuid::parse(request.at(1).get<std::string>()),
                                                     request.at(2).get<std::uint64_t>())
                               .to_string()}};
    } else if (what == "cut") {
      answer = cut(request);
    } else if (what == "complete") {
      answer = complete(request);
    } else if (what == "source") {
      std::optional<geo::GeoSource> read;
      answer = outside::roads(request.at(1).get<std::string>(), read);
      answer["valid"] = read ? nlohmann::json(read->valid()) : nlohmann::json(nullptr);
      const auto bytes = read ? read->bytes() : std::nullopt;
      answer["bytes"] = bytes ? nlohmann::json(hex(*bytes)) : nlohmann::json(nullptr);
    } else if (what == "document") {
      std::optional<sync_protocol::project_document::ProjectDocument> read;
      answer = outside::roads(request.at(1).get<std::string>(), read);
      answer["valid"] = read ? nlohmann::json(read->valid()) : nlohmann::json(nullptr);
    } else if (what == "feature") {
      std::optional<sync_protocol::project_map::MapFeature> read;
      answer = outside::roads(request.at(1).get<std::string>(), read);
      answer["issue"] = read ? or_null(read->issue()) : nlohmann::json(nullptr);
    } else {
      std::cerr << "unknown request " << request.at(0) << "\n";
      return 2;
    }
    std::cout << answer.dump() << "\n";
  }
  return 0;
}

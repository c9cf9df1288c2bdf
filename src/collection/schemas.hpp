// The wiring schema of a BSP and its reading row: the measuring points read
// on a schema page, the equipment mark, kilometre point and strip of a
// wiring, and the row that ties a BSP of the folio table to its strip and
// schema. Pure; nothing here fails.
//
//   const std::string mark = wiring.label();
//   const auto strip = collection::wiring_cep(wiring, strips);
//   nlohmann::json row = collection::reading_object(entry, strip, wiring, km, schema_name, strips);
#pragma once

#include "collection/text.hpp"
#include "platform/local_ocr.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace collection {

/// One measuring point of a schema page.
struct SchemaRow {
  std::string point;                   // «Z1.R2.3»
  std::string group;                   // «Z1.R2»
  std::optional<std::string> text;     // the wire inscription beside the point
  std::optional<std::uint32_t> borne;  // its terminal, from a final ".N" or ".NN"
  float y = 0;                         // vertical centre of the point's word
  float x = 0;                         // its left edge
  friend bool operator==(const SchemaRow&, const SchemaRow&) = default;
};

/// The rows of one BSP's wiring, in page order.
struct Wiring {
  std::vector<SchemaRow> rows;
  /// The equipment mark most often written before the rack code.
  std::string label() const;
  friend bool operator==(const Wiring&, const Wiring&) = default;
};

/// The terminal a wire inscription ends with: ".", then one or two digits.
std::optional<std::uint32_t> borne_of(std::string_view text);

/// The kilometre point that `word` gives under `bsp`: (vertical offset,
/// «12,345»), or nothing.
std::optional<std::pair<float, std::string>> bsp_km(const local_ocr::Word& bsp, const local_ocr::Word& word);

/// The strip a wiring's inscriptions lead to, by vote of its rows.
std::optional<std::size_t> wiring_cep(const Wiring& wiring, const std::vector<Cep>& ceps);

/// A non-blank strip name with the same place key as the schema's name.
bool same_place(std::string_view strip_name, std::string_view schema_name);

/// One BSP entry of the folio table.
struct BspEntry {
  std::string name;
  nlohmann::json folio;
  nlohmann::json page;
};

/// The reading row of one BSP.
nlohmann::json reading_object(const BspEntry& entry, std::optional<std::size_t> cep,
                              const std::optional<Wiring>& wiring, const std::optional<std::string>& km,
                              const std::optional<std::string>& schema_name, const std::vector<Cep>& ceps);

}  // namespace collection

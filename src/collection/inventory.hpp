// The inventory of a collection: from the OCR text of every page and the
// structured reading of every title-block page, the documents found and
// their pages, the folios found on the other pages, what each document lists
// and whether it was found, the header values, the pages that belong to
// nothing, the families, and the anomalies in French. Pure; never fails.
//
//   nlohmann::json result = collection::inventory(pages, texts, readings, failed, unreadable, zones);
#pragma once

#include "collection/families.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace collection {

/// The engine named in every inventory.
inline constexpr std::string_view page_engine_name = "mistral-ocr-4-1";
/// An inventory keeps at most this many anomalies.
inline constexpr std::size_t max_anomalies = 200;

using PageText = std::pair<std::uint32_t, std::string>;
using GardeReading = std::pair<std::uint32_t, nlohmann::json>;

/// The inventory of a collection; `readings` in ascending page order,
/// `failed_gardes` and `unreadable` ascending.
nlohmann::json inventory_with(std::uint32_t page_count, const std::vector<PageText>& texts,
                              const std::vector<GardeReading>& readings,
                              const std::vector<std::uint32_t>& failed_gardes,
                              const std::vector<std::uint32_t>& unreadable, bool zones, const SchemaWords& words);

/// The same without schema words, the reading's first pass.
nlohmann::json inventory(std::uint32_t page_count, const std::vector<PageText>& texts,
                         const std::vector<GardeReading>& readings, const std::vector<std::uint32_t>& failed_gardes,
                         const std::vector<std::uint32_t>& unreadable, bool zones);

}  // namespace collection

// The families of a collection: the documents that hold BSP folios, the
// chassis bordereau with its racks and their CEP strips, and one reading row
// per BSP named on a folio, tied to its strip, its wiring schema and its
// kilometre point. A pure computation over what the reading has read.
//
//   nlohmann::json f = collection::families(gardes, root, folios, texts, words);
//   // {"bsp": [...], "bspCount": n, "chassis": {...} or null, "releves": [...]}
#pragma once

#include "collection/garde.hpp"
#include "platform/local_ocr.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace collection {

/// Document code → folio number → page.
using FolioMap = std::map<std::string, std::map<std::uint32_t, std::uint32_t>>;
/// Page → OCR text.
using PageTexts = std::map<std::uint32_t, std::string>;
/// Page → on-device words of a schema page.
using SchemaWords = std::map<std::uint32_t, std::vector<local_ocr::Word>>;

/// The text of a page, "" when it has none.
std::string page_text(const PageTexts& texts, std::uint32_t page);

/// The "familles" object of the inventory; `root` is the repertoire, or null.
nlohmann::json families(const std::vector<Garde>& gardes, const Garde* root, const FolioMap& folios,
                        const PageTexts& texts, const SchemaWords& words);

/// The BSP names of a designation, as written and in order.
std::vector<std::string> bsp_names(std::string_view designation);

/// `fold` of the text is longer than 2 bytes and begins with "BSP".
bool is_bsp_name(std::string_view text);

}  // namespace collection

// Reading and checking the search index descriptors of a catalogue.
#include "reference_protocol/search/descriptor.hpp"

#include "reference_protocol/fields.hpp"
#include "reference_protocol/search/index.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace reference_protocol::search {
namespace {

constexpr std::string_view entry_key = "searchIndexes";
constexpr std::uint32_t max_pages = 2000;

// The page list must not be empty and each page must lie in 1 to total_pages, so a total of 0 is
// refused without a test of its own.
bool well_formed(const SearchDescriptor& descriptor) {
  if (!valid_hash(descriptor.sha256)) return false;
  if (descriptor.size < 1 || descriptor.size > max_index_bytes) return false;
  if (descriptor.pipeline != "search-1" && descriptor.pipeline != "search-2") return false;
  if (descriptor.total_pages > max_pages) return false;
  if (descriptor.pages.empty() || descriptor.pages.size() > max_pages) return false;
  return std::ranges::all_of(descriptor.pages,
                             [&](std::uint32_t page) { return page >= 1 && page <= descriptor.total_pages; });
}

// Appends the descriptors of one edition's entry to `out`.
Check read_edition(const Edition& edition, const nlohmann::json& entry, std::vector<SearchDescriptor>& out) {
  // The entry is a JSON string whose content is itself the text of the descriptor array, so it is
  // parsed a second time below.
  if (!entry.is_string()) return refusal("Index invalide");
  // Filled apart from `out`, so a refused edition leaves `out` as it was.
  std::vector<SearchDescriptor> descriptors;
  try {
    descriptors = common::from_text<std::vector<SearchDescriptor>>(entry.get_ref<const std::string&>());
  } catch (const common::ReadError&) {
    return refusal("Index invalide");
  }
  // A file can have at most one descriptor, since repeats are refused below, so a longer list
  // cannot be valid.
  if (descriptors.size() > edition.files.size()) return refusal("Trop d’index");

  // The edition's files by identifier, in list order (an edition may still
  // list an identifier twice here: the document rules come later).
  std::unordered_multimap<std::string_view, const File*> files;
  if (!descriptors.empty())
    for (const File& file : edition.files) files.emplace(file.id, &file);

  std::unordered_set<std::string_view> seen;
  for (const SearchDescriptor& descriptor : descriptors) {
    // The set holds views into the descriptors, which is why they are moved to `out` only after
    // the loop.
    if (!seen.insert(descriptor.file_id).second || !well_formed(descriptor))
      return refusal("Descripteur d’index invalide");
    const auto [first, last] = files.equal_range(descriptor.file_id);
    // The hash and the page count must match on the same file. If two files share the identifier,
    // either one may satisfy both.
    const bool bound = std::any_of(first, last, [&](const auto& entry_file) {
      return entry_file.second->sha256 == descriptor.source_sha && entry_file.second->pages == descriptor.total_pages;
    });
    if (!bound) return refusal("Index d’une autre version PDF");
  }
  out.insert(out.end(), std::make_move_iterator(descriptors.begin()), std::make_move_iterator(descriptors.end()));
  return {};
}

}  // namespace

std::expected<std::vector<SearchDescriptor>, Error> search_descriptors(const Catalog& catalog) {
  std::vector<SearchDescriptor> result;
  for (const Document& document : catalog.documents) {
    for (const Edition& edition : document.editions) {
      const auto entry = edition.metadata.find(std::string(entry_key));
      if (entry == edition.metadata.end()) continue;
      // Only an edition that carries the entry is refused under schema 3 or lower; older
      // catalogues without it pass.
      if (catalog.schema_version <= 3) return std::unexpected(Error{"Index serveur exige le protocole 4"});
      // The first refusal ends the reading, and the descriptors gathered so far are dropped.
      if (auto read = read_edition(edition, entry->second, result); !read) return std::unexpected(read.error());
    }
  }
  return result;
}

// All descriptors are checked before the filter, so a broken one refuses the catalogue even if its
// file is not active.
std::expected<std::vector<SearchDescriptor>, Error> active_search_descriptors(const Catalog& catalog) {
  auto descriptors = search_descriptors(catalog);
  // An error, or an empty list, is passed on without building the set of active files.
  if (!descriptors || descriptors->empty()) return descriptors;
  const std::unordered_set<std::string_view> active = catalog.active_file_ids();
  std::erase_if(*descriptors, [&](const SearchDescriptor& descriptor) { return !active.contains(descriptor.file_id); });
  return descriptors;
}

}  // namespace reference_protocol::search

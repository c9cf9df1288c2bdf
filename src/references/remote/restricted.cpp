#include "references/remote/restricted.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>

namespace references::remote {

bool ns1_default_source(std::string_view number) {
  std::string normal;
  for (const char32_t c : common::to_code_points(number)) {
    if (common::contains_unicode_whitespace(common::from_code_points(std::u32string_view(&c, 1)))) continue;
    normal += common::from_code_points(std::u32string_view(&c, 1));
  }
  std::transform(normal.begin(), normal.end(), normal.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  constexpr std::array<std::string_view, 3> sources = {"MT2438", "MT02438", "IG33302"};
  return std::find(sources.begin(), sources.end(), normal) != sources.end();
}

}  // namespace references::remote

namespace references::remote::restricted {

void clear_cache(sqlite::Connection&, const std::filesystem::path&) {}

nlohmann::json ns1_library(nlohmann::json view) {
  if (const auto documents = view.find("documents"); documents != view.end() && documents->is_array()) {
    nlohmann::json kept = nlohmann::json::array();
    for (nlohmann::json& document : *documents) {
      const auto number = document.find("number");
      if (number != document.end() && number->is_string() && ns1_default_source(number->get_ref<const std::string&>()))
        kept.push_back(std::move(document));
    }
    *documents = std::move(kept);
  }
  for (const char* list : {"relations", "history", "usages", "publishedUsages", "ruleUsages", "versionUsages"})
    if (view.contains(list)) view[list] = nlohmann::json::array();
  for (const char* right : {"canManage", "canPublish", "canValidate"})
    if (view.contains(right)) view[right] = false;
  return view;
}

}  // namespace references::remote::restricted

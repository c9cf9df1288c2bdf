// Geo plan objects matched against a search text.
#include "knowledge/geo.hpp"

#include "common/hash.hpp"
#include "knowledge/identifiers.hpp"
#include "knowledge/label_tokens.hpp"
#include "knowledge/records.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace knowledge::geo {
namespace {

constexpr std::size_t max_text_bytes = 8000;
// Goes into the hash behind extractionSha, so changing this text changes that value for all
// matches; their id does not depend on it.
constexpr std::string_view extraction = "geo-documentary-fields-1";

bool is_string_equal(const nlohmann::json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

// An absent member, the string "true" and the number 1 all give false; a JSON boolean is required.
bool is_true(const nlohmann::json& object, std::string_view name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_boolean() && member->get<bool>();
}

// The member's value, or null when absent (or when `object` is no object).
nlohmann::json member_or_null(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(name);
  return member == object.end() ? nlohmann::json() : *member;
}

// "label · axis · pk" from those of the three that are strings.
std::string searchable_text(const nlohmann::json& object) {
  std::string text;
  if (!object.is_object()) return text;
  // A flag rather than a test for empty text: an empty label followed by axis "A" gives " · A", so
  // the separator is kept. A numeric pk is skipped, and label "P1" with pk "12+300" gives "P1 ·
  // 12+300".
  bool first = true;
  for (const std::string_view name : {"label", "axis", "pk"}) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) continue;
    if (!first) text += " \u00b7 ";
    text += member->get_ref<const std::string&>();
    first = false;
  }
  return text;
}

// One matching term is enough, but all the identifiers must be present. A query without terms
// matches nothing, none_of being true on an empty range. Label tokens are computed just for the
// texts that need them.
bool answers(const std::string& text, const records::Query& query) {
  const std::set<std::string> words = tokens(text);
  if (std::ranges::none_of(query.terms, [&](const std::string& term) { return words.contains(term); })) return false;
  if (query.identifiers.empty()) return true;
  const std::set<std::string> labels = traversal::label_tokens(text);
  return std::ranges::all_of(query.identifiers, [&](const std::string& code) { return labels.contains(code); });
}

}  // namespace

bool readable(const nlohmann::json& plan, std::string_view project_id, std::string_view plan_id) {
  if (!plan.is_object()) return false;
  const auto schema = plan.find("schema");
  // The type is tested before the value, so 1.0 and "1" are both refused as a schema.
  const bool schema_one = schema != plan.end() && schema->is_number_integer() && *schema == 1;
  return schema_one && is_string_equal(member_or_null(plan, "projectId"), project_id) &&
         is_string_equal(member_or_null(plan, "id"), plan_id) && !is_true(plan, "deleted") &&
         !is_true(plan, "archived");
}

std::expected<Matches, Error> matches(const nlohmann::json& plan, std::string_view project_id,
                                      std::string_view plan_id, std::string_view source_sha,
                                      std::string_view search_text) {
  // Comes first because it also establishes that plan is an object, which the lookups below take
  // for granted.
  if (!readable(plan, project_id, plan_id)) return std::unexpected(Error::invalid("plan hors périmètre"));
  const auto query = records::query(search_text);
  if (!query) return std::unexpected(query.error());
  const auto objects = plan.find("objects");
  // Missing objects, a value that is not an array and too many entries all give the same budget
  // error.
  if (objects == plan.end() || !objects->is_array() || objects->size() > max_objects)
    return std::unexpected(Error::budget());

  const std::string sha(source_sha);
  const std::string extraction_sha = common::sha256_hex(std::string(extraction) + ':' + sha);
  // Together with the locator this makes the match id: the same position in the same source yields
  // the same id on each search, while a new source hash changes them all.
  const std::string identity_prefix = std::string(project_id) + ':' + std::string(plan_id) + ':' + sha + ':';
  Matches found;
  for (std::size_t index = 0; index < objects->size(); ++index) {
    const nlohmann::json& object = (*objects)[index];
    std::string text = searchable_text(object);
    // Checked before matching, so one oversized text fails the whole call even if it would not
    // have answered the query.
    if (text.size() > max_text_bytes) return std::unexpected(Error::budget());
    if (!answers(text, *query)) continue;
    // Tested when a further match turns up, so exactly max_matches results do not set truncated.
    // Objects after that point are not examined.
    if (found.matches.size() == max_matches) {
      found.truncated = true;
      break;
    }
    // Built from the zero-based position in the array, as in a JSON Pointer, so the fourth object
    // is "/objects/3". Reordering the objects changes the locator, and with it the id.
    const std::string locator = "/objects/" + std::to_string(index);
    // Members missing from the plan or the object appear as null instead of being left out, so the
    // matches share one set of keys.
    found.matches.push_back({
        {"createdAt", member_or_null(plan, "updatedAt")},
        {"decision", member_or_null(object, "decision")},
        {"documentNumber", member_or_null(plan, "name")},
        {"extractionSha", extraction_sha},
        {"geoObjectId", member_or_null(object, "id")},
        {"geoPlanId", std::string(plan_id)},
        {"id", common::sha256_hex(identity_prefix + locator)},
        {"locator", locator},
        {"revision", member_or_null(plan, "revision")},
        {"sourceKind", "geoPlan"},
        {"sourceSha", sha},
        {"text", std::move(text)},
    });
  }
  return found;
}

}  // namespace knowledge::geo

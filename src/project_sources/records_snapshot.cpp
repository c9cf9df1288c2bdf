// The frozen ITE version as a snapshot, its encoded text, its passages and
// its proofs: pure over the stored texts.
#include "project_sources/records.hpp"

#include "common/date.hpp"
#include "common/hash.hpp"
#include "common/json.hpp"

#include "knowledge/scope.hpp"

#include <exception>
#include <limits>

namespace project_sources::records {
namespace {

using nlohmann::json;

// The member at `pointer`, or nullptr where it is missing.
const json* at(const json& value, const char* pointer) {
  // The pointer returned leads into value itself, so the caller must keep that JSON alive and
  // unchanged while using it.
  const json::json_pointer path(pointer);
  return value.contains(path) ? &value.at(path) : nullptr;
}

const json& data_of(const json& snapshot) {
  const json* data = at(snapshot, "/payload/data");
  if (data == nullptr || !data->is_object()) throw invalid();
  return *data;
}

}  // namespace

domain::AppError invalid() { return domain::AppError::validation("Version métier indisponible ou incohérente"); }

// Turns any parsing exception into the source's own refusal. Scalars and arrays are accepted, so
// callers that need an object test for it themselves.
json decode(std::string_view text) {
  try {
    return common::parse_json(text);
  } catch (const std::exception&) {
    throw invalid();
  }
}

json snapshot_of(const FrozenVersion& version, std::string_view project) {
  // Compares without adding the two sizes, so nothing can overflow, and the first test keeps the
  // subtraction from wrapping. Inputs of 700,000 bytes leave 348,576 for the result.
  if (version.input_json.size() > max_version_bytes ||
      version.result_json.size() > max_version_bytes - version.input_json.size())
    throw invalid();
  json inputs = decode(version.input_json);
  if (!inputs.is_object()) throw invalid();
  // Must come before the project test, where get_ref would throw a JSON type error instead of
  // invalid() on a value that is not text.
  for (const auto& [name, value] : inputs.items())
    if (!value.is_string()) throw invalid();
  const auto named = inputs.find("projectId");
  if (named == inputs.end() || named->get_ref<const std::string&>() != project) throw invalid();
  json result = decode(version.result_json);
  json data = {{"inputs", std::move(inputs)},
               {"result", std::move(result)},
               {"title", title},
               {"version", {{"createdAt", version.created_at}, {"id", version.id}}}};
  // A frozen version holds no separate author name, so authorName repeats the identifier in
  // created_by.
  return {{"authorId", version.created_by},
          {"authorName", version.created_by},
          {"entityId", version.sheet_id},
          {"payload", {{"data", std::move(data)}, {"kind", "sheet"}}},
          {"projectId", project},
          {"revision", version.number}};
}

// This text is what index_version hashes and stores and what version compares. Changing how it is
// written would make already indexed versions refuse to open, and prepare would not index them
// again unless the pipeline name changed too.
std::string encode(const json& snapshot) {
  try {
    return common::write_json(snapshot);
  } catch (const std::exception&) {
    throw invalid();
  }
}

// Repeats the checks of snapshot_of because a snapshot can also come from decode, which accepts
// any JSON value.
knowledge::records::Inputs inputs_of(const json& snapshot) {
  const json* inputs = at(data_of(snapshot), "/inputs");
  if (inputs == nullptr || !inputs->is_object()) throw invalid();
  knowledge::records::Inputs read;
  for (const auto& [name, value] : inputs->items()) {
    if (!value.is_string()) throw invalid();
    read.emplace(name, value.get<std::string>());
  }
  return read;
}

std::vector<knowledge::records::Passage> passages_of(const json& snapshot) {
  const json* result = at(data_of(snapshot), "/result");
  if (result == nullptr) throw invalid();
  auto passages = knowledge::records::fields(title, inputs_of(snapshot), *result);
  if (!passages) throw invalid();
  return std::move(*passages);
}

// Hashes the pipeline and the six parts joined by colons, with the locator and text last. The same
// text at two locators gets two identifiers, and any change in the encoded snapshot changes them
// all through source_sha.
std::string passage_id(std::string_view organization, std::string_view project, std::string_view version_id,
                       std::string_view source_sha, const knowledge::records::Passage& passage) {
  std::string joined(pipeline);
  for (std::string_view part : {organization, project, version_id, source_sha, std::string_view(passage.locator),
                                std::string_view(passage.text)})
    joined.append(":").append(part);
  return common::sha256_hex(joined);
}

// Takes source_sha as given without recomputing it, so the caller must pass the digest of this
// snapshot's encoded text.
knowledge::ProofMap proofs_of(const json& snapshot, std::string_view organization, std::string_view project,
                              std::string_view source_sha) {
  const json& data = data_of(snapshot);
  const json* created_at = at(data, "/version/createdAt");
  const json* version_id = at(data, "/version/id");
  const json* revision = at(snapshot, "/revision");
  if (created_at == nullptr || !created_at->is_string() || version_id == nullptr || !version_id->is_string() ||
      revision == nullptr || !revision->is_number_integer())
    throw invalid();
  // An unsigned value also passes the integer test above. Without this bound, 9223372036854775808
  // would be converted to a negative revision.
  if (revision->is_number_unsigned() &&
      revision->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    throw invalid();
  // snapshot_of stores created_at as it stands, so a text that is not a date is first refused
  // here.
  const auto archived = common::parse_rfc3339(created_at->get_ref<const std::string&>());
  if (!archived) throw invalid();
  const knowledge::records::Source source{version_id->get<std::string>(),
                                          std::string(source_sha),
                                          std::string(pipeline),
                                          knowledge::Scope::of_project(std::string(organization), std::string(project)),
                                          revision->get<std::int64_t>(),
                                          archived->seconds.time_since_epoch().count()};
  // The passages come from the same function that index_version uses, so the proofs cover the
  // passages that were indexed.
  auto proofs = source.proofs(passages_of(snapshot));
  if (!proofs) throw invalid();
  return std::move(*proofs);
}

}  // namespace project_sources::records

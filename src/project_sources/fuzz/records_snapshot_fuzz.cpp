// Fuzzes the reading of a stored ITE version as the records source reads it:
// the bytes split at NUL into the version's inputs, result, creation time and
// a linked installation's fields. Every refusal is the source's one
// Validation; a snapshot read encodes to text that reads back to it and
// encodes again to the same bytes; each proof carries its passage's identifier.
#include "project_sources/records.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace records = project_sources::records;

constexpr std::string_view project = "p-1";

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> parts_of(std::string_view bytes) {
  std::vector<std::string> parts;
  while (parts.size() < 3) {
    const std::size_t end = bytes.find('\0');
    parts.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) {
      bytes = {};
      break;
    }
    bytes.remove_prefix(end + 1);
  }
  parts.resize(3);
  parts.emplace_back(bytes);
  return parts;
}

template <class Work>
void refused_as_invalid(Work&& work) {
  try {
    work();
  } catch (const domain::AppError& error) {
    check(error.kind() == domain::ErrorKind::Validation && error.message() == records::invalid().message());
  }
}

void read_version(const std::vector<std::string>& parts) {
  const records::FrozenVersion version{"v-1", "sheet-1", 1, parts[0], parts[1], "user-1", parts[2]};
  const nlohmann::json snapshot = records::snapshot_of(version, project);
  const std::string payload = records::encode(snapshot);
  const nlohmann::json read = records::decode(payload);
  check(common::json_equal(read, snapshot));
  check(records::encode(read) == payload);
  const auto passages = records::passages_of(snapshot);
  const std::string sha(64, 'a');
  const knowledge::ProofMap proofs = records::proofs_of(snapshot, "local", project, sha);
  check(proofs.size() == passages.size());
  for (const auto& passage : passages)
    check(proofs.contains(records::passage_id("local", project, "v-1", sha, passage)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2 * records::max_version_bytes) return 0;
  const std::vector<std::string> parts = parts_of(std::string_view(reinterpret_cast<const char*>(data), size));
  refused_as_invalid([&] { read_version(parts); });
  refused_as_invalid([&] { (void)records::decode(parts[3]); });
  return 0;
}

// A file written where the user chose: the bytes go to a fresh hidden
// temporary file beside the path (created exclusively, the usual creation
// mode), are flushed and renamed over the path. A link at the path is
// replaced, never followed, and a failed write leaves what was there.
//
//   if (local_storage::replace_file(path, bytes) != local_storage::Replaced::done) refuse();
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace local_storage {

enum class Replaced { done, not_written, not_renamed };

/// Nothing is left behind on a failure.
Replaced replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace local_storage

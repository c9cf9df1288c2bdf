// A file written where the user chose, through the one writer of
// atomic_write.hpp, by default with the usual creation mode (0666 before the
// umask), and outside the pre-update write gate: a link at the path is replaced, never
// followed, and only Replaced::done means the new file is whole on the disk.
//
//   if (local_storage::replace_file(path, bytes) != local_storage::Replaced::done) refuse();
#pragma once

#include "local_storage/atomic_write.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace local_storage {

inline constexpr Replacement user_file{.mode = 0666, .over_existing = true};

Replaced replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      Replacement how = user_file);

}  // namespace local_storage

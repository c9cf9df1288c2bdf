#include "local_storage/replace_file.hpp"

#include "local_storage/posix_file.hpp"

namespace local_storage {

Replaced replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, Replacement how) {
  return replace_whole(path, [bytes](int fd) { posix::write_all(fd, bytes); }, how);
}

}  // namespace local_storage

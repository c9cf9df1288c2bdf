// The browser host's port kept in the data folder, as its decimal digits in
// one small file replaced whole.
#include "app/browser_address.hpp"

#include "app/options.hpp"
#include "local_storage/atomic_write.hpp"
#include "local_storage/stored_files.hpp"

#include <string>
#include <vector>

namespace app {
namespace {

constexpr const char* port_file = "browser-host-port";
constexpr std::uint64_t port_file_limit = 16;

}  // namespace

std::optional<std::uint16_t> remembered_port(const std::filesystem::path& data_dir) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(data_dir / port_file, error)) return std::nullopt;
  try {
    const std::vector<std::uint8_t> bytes = local_storage::raw_read(data_dir / port_file, port_file_limit);
    return parse_port(std::string(bytes.begin(), bytes.end()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void remember_port(const std::filesystem::path& data_dir, std::uint16_t port) {
  const std::string digits = std::to_string(port);
  try {
    local_storage::atomic_raw(data_dir / port_file,
                              {reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()});
  } catch (const std::exception&) {
    // The next start takes a free port.
  }
}

}  // namespace app

#include "support.hpp"

#include "local_storage/cipher/vfs.hpp"
#include "tests/file_contents.hpp"

#include <fstream>
#include <random>

namespace cipher_test {

ScratchDirectory::ScratchDirectory() {
  std::random_device random;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  path_ = fs::temp_directory_path() /
          ("cipher-" + std::string(test ? test->name() : "test") + "-" + std::to_string(random()));
  fs::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::uint8_t> read_file(const fs::path& path) { return test_files::contents(path); }

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool contains(const std::vector<std::uint8_t>& bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

void flip_byte(const fs::path& path, std::uintmax_t offset) {
  std::vector<std::uint8_t> bytes = read_file(path);
  bytes.at(offset) ^= 0x01;
  write_file(path, bytes);
}

sqlite::Connection open_with_pragma_key(const fs::path& path, const char* vfs) {
  local_storage::cipher::install();
  auto connection = sqlite::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, vfs);
  connection.execute_batch(key_pragma);
  return connection;
}

}  // namespace cipher_test

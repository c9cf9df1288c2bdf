#include "local_storage/conversion.hpp"

#include "local_storage/atomic_write.hpp"
#include "local_storage/cipher/export.hpp"
#include "local_storage/connection.hpp"
#include "local_storage/error.hpp"
#include "local_storage/posix_file.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"
#include "platform/folders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace local_storage {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t file_limit = 1'073'741'824;
constexpr std::uint64_t marker_limit = 4096;
constexpr std::uint64_t marker_plaintext_limit = 64;
constexpr std::string_view complete = "complete";
constexpr std::string_view database_name = "corvantile.sqlite";
constexpr std::string_view sqlite_header{"SQLite format 3\0", 16};

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) length = 1, value = lead;
    else if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07;
    else return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The keyed export of a plain database opened as `source`, written to the
// recovery copy `copy` (proven to open) and then renamed over `path`. The
// temporary export lives in `directory`, beside `path`, and is removed
// unless it was renamed.
void convert_database(sqlite::Connection source, const fs::path& path, const fs::path& directory,
                      const fs::path& copy, const Context& context) {
  const fs::path temporary = directory / temporary_name();
  try {
    cipher::export_db(source, temporary, context.key());
    { const sqlite::Connection closed = std::move(source); }
    atomic_raw(copy, raw_read(temporary, file_limit));
    context.open_db(copy.string());
    posix::sync(posix::open_file(temporary, O_RDONLY).get());
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw fail();
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  posix::sync_directory(directory);
}

void convert_main_database(const fs::path& directory, const fs::path& recovery, const Context& context) {
  const fs::path path = directory / database_name;
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return;
  if (fs::is_symlink(status)) throw fail();
  Bytes head(sqlite_header.size());
  {
    const posix::UniqueFd file = posix::open_file(path, O_RDONLY);
    std::size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = ::read(file.get(), head.data() + got, head.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw fail();
      got += static_cast<std::size_t>(n);
    }
  }
  if (!starts_with(head, sqlite_header)) {
    context.open_db(path.string());
    return;
  }
  std::optional<sqlite::Connection> plain;
  try {
    plain.emplace(raw_connection(path.string()));
    plain->execute_batch("PRAGMA busy_timeout = 5000;");
    plain->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
    if (plain->query_optional_text("PRAGMA integrity_check") != "ok") throw fail();
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
  convert_database(std::move(*plain), path, normalized(directory), recovery / recovery_database_name, context);
}

// The entries of `directory`, listed before any of them is changed: the
// conversion's own temporary files must not join the walk.
std::vector<fs::directory_entry> entries(const fs::path& directory) {
  std::vector<fs::directory_entry> listed;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) listed.push_back(*it);
  if (error) throw fail();
  return listed;
}

// ".tmp" and six letters or digits, as atomic writes and exports name their temporary files.
bool temporary_file_name(std::string_view name) {
  return name.size() == 10 && name.starts_with(".tmp") &&
         std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool left_plain(const std::string& name) {
  return name.ends_with(".lock") || name == database_name;
}

void create_parents(const fs::path& path) {
  std::error_code error;
  platform::make_folders(path.parent_path(), error);
  if (error) throw fail();
}

void convert_file(const fs::path& root, const fs::path& path, const fs::path& recovery, const Context& context) {
  const std::string name = path.filename().string();
  if (!valid_utf8(name)) throw fail();
  if (left_plain(name)) return;
  if (name == "corvantile.sqlite-wal" || name == "corvantile.sqlite-shm") {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size != 0) throw fail();
    return;
  }
  const Bytes bytes = raw_read(path, file_limit);
  if (starts_with(bytes, sealed::magic)) {
    try {
      context.decode(bytes, file_limit);
      return;
    } catch (const domain::AppError&) {
      // A replacement cut short leaves a temporary file holding the head of
      // a sealed file; it is an ordinary file, sealed below like the others.
      if (!temporary_file_name(name)) throw;
    }
  }
  const fs::path copy = recovery / path.lexically_relative(root);
  if (path.extension() == ".sqlite") {
    if (!starts_with(bytes, sqlite_header)) {
      context.open_db(path.string());
      return;
    }
    std::optional<sqlite::Connection> plain;
    try {
      plain.emplace(raw_connection(path.string()));
    } catch (const sqlite::Error&) {
      throw fail();
    }
    create_parents(copy);
    convert_database(std::move(*plain), path, path.parent_path(), copy, context);
    return;
  }
  const Bytes sealed_bytes = context.encode(bytes);
  if (context.decode(sealed_bytes, file_limit) != bytes) throw fail();
  create_parents(copy);
  atomic_raw(copy, sealed_bytes);
  if (context.decode(raw_read(copy, file_limit), file_limit) != bytes) throw fail();
  atomic_raw(path, sealed_bytes);
}

}  // namespace

namespace migrate_steps {

void visit(const fs::path& root, const fs::path& directory, const fs::path& recovery, const Context& context) {
  // Databases first, then a fresh listing for the rest: converting a
  // database removes its journal or write-ahead log.
  for (const bool databases : {true, false}) {
    for (const auto& entry : entries(directory)) {
      std::error_code error;
      const auto status = entry.symlink_status(error);
      if (error) throw fail();
      if (fs::is_symlink(status)) throw fail();
      const bool database = fs::is_regular_file(status) && entry.path().extension() == ".sqlite";
      if (database != databases) continue;
      if (fs::is_directory(status)) {
        if (entry.path() != recovery) visit(root, entry.path(), recovery, context);
        continue;
      }
      convert_file(root, entry.path(), recovery, context);
    }
  }
}

}  // namespace migrate_steps

void migrate(const fs::path& directory, SharedContext context) {
  const fs::path marker = directory / marker_name;
  std::error_code error;
  if (fs::exists(fs::symlink_status(marker, error))) {
    const Bytes plaintext = context->decode(raw_read(marker, marker_limit), marker_plaintext_limit);
    if (!starts_with(plaintext, complete) || plaintext.size() != complete.size()) throw fail();
    register_directory(directory, std::move(context));
    return;
  }
  const fs::path recovery = directory / recovery_directory_name;
  platform::make_folders(recovery, error);
  if (error) throw fail();
  convert_main_database(directory, recovery, *context);
  migrate_steps::visit(directory, directory, recovery, *context);
  atomic_raw(marker, context->encode(Bytes(complete.begin(), complete.end())));
  register_directory(directory, std::move(context));
}

}  // namespace local_storage

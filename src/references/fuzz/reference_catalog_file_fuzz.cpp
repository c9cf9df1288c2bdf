// Fuzzes the local catalogue file's decoder and entry rules on any bytes, and
// the path rule on the bytes as a path. A catalogue either decodes or is
// refused with a Validation; an entry's rules refuse only with a Validation;
// a path the rule accepts never climbs out of the folder it is joined to.
#include "references/catalog_file.hpp"

#include "domain/app_error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace {

template <class Check>
bool refused_or(Check&& check) {
  try {
    check();
    return false;
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
    return true;
  }
}

void path_stays_inside(std::string_view path) {
  if (!references::relative_pdf_path(path)) return;
  const std::filesystem::path joined = (std::filesystem::path("/lot") / path).lexically_normal();
  const std::string text = joined.string();
  if (!text.starts_with("/lot/") || text.size() <= 5) __builtin_trap();
  for (const std::filesystem::path& part : std::filesystem::path(path))
    if (part == ".." || part == ".") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  path_stays_inside(bytes);
  references::Catalog catalog;
  if (refused_or([&] { catalog = references::decode_catalog(bytes); })) return 0;
  if (refused_or([&] { references::check_catalog(catalog); })) return 0;
  for (const references::Entry& entry : catalog.entries) {
    if (!refused_or([&] { references::check_entry(entry); }) && !references::relative_pdf_path(entry.path))
      __builtin_trap();
    path_stays_inside(entry.path);
  }
  return 0;
}

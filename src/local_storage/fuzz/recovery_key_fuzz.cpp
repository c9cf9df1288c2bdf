// Fuzzes the reading of a recovery-key file (.cvkey) as the restore reads it
// from a file the user chose: at most 8,192 bytes, refused with the
// sealed-storage error or read into a package whose own text reads back the
// same.
#include "domain/app_error.hpp"
#include "local_storage/recovery.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > local_storage::package_limit) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  local_storage::RecoveryKey key;
  try {
    key = local_storage::RecoveryKey::parse(text);
  } catch (const domain::AppError&) {
    return 0;
  }
  const local_storage::RecoveryKey again = local_storage::RecoveryKey::parse(key.to_json());
  if (again.format != key.format || again.binding != key.binding || again.salt != key.salt ||
      again.sealed != key.sealed)
    std::abort();
  return 0;
}

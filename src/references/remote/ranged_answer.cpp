/*
 * Decides whether an answer extends a partial file or replaces it, and accepts a partial answer
 * only when it covers exactly the bytes still wanted.
 */
#include "references/remote/ranged_answer.hpp"

#include "domain/app_error.hpp"

#include <string>

namespace references::remote::transfer {

bool resume(long status, std::optional<std::string_view> content_range, std::uint64_t offset, std::uint64_t size) {
  if (status == 200) return false;
  if (status == 206) {
    // With offset 100 and size 500 the header must read "bytes 100-499/500".
    const std::string expected = "bytes " + std::to_string(offset) + "-" + std::to_string(size - 1) + "/" +
                                 std::to_string(size);
    // For size 0, size - 1 wraps round to a huge number, so that case is refused outright.
    if (size == 0 || content_range != std::optional<std::string_view>(expected))
      throw domain::AppError::validation("Content-Range incohérent.");
    return true;
  }
  throw domain::AppError::validation("Téléchargement refusé : HTTP " + std::to_string(status) + ".");
}

}  // namespace references::remote::transfer

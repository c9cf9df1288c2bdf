#include "references/pdf_acceptance.hpp"

#include "account/rights.hpp"
#include "domain/app_error.hpp"
#include "local_storage/stored_files.hpp"
#include "reference_protocol/pdf.hpp"
#include "references/object_store.hpp"

#include <future>

namespace references::catalog {

std::uint32_t validate_pdf(std::span<const std::uint8_t> bytes) {
  const auto pages =
      reference_protocol::pdf::validate_pdf({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (!pages) throw domain::AppError::validation(std::string(pages.error().message));
  return *pages;
}

std::uint32_t CheckedPdf::accepted_pages() const {
  if (refusal) std::rethrow_exception(refusal);
  return pages;
}

CheckedPdf check_pdf(std::span<const std::uint8_t> bytes) {
  // Run on a thread of its own, or at get() when no thread can be made.
  std::future<std::string> digest =
      std::async(std::launch::async | std::launch::deferred, [bytes] { return checksum(bytes); });
  CheckedPdf checked;
  try {
    checked.pages = validate_pdf(bytes);
  } catch (const domain::AppError&) {
    checked.refusal = std::current_exception();
  }
  checked.digest = digest.get();
  return checked;
}

// The user's own file: the storage layer's refusal would speak of the
// profile's sealed storage, so it becomes the file error.
std::vector<std::uint8_t> read_chosen_pdf(const std::filesystem::path& path) {
  try {
    return local_storage::read(path, max_object_bytes);
  } catch (const domain::AppError&) {
    throw io_error();
  }
}

nlohmann::json inspect_pdf(const domain::User& user, const std::filesystem::path& path) {
  account::require_editor_permission("references.edit");
  if (user.role != domain::Role::admin)
    throw domain::AppError::forbidden("Gestion documentaire réservée aux administrateurs.");
  const std::vector<std::uint8_t> bytes = read_chosen_pdf(path);
  nlohmann::json answer;  // "pages" sorts before "size"
  answer["pages"] = validate_pdf(bytes);
  answer["size"] = bytes.size();
  return answer;
}

}  // namespace references::catalog

// The one acceptance check of every PDF entering the library, and the
// inspection of a PDF the administrator has just chosen:
//
//   const std::uint32_t pages = references::catalog::validate_pdf(bytes);
//   const nlohmann::json answer = references::catalog::inspect_pdf(user, path);  // {pages, size}
#pragma once

#include "domain/user.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace references::catalog {

/// The page count (1 to 10,000), or Validation with the acceptance check's
/// own refusal text. Stores nothing.
std::uint32_t validate_pdf(std::span<const std::uint8_t> bytes);

/// The page count and the checksum of the same bytes, the checksum computed
/// on a second thread while validate_pdf runs on this one (whose memory
/// budget it keeps); validate_pdf's refusal is held until asked for.
struct CheckedPdf {
  std::string digest;
  std::uint32_t pages = 0;
  std::exception_ptr refusal;
  /// The page count, or validate_pdf's refusal thrown.
  std::uint32_t accepted_pages() const;
};
CheckedPdf check_pdf(std::span<const std::uint8_t> bytes);

/// The whole file the user chose, a regular file (no symbolic link) of at
/// most 100 MiB; any failure is the file error "Impossible de lire ou
/// conserver le fichier local. Vérifiez son accès.".
std::vector<std::uint8_t> read_chosen_pdf(const std::filesystem::path& path);

/// The central permission "references.edit" (its refusal unchanged), the
/// local role admin (Forbidden "Gestion documentaire réservée aux
/// administrateurs."), read_chosen_pdf, validate_pdf; {pages, size} in that
/// order. Writes nothing.
nlohmann::json inspect_pdf(const domain::User& user, const std::filesystem::path& path);

}  // namespace references::catalog

#include "updates/service.hpp"

#include "platform/folders.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace updates {

namespace {

constexpr std::uintmax_t journal_limit = 262'144;

}  // namespace

std::expected<std::shared_ptr<Updates>, std::string> init(const std::filesystem::path& data_dir) {
  const std::filesystem::path dir = data_dir / "updates";
  std::error_code error;
  platform::make_folders(dir, error);
  if (error) return std::unexpected("Dossier de mise à jour inaccessible");

  const std::filesystem::path journal = dir / "state.json";
  const auto status = std::filesystem::status(journal, error);
  if (status.type() != std::filesystem::file_type::not_found) {
    const std::uintmax_t size = error ? 0 : std::filesystem::file_size(journal, error);
    if (error || status.type() != std::filesystem::file_type::regular || size > journal_limit)
      return std::unexpected("Journal de mise à jour invalide");
    std::string text(size, '\0');
    std::ifstream file(journal, std::ios::binary);
    if (!file.read(text.data(), static_cast<std::streamsize>(size)) ||
        !nlohmann::json::parse(text, nullptr, false).is_object())
      return std::unexpected("Journal de mise à jour invalide");
  }

  return std::make_shared<Updates>(Updates{dir, false, std::nullopt});
}

std::shared_ptr<Updates> unavailable() {
  return std::make_shared<Updates>(Updates{
      {},
      true,
      "Mises à jour indisponibles : journal local inaccessible ou invalide. Vos données restent accessibles ; aucun "
      "journal n’a été remplacé.",
  });
}

}  // namespace updates

#include "updates/journal.hpp"

#include "database/stamps.hpp"
#include "platform/folders.hpp"

#include "common/hash.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace updates {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t journal_limit = 262'144;
constexpr std::string_view unreadable = "Journal de mise à jour invalide";
constexpr std::string_view not_writable = "Journal de mise à jour inaccessible";
constexpr std::string_view not_saved = "Journal de mise à jour non enregistré";

// ".tmp" and six random letters and digits.
std::string temporary_name() {
  constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 6> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) throw fail(std::string(not_writable));
  std::string name = ".tmp";
  for (const unsigned char byte : random) name += alphabet[byte % alphabet.size()];
  return name;
}

bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

const common::Record<Preferences>& Preferences::record() {
  static const common::Record<Preferences> record{"Preferences", {
      common::required("automaticCheck", &Preferences::automatic_check),
      common::required("automaticDownload", &Preferences::automatic_download),
      common::required("installWhenIdle", &Preferences::install_when_idle),
      common::required("intervalMinutes", &Preferences::interval_minutes),
  }, common::UnknownFields::ignored};
  return record;
}

bool allowed_interval(std::uint64_t minutes) { return minutes == 60 || minutes == 1440 || minutes == 10080; }

const common::Record<Journal>& Journal::record() {
  static const common::Record<Journal> record{"Journal", {
      common::required("schemaVersion", &Journal::schema_version),
      common::required("installationId", &Journal::installation_id),
      common::required("runningVersion", &Journal::running_version),
      common::optional("previousVersion", &Journal::previous_version),
      common::optional("targetVersion", &Journal::target_version),
      common::required("phase", &Journal::phase),
      common::required("notes", &Journal::notes),
      common::required("downloaded", &Journal::downloaded),
      common::optional("total", &Journal::total),
      common::optional("lastCheck", &Journal::last_check),
      common::optional("message", &Journal::message),
      common::optional("backup", &Journal::backup),
      common::required("preferences", &Journal::preferences),
      common::required("notified", &Journal::notified),
      common::optional("deferredUntil", &Journal::deferred_until),
      common::required("seen", &Journal::seen),
      common::required("startupValidated", &Journal::startup_validated),
  }, common::UnknownFields::ignored};
  return record;
}

const std::string_view built_in_notes =
    "Corvantile Studio 1.0.3\n"
    "\n"
    "- iPhone et iPad : la connexion s’ouvre dans la feuille de connexion du système ; elle ne peut plus rester "
    "affichée après la connexion.\n"
    "- iPhone et iPad : une app réinstallée ne retrouve plus la session de l’installation précédente.\n"
    "- Mobile : la réouverture de la session demande toujours Face ID, l’empreinte ou le code de l’appareil.\n"
    "- Mobile : un appareil révoqué par l’administrateur efface ses données à sa prochaine connexion.\n"
    "- Administration : chaque appareil indique son type (iPhone, iPad, modèle Android, nom du poste).\n"
    "- Catalogue du matériel : l’envoi des symboles aux téléphones va toujours au bout, avec le total affiché.\n";

void RunningVersion::set(std::string version) {
  std::call_once(once_, [&] {
    version_ = std::move(version);
    set_.store(true, std::memory_order_release);
  });
}

std::string_view RunningVersion::get() const {
  return set_.load(std::memory_order_acquire) ? std::string_view(version_) : std::string_view("1.0.3");
}

Journal fresh_journal() {
  Journal journal;
  journal.installation_id = common::Uuid::v4().to_string();
  journal.running_version = std::string(APP_VERSION.get());
  journal.notes = std::string(built_in_notes);
  return journal;
}

domain::AppError fail(std::string message) { return domain::AppError::validation(std::move(message)); }

std::string journal_error_message(const domain::AppError& error) {
  if (error.kind() == domain::ErrorKind::Validation) return error.message();
  return error.what();
}

Journal decode_journal(std::string_view text) {
  Journal journal;
  try {
    journal = common::from_text<Journal>(text);
  } catch (const std::exception&) {
    throw fail("Journal de mise à jour invalide ; aucune donnée effacée");
  }
  if (journal.schema_version != 1 || !common::Uuid::parse(journal.installation_id))
    throw fail("Journal de mise à jour incompatible");
  return journal;
}

Journal read_journal(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(file, error);
  if (error || status.type() != fs::file_type::regular) throw fail(std::string(unreadable));
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size > journal_limit) throw fail(std::string(unreadable));
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) throw fail("Journal inaccessible");
  std::string text(journal_limit + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(descriptor, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(descriptor);
      throw fail("Journal inaccessible");
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(descriptor);
  if (length > journal_limit) throw fail(std::string(unreadable));  // grew since it was measured
  text.resize(length);
  return decode_journal(text);
}

void atomic(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) throw fail(std::string(unreadable));
  std::error_code error;
  platform::make_folders_below(folder.parent_path(), folder, error);
  if (error) throw fail(std::string(not_writable));
  const fs::path temporary = folder / temporary_name();
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) throw fail(std::string(not_writable));
  const bool written = write_all(descriptor, bytes) && ::fsync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw fail(std::string(not_saved));
  }
}

std::string profile_digest(const fs::path& folder) {
  return common::sha256_hex(common::to_utf8_lossy(folder.string()));
}

std::string now_rfc3339() { return database::rfc3339_utc_now(); }

}  // namespace updates

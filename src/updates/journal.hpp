// The update journal: updates/state.json in the application data directory,
// one compact JSON object of 17 members that says where the update machinery
// stands. It is read once at start-up (read_journal), written whole and
// atomically at every change (atomic), and is the reply of every update
// command and the payload of "updates:status".
//
//   updates::Journal journal = updates::fresh_journal();
//   updates::atomic(dir / "state.json", common::to_text(journal));
#pragma once

#include "domain/app_error.hpp"

#include "common/record.hpp"

#include <cstdint>
#include <filesystem>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates {

struct Preferences {
  bool automatic_check = true;
  bool automatic_download = false;  // stored and returned only
  bool install_when_idle = false;   // stored and returned only
  std::uint64_t interval_minutes = 60;
  static const common::Record<Preferences>& record();
  friend bool operator==(const Preferences& a, const Preferences& b) { return common::record_equal(a, b); }
};

/// Whether `minutes` is one of the check intervals offered: 60, 1440, 10080.
bool allowed_interval(std::uint64_t minutes);

struct Journal {
  std::uint32_t schema_version = 1;
  std::string installation_id;
  std::string running_version;
  std::optional<std::string> previous_version;
  std::optional<std::string> target_version;
  std::string phase = "idle";  // open: a value outside the known phases is kept as it is
  std::string notes;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> last_check;  // RFC 3339, UTC
  std::optional<std::string> message;
  std::optional<std::string> backup;
  Preferences preferences;
  std::vector<std::string> notified;  // oldest first, at most 100
  std::optional<std::int64_t> deferred_until;  // Unix seconds
  std::map<std::string, std::string> seen;    // profile folder digest -> acknowledged version
  bool startup_validated = true;
  static const common::Record<Journal>& record();
  friend bool operator==(const Journal& a, const Journal& b) { return common::record_equal(a, b); }
};

/// The release notes of the running version, compiled in.
extern const std::string_view built_in_notes;

/// The running version: set once by init from the package information;
/// "1.0.3" until then.
class RunningVersion {
 public:
  void set(std::string version);
  std::string_view get() const;

 private:
  std::once_flag once_;
  std::string version_;
  std::atomic<bool> set_{false};
};
inline RunningVersion APP_VERSION;

/// The journal of a first start, with a new installation identifier.
Journal fresh_journal();

/// Validation `message`, unchanged.
domain::AppError fail(std::string message);

/// For the journal's `message`: a Validation error's own text, else the
/// generic text of its kind.
std::string journal_error_message(const domain::AppError& error);

/// Reads the journal file at start-up: a regular file (not a link) of at
/// most 262,144 bytes holding a decodable journal of schema 1 with a UUID
/// installation identifier. Throws the Validation refusal; reads only.
Journal read_journal(const std::filesystem::path& file);

/// Decodes journal text (no size check); throws the refusals of read_journal.
Journal decode_journal(std::string_view text);

/// Replaces `path` whole with `bytes`: a private temporary file in the same
/// folder, flushed, then renamed over it. Throws the Validation refusal.
void atomic(const std::filesystem::path& path, std::string_view bytes);

/// The profile folder digest: SHA-256 of the path text, 64 lower-case hex digits.
std::string profile_digest(const std::filesystem::path& folder);

/// The current UTC time as RFC 3339 with "+00:00".
std::string now_rfc3339();

}  // namespace updates

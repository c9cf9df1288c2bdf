// The update check: the operation permit, the start step, the server's
// answer, the acceptance tests, the journal, then one notification per version.
#include "updates/operations.hpp"

#include "updates/release.hpp"
#include "updates/version.hpp"

#include "platform/notifications.hpp"

#include <chrono>

namespace updates {

namespace {

constexpr std::size_t signature_limit = 8192;
constexpr std::size_t notes_limit = 16384;
// How many announced versions the journal remembers before the oldest is dropped.
constexpr std::size_t notified_limit = 100;

std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The size is informative, so a missing, fractional, textual or negative value gives none instead
// of refusing the release.
std::optional<std::uint64_t> announced_size(const nlohmann::json& raw) {
  const auto size = raw.find("size");
  if (size == raw.end() || !size->is_number_integer()) return std::nullopt;
  if (size->is_number_unsigned()) return size->get<std::uint64_t>();
  const auto value = size->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

Journal offer(Updates& service, const Journal& started) {
  const std::string running(APP_VERSION.get());
  std::optional<Release> release;
  try {
    release = ask_server({service.settings, started.installation_id, std::chrono::seconds(30), running});
  } catch (const ConfigurationRefused&) {
    throw fail("Configuration updater invalide");
  } catch (const CheckFailure&) {
    throw fail(
        "Impossible de consulter le catalogue des mises à jour. Le service peut être indisponible ou ne pas encore "
        "être opérationnel. Vous pouvez continuer à utiliser Corvantile et réessayer plus tard.");
  }
  // No release means the running version is current, so a target and a message left by an earlier
  // check are cleared.
  if (!release) {
    return service.save([](Journal& journal) {
      journal.phase = "up_to_date";
      journal.last_check = now_rfc3339();
      journal.target_version.reset();
      journal.message.reset();
    });
  }
  // These tests come before the save, so a refused release does not become the journal's target.
  // The limits are inclusive: a signature of exactly 8192 bytes passes.
  if (!allowed_url(release->url, service.settings.server_host) ||
      !acceptable_version(running, release->version, false) || release->signature.size() > signature_limit ||
      (release->notes && release->notes->size() > notes_limit))
    throw fail("Version, cible ou origine du paquet refusée");

  // The offer is saved before the notification, so it stays available whatever happens to the
  // latter. The returned journal supplies the notified list and the deferral tested next.
  const Journal offered = service.save([&](Journal& journal) {
    journal.target_version = release->version;
    journal.notes = release->notes.value_or("");
    journal.phase = "available";
    journal.last_check = now_rfc3339();
    journal.downloaded = 0;
    journal.total = announced_size(release->raw);
  });
  if (std::ranges::find(offered.notified, release->version) != offered.notified.end()) return offered;
  // A deferral silences the notification but not the offer. The version is not recorded as
  // notified, so a check after the deadline can still announce it.
  if (offered.deferred_until && *offered.deferred_until > now_seconds()) return offered;
  try {
    platform::notifications::show("Corvantile Studio", "La version " + release->version +
                                                           " est disponible. Ouvrez Mises à jour pour continuer.");
  } catch (const platform::notifications::Failure&) {
    // A failed notification does not fail the check, and the version stays unrecorded so that a
    // later check tries again.
    return offered;
  }
  return service.save([&](Journal& journal) {
    if (journal.notified.size() >= notified_limit) journal.notified.erase(journal.notified.begin());
    journal.notified.push_back(release->version);
  });
}

}  // namespace

Journal check(Updates& service) {
  // Held until the function returns, so the whole check runs under one permit.
  const Permit permit(service, "Une opération de mise à jour est déjà en cours");
  // Pending work is reported as it stands; going on would overwrite its phase with "checking".
  if (service.has_pending()) return service.status();
  const Journal started = service.save([](Journal& journal) {
    journal.phase = "checking";
    journal.message.reset();
  });
  // The offer runs inside recording_failure, after the "checking" phase was saved, and uses the
  // installation id from that saved journal.
  return recording_failure(service, [&] { return offer(service, started); });
}

}  // namespace updates

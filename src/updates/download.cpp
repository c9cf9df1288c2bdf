// The package download: the check asked again, the transfer held in memory
// within its limit, the minisign verification, then the package pending.
#include "updates/operations.hpp"

#include "updates/minisign.hpp"
#include "updates/release.hpp"
#include "updates/version.hpp"

#include <charconv>
#include <chrono>
#include <limits>

namespace updates {

namespace {

constexpr std::uint64_t package_limit = 536'870'912;
constexpr std::string_view transfer_refusal =
    "Téléchargement ou signature/version invalide. Aucune installation effectuée.";

struct OverLimit {};

// A plain unsigned decimal, one leading "+" allowed.
std::optional<std::uint64_t> content_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Release offered_again(Updates& service, const Journal& started) {
  const std::string running(APP_VERSION.get());
  std::optional<Release> release;
  try {
    release = ask_server({service.settings, started.installation_id, std::chrono::seconds(300), running});
  } catch (const ConfigurationRefused&) {
    throw fail("Configuration updater invalide");
  } catch (const CheckFailure&) {
    throw fail("Vérification de la release impossible");
  }
  if (!release) throw fail("Cette release n’est plus proposée. Vérifiez les mises à jour.");
  if (started.target_version != release->version || !allowed_url(release->url, service.settings.server_host) ||
      !acceptable_version(running, release->version, false))
    throw fail("La release a changé. Vérifiez les mises à jour avant de télécharger.");
  return *release;
}

std::string transfer(Updates& service, const Release& release, const std::string& installation_id) {
  const net::HttpClient client = update_client(service.settings, std::chrono::seconds(300));
  std::string bytes;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  net::HttpRequest request{.method = "GET", .url = release.url, .answer_limit = package_limit};
  try {
    request.headers = update_headers(installation_id, "application/octet-stream");
  } catch (const ConfigurationRefused&) {
    throw fail("Configuration updater invalide");
  }
  long status = 0;
  request.on_head = [&](const net::HttpAnswer& head) {
    status = head.status;
    if (status < 200 || status > 299) throw fail(std::string(transfer_refusal));
    if (const auto length = head.header("Content-Length")) announced = content_length(*length);
    if (announced && *announced > package_limit) throw OverLimit{};
  };
  request.on_chunk = [&](std::string_view chunk) {
    received = chunk.size() > std::numeric_limits<std::uint64_t>::max() - received
                   ? std::numeric_limits<std::uint64_t>::max()
                   : received + chunk.size();
    service.note([&](Journal& journal) {
      journal.downloaded = received;
      journal.total = announced;
    });
    if (received > package_limit) throw OverLimit{};
    bytes.append(chunk);
  };
  try {
    const net::HttpAnswer answer = client.send(request);
    if (answer.status < 200 || answer.status > 299) throw fail(std::string(transfer_refusal));
  } catch (const OverLimit&) {
    throw fail("Paquet dépassant la limite autorisée");
  } catch (const net::HttpFailure& failure) {
    if (failure.stage().declared_over || failure.stage().over) throw fail("Paquet dépassant la limite autorisée");
    throw fail(std::string(transfer_refusal));
  }
  service.note([](Journal& journal) { journal.phase = "verifying"; });
  if (!minisign::verify(service.settings.public_key, release.signature, bytes, release.version))
    throw fail(std::string(transfer_refusal));
  return bytes;
}

Journal fetch(Updates& service, const Journal& started) {
  Release release = offered_again(service, started);
  service.save([](Journal& journal) {
    journal.phase = "downloading";
    journal.downloaded = 0;
  });
  std::string bytes = transfer(service, release, started.installation_id);
  if (bytes.size() > package_limit) throw fail("Paquet trop volumineux");
  service.put_pending({std::move(release), std::move(bytes)});
  return service.save([](Journal& journal) {
    journal.phase = "ready";
    journal.message = "Signature et version vérifiées. Installation après sauvegarde et confirmation.";
  });
}

}  // namespace

Journal download(Updates& service) {
  const Permit permit(service, "Une opération est déjà en cours");
  const Journal started = service.save([](Journal& journal) {
    journal.phase = "checking";
    journal.message.reset();
  });
  return recording_failure(service, [&] { return fetch(service, started); });
}

}  // namespace updates

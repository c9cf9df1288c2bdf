/*
 * Asks the configured endpoints in order for a release and decides whether it is newer than the
 * running version. ask_server fills each template, sends the request through an https-only client,
 * has read_descriptor interpret the JSON and compares versions. Transport errors, statuses outside
 * 200 to 299 and unusable descriptors lead to the next endpoint, while a malformed URL, malformed
 * JSON or a missing platform ends the check. allowed_url judges a package address by its parsed
 * parts.
 */
#include "updates/release.hpp"

#include "updates/version.hpp"

#include "net/curl_url.hpp"
#include "domain/log.hpp"

#include "common/date.hpp"
#include "common/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace updates {

namespace {

// A descriptor holds notes of at most 16 KiB and a signature of 8 KiB; an
// answer beyond this is no descriptor of ours.
constexpr std::size_t descriptor_limit = 1u << 20;
constexpr std::string_view user_agent = "corvantile-updater/1.0";


// Escapes what would be altered or refused inside a URL: "1.2.0+5" becomes "1.2.0%2B5", since a
// bare plus in a query is often read as a space.
std::string encoded_version(std::string_view version) {
  std::string text;
  for (const char c : version) {
    // A plain char may be signed; the cast keeps bytes from 0x80 up positive for the range test
    // and the two hex digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte == '+' || byte >= 0x80)
      text += fmt::format("%{:02X}", byte);
    else
      text += c;
  }
  return text;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes behind the inserted value, so a value that contains the placeholder is not
  // expanded again and the loop ends.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  // libcurl allocates the returned string, so it is copied and then released with curl_free. A
  // part the URL lacks gives none.
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

std::string fill_template(std::string_view endpoint, std::string_view running_version) {
  const std::string version = encoded_version(running_version);
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"current_version", version}, {"target", update_target}, {"arch", update_arch}, {"bundle_type", update_bundle_type}}};
  std::string url(endpoint);
  // Templates may spell the braces percent-encoded or plain; this pass handles the encoded form,
  // the next one the plain form.
  for (const auto& [name, value] : values) replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  // Doubled braces are escapes in a format string, so the name "arch" yields "{{arch}}".
  for (const auto& [name, value] : values) replace_all(url, fmt::format("{{{{{}}}}}", name), value);
  return url;
}


net::HttpClient update_client(const Settings& settings, std::chrono::seconds whole) {
  net::HttpClient::Limits limits;
  limits.https_only = true;
  // Both limits get the same value, so a slow connection can use up the time of the whole
  // exchange.
  limits.connect = whole;
  limits.whole = whole;
  limits.authority = settings.authority;
  limits.connect_to = settings.connect_to;
  return net::HttpClient(limits);
}

std::vector<std::pair<std::string, std::string>> update_headers(const std::string& installation_id,
                                                                std::string accept) {
  // Only visible ASCII passes, which keeps spaces and line breaks out of the header. all_of is
  // true for an empty text, hence the separate test for it.
  const bool plain = std::ranges::all_of(installation_id, [](char c) { return c >= 0x21 && c <= 0x7e; });
  if (installation_id.empty() || !plain) throw ConfigurationRefused("invalid installation header value");
  return {{"X-Corvantile-Installation", installation_id},
          {"Accept", std::move(accept)},
          {"User-Agent", std::string(user_agent)}};
}

std::optional<Release> ask_server(const CheckRequest& request) {
  const auto running = Version::parse(request.running_version);
  if (!running) throw CheckFailure("the running version is not a semantic version");
  const net::HttpClient client = update_client(request.settings, request.whole);
  const auto headers = update_headers(request.installation_id, "application/json");
  std::optional<std::string> last_error;
  for (const std::string& endpoint : request.settings.endpoints) {
    const std::string url = fill_template(endpoint, request.running_version);
    const net::Url parsed(curl_url());
    // Parsed only to test the URL before sending. A failure here ends the check instead of moving
    // to the next endpoint.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
      throw CheckFailure("the filled endpoint is not a valid URL");
    net::HttpAnswer answer;
    try {
      answer = client.send({.method = "GET", .url = url, .headers = headers, .answer_limit = descriptor_limit});
    } catch (const net::HttpFailure& failure) {
      domain::logger(log_target)->error("failed to check for updates: {}", failure.what());
      // Kept for the final throw, where a later failure replaces an earlier one. A bad status is
      // only logged, so if nothing else failed the message is "release not found".
      last_error = failure.what();
      continue;
    }
    // 204 is a full answer: the remaining endpoints are not asked.
    if (answer.status == 204) return std::nullopt;
    if (answer.status < 200 || answer.status > 299) {
      domain::logger(log_target)->error("update endpoint did not respond with a successful status code");
      continue;
    }
    nlohmann::json document;
    try {
      document = common::parse_json(answer.body);
    } catch (const std::exception& error) {
      throw CheckFailure(fmt::format("the answer is not JSON: {}", error.what()));
    }
    Release release;
    try {
      release = read_descriptor(document, request.running_version);
    } catch (const CheckFailure& failure) {
      // The decision rests on the message text. Rewording "no platform" where it is thrown would
      // turn this final failure into a try of the next endpoint.
      if (std::string_view(failure.what()).starts_with("no platform")) throw;
      domain::logger(log_target)->error("failed to deserialize update response: {}", failure.what());
      last_error = failure.what();
      continue;
    }
    // Build metadata counts here: 1.2.0+2 is offered to a running 1.2.0+1. An equal or older
    // release also ends the loop without asking further endpoints.
    if (!Version::parse(release.version)->newer_than(*running)) return std::nullopt;
    return release;
  }
  throw CheckFailure(last_error.value_or("release not found"));
}

bool allowed_url(std::string_view url, std::string_view host) {
  // Tested on the raw text, so even an empty query or fragment, a bare "?" or "#", is refused.
  if (url.find_first_of("?#") != std::string_view::npos) return false;
  const net::Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return false;
  const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  auto found_host = url_part(parsed.get(), CURLUPART_HOST);
  // The flag makes libcurl report 443 for an https URL that names no port, so a missing port and
  // ":443" both pass while ":8443" fails.
  const auto port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  // libcurl resolves dot segments while parsing: "/artifacts/../x" arrives here as "/x" and fails
  // the prefix test below.
  const auto path = url_part(parsed.get(), CURLUPART_PATH);
  if (!scheme || *scheme != "https" || !found_host || !port || *port != "443" || !path) return false;
  // Host names ignore case, so both sides are lowered. The unsigned char parameter matters because
  // tolower is undefined for negative values.
  std::ranges::transform(*found_host, found_host->begin(), [](unsigned char c) { return std::tolower(c); });
  std::string expected(host);
  std::ranges::transform(expected, expected.begin(), [](unsigned char c) { return std::tolower(c); });
  if (*found_host != expected) return false;
  const auto user = url_part(parsed.get(), CURLUPART_USER);
  if ((user && !user->empty()) || url_part(parsed.get(), CURLUPART_PASSWORD)) return false;
  return path->size() >= 11 && path->starts_with("/artifacts/");
}

}  // namespace updates

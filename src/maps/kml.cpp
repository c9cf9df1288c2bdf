/*
 * Turns a source text into the text of one KML document. load_kml gives a web link to load_link,
 * which takes the map's identifier from it and downloads the export hop by hop, and gives other
 * texts to load_file. Both paths end in kml_text, which unpacks an archive or accepts plain UTF-8.
 * The size bound is applied at each stage, because a declared or measured size can differ from
 * what is then read. Failures of the client, the file system and the archive reader leave as
 * validation refusals.
 */
#include "maps/kml.hpp"

#include "net/curl_url.hpp"
#include "net/http.hpp"
#include "domain/app_error.hpp"
#include "ite/zip_package.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

namespace maps {
namespace {

using domain::AppError;

constexpr std::string_view too_large = "Carte trop volumineuse (20 Mo au plus).";
constexpr std::string_view not_utf8 = "KML illisible (UTF-8 attendu).";
constexpr std::string_view bad_archive = "Fichier KMZ illisible.";
constexpr std::string_view offline = "Carte injoignable : une connexion internet est nécessaire.";
constexpr std::string_view not_shared =
    "Carte inaccessible : vérifiez qu’elle est partagée (« Tous les utilisateurs disposant du lien »).";
constexpr std::string_view label_prefix = "Google My Maps · ";
constexpr std::size_t most_requests = 5;  // the first and at most four redirects
constexpr std::chrono::seconds download_time{30};

AppError refusal(std::string_view message) { return AppError::validation(std::string(message)); }

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters stay whole and the locale plays
// no part.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return lower;
}

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Answers -1 for a character that is no digit; form_decoded tests for it before it combines two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One side of a form-encoded pair: "+" is a space, "%XX" a byte; a "%" not
// followed by two hexadecimal digits stays as it is.
std::string form_decoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && at + 2 < text.size() && hex_value(text[at + 1]) >= 0 && hex_value(text[at + 2]) >= 0) {
      // "%2D" gives 2 * 16 + 13 = 45, the byte "-".
      decoded += static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]));
      // Skips the two digits; the loop's own step passes the "%".
      at += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

// The decoded value of the query's first pair named `wanted`.
std::optional<std::string> first_value(std::string_view query, std::string_view wanted) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // Names are compared decoded, so "m%69d=x" also counts as "mid".
    if (form_decoded(pair.substr(0, equals)) != wanted) continue;
    // A name without "=" is found with an empty value: "mid&mid=abc" answers an empty text, and
    // the second pair is not looked at.
    return equals == std::string_view::npos ? std::string() : form_decoded(pair.substr(equals + 1));
  }
  return std::nullopt;
}

// The parts of an absolute URL, or of `reference` read against `base`.
struct UrlParts {
  std::string scheme, host, path, query, whole;
};

// libcurl allocates the text it answers, so it is copied and given back with curl_free. A part the
// URL does not have answers nothing, like any other failure.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::optional<UrlParts> parsed(std::string_view reference, std::string_view base = {}) {
  const net::Url url(curl_url());
  if (!url) throw std::bad_alloc();
  if (!base.empty() && curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  const std::optional<std::string> scheme = part(url.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = part(url.get(), CURLUPART_HOST);
  const std::optional<std::string> whole = part(url.get(), CURLUPART_URL);
  if (!scheme || !host || !whole) return std::nullopt;
  parts.scheme = *scheme;
  // Host names ignore case, but the callers compare them byte for byte.
  parts.host = ascii_lower(*host);
  parts.path = part(url.get(), CURLUPART_PATH).value_or("/");
  parts.query = part(url.get(), CURLUPART_QUERY).value_or("");
  parts.whole = *whole;
  return parts;
}

// True for a strict subdomain only: "a.maps.test" is under "maps.test", while "maps.test" itself
// and "xmaps.test" are not, the latter because no dot stands before the domain.
bool under(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// Whether an export redirect may be followed to `target`, the number of
// addresses requested so far aside.
bool redirect_allowed(const UrlParts& target, const maps::Endpoints& endpoints) {
  return target.scheme == "https" && (target.host == endpoints.domain || under(target.host, endpoints.domain) ||
                                      under(target.host, endpoints.user_content_domain));
}

// Other 3xx statuses, such as 304, name no new address to follow; download refuses them as
// not_shared.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one request of the export answered.
struct Hop {
  long status = 0;
  std::optional<std::string> location;  // of a redirect, as sent
  std::string body;
};

// The client refuses a declared length over the bound before the body, and
// cuts a body off as it passes the bound.
Hop request_once(const std::string& url, const maps::Endpoints& endpoints, std::chrono::milliseconds remaining) {
  // Connecting and the whole exchange both get what is left of the download's time, so no single
  // hop can outlast the deadline.
  net::HttpClient::Limits limits{.https_only = true, .connect = remaining, .whole = remaining};
  limits.authority = endpoints.authority;
  limits.connect_to = endpoints.connect_to;
  const net::HttpClient client(limits);
  net::HttpRequest request{.method = "GET", .url = url};
  request.answer_limit = kml_bound;
  try {
    net::HttpAnswer answer = client.send(request);
    Hop hop{.status = answer.status, .location = {}, .body = std::move(answer.body)};
    if (const auto location = answer.header("Location")) hop.location = std::string(*location);
    return hop;
  } catch (const net::HttpFailure& failure) {
    if (failure.stage().over || failure.stage().declared_over) throw refusal(too_large);
    throw refusal(failure.stage().answered ? "Carte injoignable." : offline);
  }
}

std::string download(const std::string& id, const maps::Endpoints& endpoints) {
  // One deadline covers all the hops, so a slow first answer leaves less time for the redirects.
  // The steady clock keeps it unaffected by changes to the system's time.
  const auto deadline = std::chrono::steady_clock::now() + download_time;
  // The identifier needs no escaping here: my_maps_id lets through only letters, digits, "-" and
  // "_".
  std::string url = "https://" + endpoints.web_host + "/maps/d/kml?mid=" + id + "&forcekml=1";
  for (std::size_t requested = 1;; ++requested) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as none.
    if (remaining.count() <= 0) throw refusal(offline);
    Hop hop = request_once(url, endpoints, remaining);
    if (hop.status >= 200 && hop.status <= 299) return std::move(hop.body);
    // `requested` is 1 at the first answer, so a redirect in the fifth answer is refused and at
    // most four are followed.
    if (!is_redirect(hop.status) || !hop.location || requested >= most_requests) throw refusal(not_shared);
    // Resolved against the address just requested, not the first one, as a relative Location
    // requires.
    const std::optional<UrlParts> target = parsed(*hop.location, url);
    // Checked before the next request is made, so a redirect cannot send the client to a host
    // outside the endpoints' domains or down to plain http.
    if (!target || !redirect_allowed(*target, endpoints)) throw refusal(not_shared);
    url = target->whole;
  }
}

LoadedKml load_link(std::string_view link, const maps::Endpoints& endpoints) {
  const std::optional<std::string> id = my_maps_id(link, endpoints);
  if (!id)
    throw refusal("Lien non reconnu : collez le lien d’une carte Google My Maps (" + endpoints.domain +
                  "/maps/d/…?mid=…).");
  std::string text = kml_text(download(*id, endpoints));
  // A successful status alone does not prove that a map came back, since a web page can be
  // answered with one too.
  if (text.find("<kml") == std::string::npos) throw refusal(not_shared);
  return {.kml = std::move(text), .source = std::string(label_prefix) + *id};
}

LoadedKml load_file(std::string_view path_text) {
  const std::filesystem::path path{std::string(path_text)};
  const std::string extension = path.extension().string();
  // extension() keeps the dot, so ".KMZ" becomes "kmz". A name with no extension, one ending in a
  // lone dot, and a file called just ".kml" all give an empty kind and are refused.
  const std::string kind = extension.size() > 1 ? ascii_lower(std::string_view(extension).substr(1)) : "";
  if ((kind != "kml" && kind != "kmz") || !common::is_utf8(extension))
    throw refusal("Choisissez un fichier .kml ou .kmz.");
  std::error_code error;
  // status() follows symbolic links, so a link to a plain file is accepted.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) throw refusal("Fichier introuvable.");
  // Anything but a plain file (a folder, a pipe) is not opened at all.
  if (!std::filesystem::is_regular_file(status)) throw refusal("Fichier illisible.");
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw refusal("Fichier introuvable.");
  if (size > kml_bound) throw refusal(too_large);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw refusal("Fichier illisible.");
  // Read to its end but never past the bound: a file that grew since it was
  // measured is refused by kml_text.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  std::array<char, 65'536> buffer;
  // A file of exactly 20,971,520 bytes fills the buffer 320 times; "<=" then allows one more read,
  // which tells the end of the file from bytes added since it was measured.
  while (bytes.size() <= kml_bound) {
    in.read(buffer.data(), buffer.size());
    // The last, partly filled read sets the stream's fail state but still counts its bytes, so the
    // count decides when to stop.
    if (in.gcount() <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Only bad() tells a read error here, because reaching the end sets the fail state as well.
  if (in.bad()) throw refusal("Fichier illisible.");
  std::string text = kml_text(bytes);
  const std::string name = path.filename().string();
  return {.kml = std::move(text), .source = common::is_utf8(name) ? name : "carte.kml"};
}

}  // namespace

LoadedKml load_kml(std::string_view source, const maps::Endpoints& endpoints) {
  const std::string_view trimmed = common::trim_unicode_whitespace(source);
  // A plain http link also goes to load_link, where my_maps_id refuses it, so the user reads about
  // the link and not about a missing file.
  if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) return load_link(trimmed, endpoints);
  return load_file(trimmed);
}

std::optional<std::string> my_maps_id(std::string_view link, const maps::Endpoints& endpoints) {
  const std::optional<UrlParts> url = parsed(common::trim_unicode_whitespace(link));
  // Stricter than the rule for redirects: another subdomain of the domain is refused here.
  if (!url || url->scheme != "https" || (url->host != endpoints.domain && url->host != endpoints.web_host) ||
      !url->path.starts_with("/maps/d/"))
    return std::nullopt;
  std::optional<std::string> id = first_value(url->query, "mid");
  // Applied to the decoded value, so an escaped "/" or "&" cannot reach the address that download
  // builds.
  if (!id || id->empty() || id->size() > 100 || !std::ranges::all_of(*id, id_character)) return std::nullopt;
  return id;
}

std::string kml_text(std::string_view bytes) {
  if (bytes.size() > kml_bound) throw refusal(too_large);
  // These two bytes alone decide: a text that begins with "PK" is read as an archive and refused
  // if it is not one.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K') return kml_from_kmz(bytes);
  if (!common::is_utf8(bytes)) throw refusal(not_utf8);
  return std::string(bytes);
}

std::string kml_from_kmz(std::string_view archive) {
  std::vector<ite::zip::Located> entries;
  try {
    entries = ite::zip::directory(archive);
  } catch (const ite::zip::Error&) {
    throw refusal(bad_archive);
  }
  // Points into `entries`, which must stay unchanged until the entry is unpacked.
  const ite::zip::Located* chosen = nullptr;
  for (const ite::zip::Located& entry : entries) {
    try {
      // Only whether this throws matters: an unreadable "doc.kml" must not win over another entry
      // that can be read.
      ite::zip::open(archive, entry);
    } catch (const ite::zip::Error&) {
      continue;  // an entry that cannot be opened is passed over
    }
    if (!ascii_lower(entry.name).ends_with(".kml")) continue;
    // Given "layers/a.kml", "b.KML" and "doc.kml" in that order, the choice moves to each in turn.
    // Only the exact name "doc.kml" has priority; "sub/doc.kml" and "DOC.KML" compete by length.
    // The strict "<" keeps the earlier entry on a tie.
    if (chosen == nullptr || (entry.name == "doc.kml" && chosen->name != "doc.kml") ||
        (chosen->name != "doc.kml" && entry.name.size() < chosen->name.size()))
      chosen = &entry;
  }
  if (chosen == nullptr) throw refusal("Aucun calque KML dans ce fichier KMZ.");
  std::string text;
  try {
    // The bound is on the unpacked text, since a small archive can expand to many times its size.
    text = ite::zip::unpack(archive, *chosen, kml_bound);
  } catch (const ite::zip::TooLarge&) {
    throw refusal("KML trop volumineux.");
  } catch (const ite::zip::Error&) {
    throw refusal(not_utf8);
  }
  if (!common::is_utf8(text)) throw refusal(not_utf8);
  return text;
}

// The record is built on the first call, and later calls answer the same object.
const common::Record<LoadedKml>& LoadedKml::record() {
  static const common::Record<LoadedKml> record{"commands::project_map::LoadedKml", {
      common::required("kml", &LoadedKml::kml),
      common::required("source", &LoadedKml::source),
  }};
  return record;
}

}  // namespace maps

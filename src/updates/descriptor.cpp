// The release descriptor the update server answers, read into a Release:
// the version, notes, publication date and the package entry of this
// platform. Apart from the client so that the fuzz target reads it alone.
#include "updates/release.hpp"

#include "updates/version.hpp"

#include "net/curl_url.hpp"

#include "common/date.hpp"

#include <fmt/format.h>

#include <array>

namespace updates {

namespace {

const std::string* descriptor_text(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  if (!found->is_string()) throw CheckFailure(fmt::format("invalid type for `{}`", name));
  return found->get_ptr<const std::string*>();
}

struct DescriptorEntry {
  std::string url;
  std::string signature;
};

DescriptorEntry descriptor_entry(const nlohmann::json& object, const char* where) {
  const std::string* url = descriptor_text(object, "url");
  const std::string* signature = descriptor_text(object, "signature");
  if (url == nullptr) throw CheckFailure(fmt::format("missing field `url` in {}", where));
  if (signature == nullptr) throw CheckFailure(fmt::format("missing field `signature` in {}", where));
  const net::Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url->c_str(), 0) != CURLUE_OK)
    throw CheckFailure(fmt::format("invalid url in {}", where));
  return {*url, *signature};
}

}  // namespace

Release read_descriptor(const nlohmann::json& descriptor, std::string_view running_version) {
  if (!descriptor.is_object()) throw CheckFailure("the descriptor is not an object");
  const std::string* version = descriptor_text(descriptor, "version");
  if (version == nullptr) version = descriptor_text(descriptor, "name");
  if (version == nullptr) throw CheckFailure("missing field `version`");
  const std::string_view normalised = without_v(*version);
  if (!Version::parse(normalised)) throw CheckFailure("invalid version");

  Release release;
  release.version = std::string(normalised);
  release.running_version = std::string(running_version);
  if (const std::string* notes = descriptor_text(descriptor, "notes")) release.notes = *notes;
  if (const std::string* published = descriptor_text(descriptor, "pub_date")) {
    if (!common::parse_rfc3339(*published)) throw CheckFailure("invalid `pub_date`");
    release.published = *published;
  }

  const std::array<std::string, 2> keys{fmt::format("{}-{}-{}", update_target, update_arch, update_bundle_type),
                                        fmt::format("{}-{}", update_target, update_arch)};
  std::optional<DescriptorEntry> chosen;
  if (const auto platforms = descriptor.find("platforms"); platforms != descriptor.end()) {
    if (!platforms->is_object()) throw CheckFailure("invalid type for `platforms`");
    for (const auto& [key, entry] : platforms->items()) {
      if (!entry.is_object()) throw CheckFailure(fmt::format("invalid platform `{}`", key));
      descriptor_entry(entry, key.c_str());
    }
    for (const std::string& key : keys)
      if (const auto found = platforms->find(key); found != platforms->end()) {
        chosen = descriptor_entry(*found, key.c_str());
        break;
      }
  } else {
    chosen = descriptor_entry(descriptor, "the descriptor");
  }
  if (!chosen) throw CheckFailure(fmt::format("no platform of the descriptor matches {}", keys.back()));
  release.url = std::move(chosen->url);
  release.signature = std::move(chosen->signature);
  release.raw = descriptor;
  return release;
}

}  // namespace updates

/*
 * Compares a link with two fixed prefixes on the web origin before the system's opener receives
 * it, and turns the opener's failure into a validation message.
 */
#include "maps/links.hpp"

#include "domain/app_error.hpp"
#include "platform/opener.hpp"

#include "common/text.hpp"

#include <string>

namespace maps {

bool link_allowed(std::string_view url, const Endpoints& endpoints) {
  if (url.size() > most_link_bytes || common::contains_unicode_whitespace(url)) return false;
  const auto follows_origin = [&](std::string_view path) {
    return url.starts_with(endpoints.web_origin) && url.substr(endpoints.web_origin.size()).starts_with(path);
  };
  return follows_origin("/maps/search/?api=1&query=") || follows_origin("/maps/dir/?api=1&destination=");
}

void open_link(std::string_view url, const Endpoints& endpoints) {
  if (!link_allowed(url, endpoints)) throw domain::AppError::validation("Lien Google Maps invalide.");
  try {
    platform::opener::open(std::string(url));
  } catch (const platform::opener::Failure&) {
    throw domain::AppError::validation("Ouverture de Google Maps impossible.");
  }
}

}  // namespace maps

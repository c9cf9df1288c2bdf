/*
 * Holds one process-wide replacement for the built-in endpoints behind a mutex; callers receive a
 * copy, so an install leaves the endpoints a running command already took unchanged.
 */
#include "maps/endpoints.hpp"

#include "maps/settings.hpp"

#include <mutex>

namespace maps {
namespace {

std::mutex installed_mutex;
std::optional<Endpoints> installed;

}  // namespace

Endpoints Endpoints::built_in() {
  return {.web_origin = std::string(settings::web_origin),
          .domain = std::string(settings::domain),
          .web_host = std::string(settings::web_host),
          .user_content_domain = std::string(settings::user_content_domain),
          .authority = {},
          .connect_to = {}};
}

Endpoints endpoints() {
  const std::lock_guard lock(installed_mutex);
  // Copied under the lock, since another thread may be replacing the strings.
  return installed ? *installed : Endpoints::built_in();
}

void install_endpoints(std::optional<Endpoints> replacement) {
  const std::lock_guard lock(installed_mutex);
  installed = std::move(replacement);
}

}  // namespace maps

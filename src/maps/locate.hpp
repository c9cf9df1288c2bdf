// The workstation's position for the page: the location service started, then
// polled every 250 ms until a fix is precise enough or 80 polls have passed,
// stopped, and the fix answered as {lat, lng, accuracy}.
//
//   co_return co_await maps::locate::workstation(app);  // maps_locate
//
// The service's steps run on the host's main thread (maps/main_thread.hpp);
// the task sleeps between polls without holding a thread. Nothing is stored.
#pragma once

#include "platform/location.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>

namespace shell {
class App;
}

namespace maps::locate {

inline constexpr int poll_limit = 80;
inline constexpr std::chrono::milliseconds poll_interval{250};
inline constexpr double precise_metres = 50;
inline constexpr double coarse_metres = 1000;
/// From this poll index on, a coarse fix is accepted too.
inline constexpr int coarse_from_poll = 24;

inline constexpr const char* disabled =
    "Le service de localisation est désactivé : activez-le dans Paramètres › Confidentialité › Localisation.";
inline constexpr const char* refused =
    "Localisation refusée : autorisez Corvantile Studio dans Paramètres › Confidentialité › Localisation.";
inline constexpr const char* not_found =
    "Position introuvable pour le moment : réessayez, ou collez un lien Google Maps.";

/// The location service as the polling loop sees it, each step awaited.
class Steps {
 public:
  virtual ~Steps() = default;
  virtual asio::awaitable<bool> start() = 0;
  virtual asio::awaitable<platform::location::Poll> poll() = 0;
  virtual asio::awaitable<void> stop() = 0;
};

/// The loop over `steps`, waiting `interval` before each poll.
asio::awaitable<nlohmann::json> run(Steps& steps, std::chrono::milliseconds interval);

/// The loop over platform::location on the main thread of `app`'s host.
asio::awaitable<nlohmann::json> workstation(shell::App& app);

}  // namespace maps::locate

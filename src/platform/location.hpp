// The workstation's position from the GeoClue2 service on the system D-Bus.
// The one location client lives in a slot of the thread that starts it, the
// host's main thread: start, poll and stop run there only, one at a time.
//
//   if (!platform::location::start()) ...;            // service absent or off
//   platform::location::Poll poll = platform::location::poll();
//   platform::location::stop();
//
// Every value read from the bus is type-checked: a position is three finite
// doubles and a time stamp; anything else is no position yet.
#pragma once

#include <string_view>
#include <variant>

namespace platform::location {

/// The desktop id GeoClue2 knows the application by.
inline constexpr std::string_view desktop_id = "com.corvantile.studio";
/// A fix older than this counts as none.
inline constexpr double oldest_fix_seconds = 120.0;

struct NoClient {};  // the slot is empty
struct Denied {};    // the service refused this application
struct Waiting {};   // no position yet, or none usable
struct Fix {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double accuracy = 0;   // metres
};
using Poll = std::variant<NoClient, Denied, Waiting, Fix>;

/// Connects to the service, takes a client with the desktop id and exact
/// accuracy (the client in the slot is reused) and starts it. False, with the
/// slot left empty, when the service is absent or its location is turned off.
bool start();

/// The client's state: no client, denied, waiting or a fix at most two minutes old.
Poll poll();

/// Stops the client and empties the slot; nothing with an empty slot.
void stop();

}  // namespace platform::location

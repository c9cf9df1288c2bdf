// The discharge bench's serial link: the ports that can be the bench, one
// live reading at a time on a reader thread of its own, the frames it cuts
// from the bytes ("battery-live:frame"), its end ("battery-live:closed"), a
// raw capture and a readable journal of every byte in the `decharges`
// folder, and the front end's autosaved recordings there.
//
// Served by commands/banc_serie.cpp. The commands take no store and check no
// session: the bench keeps reading while the workstation is locked. The
// close and exit rules ask `active`.
//
// CORVANTILE_BENCH_PORTS, a colon-separated list of paths, replaces the
// system's ports by these paths taken as USB ports (a pseudo-terminal can
// then play the bench).
#pragma once

#include "domain/app_error.hpp"

#include "common/record.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class App;
}

namespace decharges_batterie::banc_serie {

enum class PortKind { usb, pci, bluetooth, unknown };

/// A serial port as the system reports it.
struct SystemPort {
  std::string name;
  PortKind kind = PortKind::unknown;
  std::string manufacturer;
  std::string product;
};

/// Whether `port` can be the bench.
bool banc_possible(const SystemPort& port);

/// A port that can be the bench, as the page lists it.
struct PortInfo {
  std::string name;
  std::string label;  // "manufacturer · product" of a USB port, the known ones
  bool usb = false;
  static const common::Record<PortInfo>& record();
  friend bool operator==(const PortInfo& a, const PortInfo& b) { return common::record_equal(a, b); }
};

/// The answer of a start.
struct LiveStarted {
  std::string port;
  std::string capture;  // the raw capture's path
  bool awake = false;   // the workstation is kept awake
  static const common::Record<LiveStarted>& record();
};

/// The kept ports: USB first, then by name.
std::vector<PortInfo> port_list(const std::vector<SystemPort>& ports);

/// The system's serial ports, read from sysfs (or the override above).
std::vector<SystemPort> system_ports();

/// The kept ports of the system's (battery_ports).
std::vector<PortInfo> offered_ports();

/// Opens `port`, one of the offered ports, at 2400 baud 8N1 and reads it on
/// a thread of its own until it is ended, emitting its frames and its end;
/// the capture and its journal go to the `decharges` folder. Validation
/// while another reading runs, or when the port cannot be the bench.
LiveStarted start_live(shell::App& app, const std::string& port);

inline constexpr std::size_t max_autosave_bytes = 8'388'608;

/// Writes a recording's text form, line ends made CR LF, as `name`'s stem
/// with ".txt" in the `decharges` folder, replacing the last save; answers
/// its path. invalid_autosave() for a name that keeps no character or a
/// text over max_autosave_bytes; Validation for a failed write (the last
/// save then stays).
std::string autosave(shell::App& app, std::string_view name, std::string_view content);
domain::AppError invalid_autosave();

/// Takes every whole frame out of `pending` (bytes between 0x01 and the next
/// 0x02, masked to 7 bits) and drops what cannot start one; an unfinished
/// frame over 1024 bytes is dropped.
std::vector<std::string> extract_frames(std::string& pending);

/// The journal's rendering of bytes: printable ASCII but "<" as itself,
/// every other byte as "<HH>".
std::string lisible(std::span<const unsigned char> bytes);

/// The autosave's file stem: ASCII letters, digits, "-" and "_" of `name`,
/// at most 80; none when nothing is kept.
std::optional<std::string> autosave_stem(std::string_view name);

/// Line ends made CR LF, a CR LF already there kept single.
std::string crlf(std::string_view text);

/// True while a reading is held whose reader thread still runs.
bool active();

/// Ends the held reading, if any, and answers its capture's path; the
/// capture is kept.
std::optional<std::string> end_live_session();

namespace testing {
/// Makes `active` answer `running` without a port (for the exit rules' tests).
void pretend_running(bool running);
}  // namespace testing

}  // namespace decharges_batterie::banc_serie

// The bench link: the system's ports, the one live reading with its reader
// thread, its captures and its end, and the autosave of recordings.
#include "decharges_batterie/banc_serie.hpp"

#include "common/text.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "local_storage/replace_file.hpp"
#include "platform/folders.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <ranges>
#include <span>
#include <thread>
#include <variant>

namespace decharges_batterie::banc_serie {
namespace {

using domain::AppError;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::size_t read_size = 256;
constexpr int read_timeout_ms = 250;
constexpr auto silence_limit = std::chrono::seconds(20);
constexpr auto reopen_pause = std::chrono::seconds(1);
constexpr auto awake_wait = std::chrono::seconds(2);

// ---- the system's ports --------------------------------------------------

std::string read_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return std::string(common::trim_unicode_whitespace(line));
}

SystemPort sysfs_port(const fs::path& entry) {
  SystemPort port;
  const std::string name = entry.filename().string();
  port.name = "/dev/" + name;
  if (name.starts_with("rfcomm")) {
    port.kind = PortKind::bluetooth;
    return port;
  }
  std::error_code error;
  const fs::path device = fs::canonical(entry / "device", error);
  if (error) return port;
  // The USB device is the nearest parent that carries a vendor id.
  for (fs::path at = device; at.has_relative_path() && at != at.root_path(); at = at.parent_path()) {
    if (fs::exists(at / "idVendor", error)) {
      port.kind = PortKind::usb;
      port.manufacturer = read_line(at / "manufacturer");
      port.product = read_line(at / "product");
      return port;
    }
  }
  const fs::path subsystem = fs::canonical(device / "subsystem", error);
  if (!error && subsystem.filename() == "pci") port.kind = PortKind::pci;
  return port;
}

// ---- opening -------------------------------------------------------------

struct OpenFailure {
  int code;
  std::string text;
};

class Port {
 public:
  explicit Port(int fd) : fd_(fd) {}
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The system's error in French: the host need not run in a French locale.
std::string system_error_text(int code) {
  switch (code) {
    case EIO: return "erreur d’entrée-sortie";
    case ENOENT: return "port introuvable";
    case ENXIO:
    case ENODEV: return "périphérique absent";
    case EACCES:
    case EPERM: return "accès refusé";
    case EBUSY: return "port occupé";
    case EINVAL: return "réglage refusé par l’adaptateur";
    case ENOMEM:
    case ENOSPC: return "ressources du poste épuisées";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case ETIMEDOUT: return "délai dépassé";
    default: return fmt::format("erreur système n° {}", code);
  }
}

// Whether `name` is one of the ports battery_ports offers the page. A list
// that cannot be read offers none.
bool offered(const std::string& name) noexcept {
  try {
    const std::vector<PortInfo> ports = offered_ports();
    return std::ranges::find(ports, name, &PortInfo::name) != ports.end();
  } catch (...) {
    return false;
  }
}

// Opens `name` as the bench's port, or says why not. Only a character
// device battery_ports offers is opened (the open of some other devices
// acts by itself), and kept only when it is a terminal.
std::variant<std::unique_ptr<Port>, OpenFailure> open_port(const std::string& name) {
  const auto failure = [](int code) { return OpenFailure{code, system_error_text(code)}; };
  const OpenFailure not_a_port{ENOTTY, "ce n’est pas un port série"};
  struct stat status{};
  if (::stat(name.c_str(), &status) != 0) return failure(errno);
  if (!S_ISCHR(status.st_mode) || !offered(name)) return not_a_port;
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  auto port = std::make_unique<Port>(fd);
  if (::isatty(fd) == 0) return not_a_port;
  // Exclusive: other openers are refused, and another holder of the lock is
  // "busy".
  if (::ioctl(fd, TIOCEXCL) != 0) return failure(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return failure(errno == EWOULDBLOCK ? EBUSY : errno);
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return failure(errno);
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, B2400) != 0 || ::cfsetospeed(&settings, B2400) != 0 ||
      ::tcsetattr(fd, TCSANOW, &settings) != 0)
    return failure(errno);
  // DTR, then RTS, inactive; a port without these lines is no fault.
  for (int line : {TIOCM_DTR, TIOCM_RTS}) ::ioctl(fd, TIOCMBIC, &line);
  return port;
}

std::string open_refusal(const std::string& name, const OpenFailure& failure) {
  const std::string lower = common::to_lower_full(failure.text);
  if (failure.code == EACCES || failure.code == EPERM || lower.contains("permission"))
    return fmt::format(
        "Le poste refuse l’accès au port {} : ce n’est pas le port du banc. Branchez l’adaptateur USB-RS232 et "
        "choisissez le port marqué (USB).",
        name);
  if (failure.code == EBUSY || lower.contains("busy"))
    return fmt::format("Le port {} est déjà utilisé par un autre logiciel : fermez-le, puis réessayez.", name);
  return fmt::format("Impossible d’ouvrir le port {} : {}. Vérifiez le câble et l’adaptateur USB-RS232.", name,
                     failure.text);
}

// ---- keep-awake ----------------------------------------------------------

// logind's sleep and idle inhibitor, held while the descriptor stays open.
class KeepAwake {
 public:
  KeepAwake() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return;
    }
    GUnixFDList* descriptors = nullptr;
    GVariant* answer = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Corvantile Studio", "Décharge batterie en cours", "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 1500, nullptr, &descriptors, nullptr, &error);
    if (answer != nullptr && descriptors != nullptr) {
      gint32 index = -1;
      g_variant_get(answer, "(h)", &index);
      fd_ = g_unix_fd_list_get(descriptors, index, nullptr);
    }
    if (answer != nullptr) g_variant_unref(answer);
    if (descriptors != nullptr) g_object_unref(descriptors);
    g_clear_error(&error);
    g_object_unref(bus);
  }
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;
  ~KeepAwake() { release(); }
  bool held() const { return fd_ >= 0; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// ---- files ---------------------------------------------------------------

fs::path data_dir(shell::App& app) {
  const shell::AppPaths* paths = app.states().find<shell::AppPaths>();
  if (paths == nullptr || paths->data_dir.empty()) throw AppError::validation("Dossier de l’application introuvable.");
  fs::path folder = paths->data_dir / "decharges";
  std::error_code error;
  platform::make_folders_below(paths->data_dir, folder, error);
  if (error) throw AppError::validation("Dossier des décharges inaccessible.");
  return folder;
}

// A file of the program's own, created or emptied.
int create_file(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// False when not all was written.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string journal_time() {
  const auto now = std::chrono::system_clock::now();
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return fmt::format("{:%H:%M:%S}.{:03}", local, milliseconds);
}

std::int64_t unix_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- the reader ----------------------------------------------------------

struct Reading {
  shell::App& app;
  std::string port;
  int capture;
  int journal;  // -1 without one
  std::shared_ptr<std::atomic<bool>> stop;
};

enum class End { stopped, silent, broken };

struct Outcome {
  End end;
  std::string message;  // for a broken link
};

Outcome pump(Reading& reading, const Port& port) {
  std::string pending;
  auto last_byte = std::chrono::steady_clock::now();
  if (*reading.stop) return {End::stopped, {}};
  unsigned char buffer[read_size];
  for (;;) {
    pollfd wait{port.fd(), POLLIN, 0};
    const int ready = ::poll(&wait, 1, read_timeout_ms);
    if (ready < 0 && errno != EINTR) {
      return {End::broken, system_error_text(errno)};
    }
    if (ready > 0) {
      const ssize_t n = ::read(port.fd(), buffer, sizeof buffer);
      const int code = errno;
      if (n < 0 && code != EAGAIN && code != EWOULDBLOCK && code != EINTR) return {End::broken, system_error_text(code)};
      // A hung-up line answers no byte at once, read after read.
      if (n == 0 && (wait.revents & (POLLHUP | POLLERR)) != 0) return {End::broken, system_error_text(EIO)};
      if (n > 0) {
        last_byte = std::chrono::steady_clock::now();
        const auto bytes = std::span<const unsigned char>(buffer, static_cast<std::size_t>(n));
        pending.append(reinterpret_cast<const char*>(buffer), bytes.size());
        const std::vector<std::string> frames = extract_frames(pending);
        write_all(reading.capture, std::string_view(reinterpret_cast<const char*>(buffer), bytes.size()));  // a failure is ignored
        if (reading.journal >= 0) write_all(reading.journal, journal_time() + " " + lisible(bytes) + "\r\n");
        for (const std::string& frame : frames)
          reading.app.emit("battery-live:frame", json{{"frame", frame}, {"at", unix_milliseconds()}}.dump());
      }
    }
    if (std::chrono::steady_clock::now() - last_byte >= silence_limit) return {End::silent, {}};
    if (*reading.stop) return {End::stopped, {}};
  }
}

json read_bench(Reading reading, std::unique_ptr<Port> port, std::promise<bool> awake) {
  KeepAwake keep_awake;
  awake.set_value(keep_awake.held());
  Outcome outcome{End::stopped, {}};
  while (port) {
    outcome = pump(reading, *port);
    if (outcome.end != End::silent) break;
    if (reading.journal >= 0) write_all(reading.journal, journal_time() + " -- aucun octet depuis 20 s : port rouvert\r\n");
    domain::logger()->warn("Banc muet sur {} : port rouvert", reading.port);
    port.reset();
    while (!*reading.stop && !port) {
      std::this_thread::sleep_for(reopen_pause);
      if (*reading.stop) break;
      auto reopened = open_port(reading.port);
      if (auto* opened = std::get_if<std::unique_ptr<Port>>(&reopened)) port = std::move(*opened);
    }
    outcome = {End::stopped, {}};
  }
  keep_awake.release();
  json error = nullptr;
  if (outcome.end == End::broken) {
    const std::string message =
        fmt::format("Liaison avec le banc interrompue ({}) : câble ou adaptateur débranché ?", outcome.message);
    domain::logger()->warn("Lecture du banc arrêtée : {}", message);
    error = message;
  }
  port.reset();
  ::close(reading.capture);
  if (reading.journal >= 0) ::close(reading.journal);
  return error;
}

// ---- the one live reading ------------------------------------------------

struct Live {
  std::string port;
  std::string capture;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> running;
  std::thread reader;
};

struct Slot {
  std::mutex mutex;
  std::optional<Live> live;
};

Slot& live_slot() {
  static Slot slot;
  return slot;
}

// Ends a reading taken out of the slot; its outcome is not asked.
void finish(Live& live) {
  *live.stop = true;
  if (live.reader.joinable()) live.reader.join();
}

std::optional<Live> take_live() {
  Slot& slot = live_slot();
  std::lock_guard lock(slot.mutex);
  std::optional<Live> live = std::move(slot.live);
  slot.live.reset();
  return live;
}

}  // namespace

bool banc_possible(const SystemPort& port) {
  if (port.kind == PortKind::bluetooth) return false;
  const std::string_view name = port.name;
  if (name.contains("Bluetooth") || name.ends_with("debug-console") || name.starts_with("/dev/tty.")) return false;
  if (port.kind == PortKind::usb) return true;
  return name.contains("usbserial") || name.contains("usbmodem");
}

const common::Record<PortInfo>& PortInfo::record() {
  static const common::Record<PortInfo> record{"PortInfo", {
      common::required("name", &PortInfo::name),
      common::required("label", &PortInfo::label),
      common::required("usb", &PortInfo::usb),
  }};
  return record;
}

const common::Record<LiveStarted>& LiveStarted::record() {
  static const common::Record<LiveStarted> record{"LiveStarted", {
      common::required("port", &LiveStarted::port),
      common::required("capture", &LiveStarted::capture),
      common::required("awake", &LiveStarted::awake),
  }};
  return record;
}

std::vector<PortInfo> port_list(const std::vector<SystemPort>& ports) {
  std::vector<const SystemPort*> kept;
  for (const SystemPort& port : ports)
    if (banc_possible(port)) kept.push_back(&port);
  std::ranges::stable_sort(kept, {}, [](const SystemPort* port) {
    return std::pair<bool, std::string_view>(port->kind != PortKind::usb, port->name);
  });
  std::vector<PortInfo> list;
  for (const SystemPort* port : kept) {
    std::string label;
    if (port->kind == PortKind::usb) {
      label = port->manufacturer;
      if (!label.empty() && !port->product.empty()) label += " · ";
      label += port->product;
    }
    list.push_back({port->name, std::move(label), port->kind == PortKind::usb});
  }
  return list;
}

std::vector<SystemPort> system_ports() {
  std::vector<SystemPort> ports;
  if (const char* given = std::getenv("CORVANTILE_BENCH_PORTS"); given != nullptr) {
    for (const auto part : std::string_view(given) | std::views::split(':'))
      if (!part.empty()) ports.push_back({std::string(part.begin(), part.end()), PortKind::usb, {}, {}});
    return ports;
  }
  std::error_code error;
  fs::directory_iterator entries("/sys/class/tty", error);
  if (error) throw AppError::validation("Liste des ports série indisponible.");
  for (const fs::directory_entry& entry : entries) ports.push_back(sysfs_port(entry.path()));
  return ports;
}

bool active() {
  Slot& slot = live_slot();
  std::lock_guard lock(slot.mutex);
  return slot.live && *slot.live->running;
}

std::vector<PortInfo> offered_ports() { return port_list(system_ports()); }

LiveStarted start_live(shell::App& app, const std::string& port_name) {
  Slot& slot = live_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.live) {
    if (*slot.live->running)
      throw AppError::validation(
          fmt::format("Le banc est déjà lu sur {} : arrêtez d’abord cette lecture.", slot.live->port));
    finish(*slot.live);
    slot.live.reset();
  }
  auto opened = open_port(port_name);
  if (auto* failure = std::get_if<OpenFailure>(&opened)) throw AppError::validation(open_refusal(port_name, *failure));
  std::unique_ptr<Port> port = std::move(std::get<std::unique_ptr<Port>>(opened));

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const fs::path folder = data_dir(app);
  const fs::path capture = folder / fmt::format("capture_banc_{:%Y%m%d_%Hh%Mm%Ss}.bin", local);
  const int capture_fd = create_file(capture);
  if (capture_fd < 0) throw AppError::validation("Création du fichier de capture impossible.");
  const int journal_fd = create_file(fs::path(capture).replace_extension("txt"));

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto running = std::make_shared<std::atomic<bool>>(true);
  std::promise<bool> awake_report;
  std::future<bool> awake_answer = awake_report.get_future();
  Reading reading{app, port_name, capture_fd, journal_fd, stop};
  std::thread reader([&app, reading = std::move(reading), port = std::move(port), awake = std::move(awake_report),
                      running]() mutable {
    const json error = read_bench(std::move(reading), std::move(port), std::move(awake));
    // The slot is free before the page hears of the end, so it may start again at once.
    *running = false;
    app.emit("battery-live:closed", json{{"error", error}}.dump());
  });
  const bool awake =
      awake_answer.wait_for(awake_wait) == std::future_status::ready && awake_answer.get();
  const std::string capture_text = common::to_utf8_lossy(capture.string());
  slot.live = Live{port_name, capture_text, stop, running, std::move(reader)};
  return {port_name, capture_text, awake};
}

std::optional<std::string> end_live_session() {
  std::optional<Live> live = take_live();
  if (!live) return std::nullopt;
  finish(*live);
  return live->capture;
}

AppError invalid_autosave() { return AppError::validation("Sauvegarde des mesures invalide."); }

std::string autosave(shell::App& app, std::string_view name, std::string_view content) {
  const std::optional<std::string> stem = autosave_stem(name);
  if (!stem || content.size() > max_autosave_bytes) throw invalid_autosave();
  const fs::path folder = data_dir(app);
  const fs::path path = folder / (*stem + ".txt");
  // Through the one writer: a failed write keeps the last save.
  const std::string text = crlf(content);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (local_storage::replace_file(path, bytes, {.mode = 0600}) != local_storage::Replaced::done)
    throw AppError::validation("Sauvegarde des mesures impossible.");
  return common::to_utf8_lossy(path.string());
}

namespace testing {
void pretend_running(bool running) {
  Slot& slot = live_slot();
  std::lock_guard lock(slot.mutex);
  if (!running) {
    slot.live.reset();
    return;
  }
  slot.live = Live{"/dev/null", "", std::make_shared<std::atomic<bool>>(false),
                   std::make_shared<std::atomic<bool>>(true), std::thread()};
}
}  // namespace testing

}  // namespace decharges_batterie::banc_serie

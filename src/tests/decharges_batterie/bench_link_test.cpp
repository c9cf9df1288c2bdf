// The bench link: the port filter, the frames cut from the bytes, the
// journal's rendering, the autosave, and live readings through the commands
// with a pseudo-terminal pair playing the bench (the test writes on the
// master what the bench would send on the line).
#include "commands/all.hpp"
#include "decharges_batterie/banc_serie.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"
#include "shell/registry.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace bench_link_test {
namespace {

namespace bs = decharges_batterie::banc_serie;
using bs::PortKind;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A port stays in the list if its kind is usb or its name looks like a USB serial one, and the
// flag follows the kind alone: usbserial-0, of unknown kind, is kept with false. The tty. twin of
// a cu. port, the Bluetooth ports and the debug console go, even when their kind says usb.
TEST(BenchPorts, KeepsTheBenchCandidatesUsbFirstThenByName) {
  const std::vector<bs::SystemPort> ports = {
      {"/dev/tty.usbserial-1", PortKind::usb, "FTDI", "FT232R"},
      {"/dev/cu.usbserial-1", PortKind::usb, "FTDI", "FT232R"},
      {"/dev/cu.usbmodem14101", PortKind::pci, "", ""},
      {"/dev/rfcomm0", PortKind::bluetooth, "", ""},
      {"/dev/cu.Bluetooth-Incoming-Port", PortKind::usb, "", ""},
      {"/dev/cu.debug-console", PortKind::usb, "", ""},
      {"/dev/ttyS0", PortKind::unknown, "", ""},
      {"/dev/cu.b", PortKind::usb, "", "CP2102"},
      {"/dev/cu.a", PortKind::usb, "Prolific", ""},
      {"/dev/cu.usbserial-0", PortKind::unknown, "", ""},
  };
  // The three usb ports come first, then the two others, each group sorted by name. The label
  // joins maker and product with a dot when both are known, and is the one that is known
  // otherwise.
  EXPECT_EQ(bs::port_list(ports), (std::vector<bs::PortInfo>{
                                     {"/dev/cu.a", "Prolific", true},
                                     {"/dev/cu.b", "CP2102", true},
                                     {"/dev/cu.usbserial-1", "FTDI · FT232R", true},
                                     {"/dev/cu.usbmodem14101", "", false},
                                     {"/dev/cu.usbserial-0", "", false},
                                 }));
}

TEST(BenchFrames, CutsTheStreamKeepingOnlyAnUnfinishedFrame) {
  // The reads of a case share one pending buffer, so a case can split a frame anywhere between two
  // reads.
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<std::string> frames;  // all the reads' frames, in order
    std::string left;                 // pending after the last read
  };
  // A frame runs from 0x01 to the next 0x02, and neither mark is part of it. The literals are cut
  // after an escape because a hex escape takes in every hex digit that follows: "\x0145" would not
  // be 0x01 and then "45".
  const Case cases[] = {
      {"a frame across two reads", {std::string("A\x01" "0123\x02\x01" "45"), "6\x02"}, {"0123", "456"}, ""},
      {"an unfinished frame waits", {std::string("\x01" "45")}, {}, "\x01" "45"},
      {"bytes without a start go", {"xyz\x02"}, {}, ""},
      {"high bits are masked", {"\x01\xB1\xB2\x02"}, {"12"}, ""},
      {"an empty frame", {std::string("\x01\x02", 2)}, {""}, ""},
      {"a second start inside is a character", {"\x01" "a\x01" "b\x02"}, {"a\x01" "b"}, ""},
      {"over 1024 bytes without an end go, the next start counts",
       {"\x01" + std::string(1100, '7'), "\x01" "9\x02"}, {"9"}, ""},
  };
  for (const Case& c : cases) {
    std::string pending;
    std::vector<std::string> frames;
    for (const std::string& read : c.reads) {
      // What extract_frames leaves in pending must be there when the next bytes are appended. In
      // the first case "\x01" "45" stays after the first read, and "6\x02" completes it to "456".
      pending += read;
      for (std::string& frame : bs::extract_frames(pending)) frames.push_back(std::move(frame));
    }
    EXPECT_EQ(frames, c.frames) << c.what;
    EXPECT_EQ(pending, c.left) << c.what;
  }
  // Printable bytes stay as they are, but '<' is written <3C> so that it cannot be confused with
  // the start of an escaped byte. 0xFF comes out as <FF>: the high bit masked in frames is kept
  // here.
  const unsigned char bytes[] = {0x01, '0', '<', '3', 0x02, 0xFF, ' ', '~'};
  EXPECT_EQ(bs::lisible(bytes), "<01>0<3C>3<02><FF> ~");
}

TEST(BenchAutosave, NameAndLineEnds) {
  // The accented letter, the space and the slash are dropped, not replaced. A name with nothing
  // left gives no stem, and a long one is cut at 80 characters.
  EXPECT_EQ(bs::autosave_stem("décharge 12/05"), "dcharge1205");
  EXPECT_EQ(bs::autosave_stem("///"), std::nullopt);
  EXPECT_EQ(bs::autosave_stem(std::string(100, 'a') + "b"), std::string(80, 'a'));
  // A line end that is already CRLF must not gain a second CR, so only the bare newline after "a"
  // changes here.
  EXPECT_EQ(bs::crlf("a\nb\r\nc"), "a\r\nb\r\nc");
  EXPECT_EQ(bs::crlf("a\r\nb\rc\n"), "a\r\nb\rc\r\n");  // a lone CR stays
}

// Adds `path` to the ports battery_ports offers, as a plugged USB adapter.
void offer(const std::string& path) {
  // The list is colon-separated and grows with each call. The new value is built as a string of
  // its own before setenv runs, since the pointer from getenv may not outlive the change.
  const char* offered = std::getenv("CORVANTILE_BENCH_PORTS");
  ::setenv("CORVANTILE_BENCH_PORTS", (offered == nullptr ? path : std::string(offered) + ":" + path).c_str(), 1);
}

// A pseudo-terminal pair: the master is the bench's side of the line; the
// slave is offered as a port unless told otherwise.
struct Line {
  explicit Line(bool offered = true) {
    char name[256] = {};
    // openpty writes the slave's path into name. A failure throws because a gtest ASSERT returns
    // from its function, which a constructor does not allow.
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path = name;
    if (offered) offer(path);
  }
  ~Line() {
    close_master();
    if (slave >= 0) ::close(slave);
  }
  // A failed ASSERT here leaves only send, so the calling test goes on with the failure recorded.
  void send(std::string_view bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Closing the master hangs up the slave, which plays the unplugged cable. The reset to -1 keeps
  // the destructor from closing the same number again, when it may already belong to another file.
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

// Gives each test its own application, command registry and data folder, and records what the
// application emits. Events arrive while the test thread is waiting, so the list is shared under a
// mutex.
class BenchLink : public testing::Test {
 protected:
  BenchLink() : folder_(fs::temp_directory_path() / ("bench-link-" + std::to_string(::getpid()))), registry_(app_) {
    // No logind, so no keep-awake, unless a logind double is given
    // (BENCH_TEST_LOGIND=1 with its bus in DBUS_SYSTEM_BUS_ADDRESS).
    if (!with_logind()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    // The folder is named after the process, so the tests of one run share the name, and an
    // earlier process with the same id may have left files there.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder_, std::nullopt}));
    // Both callbacks append to the same list, the exit request as an event named "exit", so a test
    // can check the order of a closing and the exit that follows. They hold this, so they must be
    // cleared before the fixture goes.
    app_.route(
        [this](std::string_view event, std::string_view payload) {
          std::lock_guard lock(mutex_);
          events_.push_back({std::string(event), json::parse(payload)});
          changed_.notify_all();
        },
        [this](int code) {
          std::lock_guard lock(mutex_);
          events_.push_back({"exit", code});
          changed_.notify_all();
        });
    commands::register_all(registry_);
  }
  ~BenchLink() override {
    // The order matters: the reading is stopped first, then the routes are cleared, so nothing
    // reaches the mutex and the list, which are destroyed before app_. Stopping with no reading
    // just answers null.
    call("battery_live_stop", json::object());
    ::unsetenv("CORVANTILE_BENCH_PORTS");
    app_.route({}, {});
    fs::remove_all(folder_);
  }

  // Only the presence of the variable counts: an empty value or "0" also turns it on.
  static bool with_logind() { return std::getenv("BENCH_TEST_LOGIND") != nullptr; }

  // The answer's JSON, or "code: message" of a refusal.
  json call(const std::string& name, const json& arguments) {
    // A refusal comes back as a string, while a successful start is an object. That is why the
    // tests check is_object() and print the value, which then shows the refusal. An empty answer
    // becomes null.
    auto outcome = shell::testing::call(registry_, name, arguments.dump());
    if (!outcome) return "not answered";
    const json answer = outcome->answer.json.empty() ? json() : json::parse(outcome->answer.json);
    if (outcome->answer.form == shell::Answer::Form::Failure)
      return answer.value("code", std::string()) + ": " + answer.value("message", std::string());
    return answer;
  }

  // Waits until `count` events have come.
  std::vector<std::pair<std::string, json>> events(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The wait gives up after 5 seconds and returns whatever has come, which may be fewer or more
    // than count. Callers therefore assert the size before they index.
    changed_.wait_for(lock, 5s, [&] { return events_.size() >= count; });
    return events_;
  }

  // Lets a later phase of a test count its events from one again.
  void forget_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  static std::string contents(const fs::path& path) {
    // Binary mode, because the tests compare raw bytes and CRLF line ends exactly.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path folder_;
  // Declared before registry_, which is built from it.
  shell::App app_{1, 1};
  shell::Registry registry_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json>> events_;
};

TEST_F(BenchLink, ReadsFramesKeepsCaptureAndJournalAndStops) {
  Line line;
  const json started = call("battery_live_start", {{"port", line.path}});
  ASSERT_TRUE(started.is_object()) << started;
  EXPECT_EQ(started["port"], line.path);
  EXPECT_EQ(started["awake"], with_logind());
  EXPECT_TRUE(bs::active());
  const fs::path capture = started["capture"].get<std::string>();
  EXPECT_EQ(capture.parent_path(), folder_ / "decharges");
  EXPECT_TRUE(capture.filename().string().starts_with("capture_banc_")) << capture;
  EXPECT_EQ(capture.extension(), ".bin");
  EXPECT_EQ(fs::status(capture).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // The bench's settings, as the line sees them.
  termios settings{};
  // Terminal settings belong to the device, not to a descriptor, so the test's own slave
  // descriptor shows what the reading set through its own.
  ASSERT_EQ(::tcgetattr(line.slave, &settings), 0);
  EXPECT_EQ(::cfgetispeed(&settings), B2400);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // Software flow control must be off, or the bytes 0x11 and 0x13 would be taken as stop and go
  // signals instead of data.
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);

  // One reading at a time; the held one goes on.
  Line other;
  EXPECT_EQ(call("battery_live_start", {{"port", other.path}}),
            "Validation: Le banc est déjà lu sur " + line.path + " : arrêtez d’abord cette lecture.");

  // The leading "A" belongs to no frame, yet it must appear in the capture and the journal. The
  // trailing "45" waits for its end.
  const std::string first = std::string("A\x01" "0123\x02\x01" "45");
  line.send(first);
  auto seen = events(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "battery-live:frame");
  EXPECT_EQ(seen[0].second["frame"], "0123");
  // The time is in milliseconds since 1970: the bound falls in November 2023, and a value in
  // seconds would be a thousand times too small to pass.
  EXPECT_GT(seen[0].second["at"].get<std::int64_t>(), 1'700'000'000'000);
  // Sent only once the first frame has been seen, so this frame really spans two reads. 0xB1
  // without its high bit is 0x31, the character '1', hence "4561".
  line.send("6\xB1\x02");
  seen = events(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].second["frame"], "4561");

  const json stopped = call("battery_live_stop", json::object());
  EXPECT_EQ(stopped, capture.string());
  EXPECT_FALSE(bs::active());
  seen = events(3);
  ASSERT_EQ(seen.size(), 3u);
  // A null error marks a closing that was asked for; a lost line carries a message instead.
  EXPECT_EQ(seen[2], (std::pair<std::string, json>{"battery-live:closed", {{"error", nullptr}}}));
  EXPECT_EQ(call("battery_live_stop", json::object()), nullptr);

  // The capture holds the bytes as they came, including the stray "A" and the unmasked 0xB1.
  EXPECT_EQ(contents(capture), first + "6\xB1\x02");
  // The journal sits beside the capture under the same name with a txt extension, and its lines
  // end in CRLF.
  const std::string journal = contents(fs::path(capture).replace_extension("txt"));
  EXPECT_TRUE(journal.ends_with("<02>\r\n")) << journal;
  EXPECT_NE(journal.find(" A<01>0123<02>"), std::string::npos) << journal;
  EXPECT_NE(journal.find("6<B1><02>\r\n"), std::string::npos) << journal;
}

TEST_F(BenchLink, ALostLineEndsTheReadingAndANewStartNeedsNoStop) {
  {
    Line line;
    ASSERT_TRUE(call("battery_live_start", {{"port", line.path}}).is_object());
    line.close_master();
    const auto seen = events(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "battery-live:closed");
    EXPECT_EQ(seen[0].second["error"],
              "Liaison avec le banc interrompue (erreur d’entrée-sortie) : câble ou adaptateur débranché ?");
  }
  // The reading ended by itself, with no stop command, and that is enough for the next start to be
  // accepted.
  EXPECT_FALSE(bs::active());
  forget_events();
  Line replugged;
  const json started = call("battery_live_start", {{"port", replugged.path}});
  ASSERT_TRUE(started.is_object()) << started;
  EXPECT_TRUE(bs::active());
  // Quit: the reading stops, then the window is asked to close.
  EXPECT_EQ(call("battery_live_quit", json::object()), nullptr);
  EXPECT_FALSE(bs::active());
  const auto seen = events(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "battery-live:closed");
  EXPECT_EQ(seen[1], (std::pair<std::string, json>{"exit", 0}));
}

TEST_F(BenchLink, RefusesPortsItCannotHold) {
  Line line;
  const int holder = ::open(line.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // flock ties the lock to this open file, so the command's own open of the port conflicts with it
  // even though both are in the same process.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(call("battery_live_start", {{"port", line.path}}),
            "Validation: Le port " + line.path + " est déjà utilisé par un autre logiciel : fermez-le, puis réessayez.");
  ::close(holder);

  // Only a terminal battery_ports offers is opened: a path it does not
  // offer, even a terminal, is refused before it is opened.
  const fs::path plain = folder_ / "not-a-port";
  std::ofstream(plain) << "x";
  const fs::path fifo = folder_ / "fifo";
  // Opening a FIFO can block until its other end is opened, so this case also shows that the
  // command answers instead of hanging.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Line unoffered(false);
  termios before{};
  // Taken before the refusals and compared after them: opening the port for a reading would have
  // changed its speed and modes.
  ASSERT_EQ(::tcgetattr(unoffered.slave, &before), 0);
  const struct {
    std::string port;
    bool offered;
  } not_ports[] = {
      {"/dev/null", false}, {plain.string(), false}, {fifo.string(), false}, {unoffered.path, false},
      {"/dev/null", true},  // opened, then refused as no terminal
      {plain.string(), true}, {fifo.string(), true},
  };
  const std::string not_a_port = " : ce n’est pas un port série. Vérifiez le câble et l’adaptateur USB-RS232.";
  for (const auto& c : not_ports) {
    SCOPED_TRACE(c.port + (c.offered ? " offered" : ""));
    ::unsetenv("CORVANTILE_BENCH_PORTS");
    // The variable is cleared on each round, so the port under test is the only one it can name.
    if (c.offered) offer(c.port);
    EXPECT_EQ(call("battery_live_start", {{"port", c.port}}), "Validation: Impossible d’ouvrir le port " + c.port + not_a_port);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(unoffered.slave, &after), 0);
  EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&before)) << "the terminal not offered was never set";
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // A path that does not exist gets its own message, although it is not offered either.
  EXPECT_EQ(call("battery_live_start", {{"port", "/dev/absent-bench"}}),
            "Validation: Impossible d’ouvrir le port /dev/absent-bench : port introuvable. Vérifiez le câble "
            "et l’adaptateur USB-RS232.");
  EXPECT_FALSE(bs::active());
  EXPECT_FALSE(fs::exists(folder_ / "decharges")) << "nothing is made for a refused port";
}

TEST_F(BenchLink, AutosaveWritesTheWholeTextPrivatelyOrRefuses) {
  const json path = call("battery_live_autosave", {{"name", "décharge 12/05"}, {"content", "a\nb\r\nc"}});
  EXPECT_EQ(path, (folder_ / "decharges" / "dcharge1205.txt").string());
  EXPECT_EQ(contents(path.get<std::string>()), "a\r\nb\r\nc");
  EXPECT_EQ(fs::status(path.get<std::string>()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder_ / "decharges").permissions(), fs::perms::owner_all);
  // This name gives the same stem as the accented one, so the second save replaces the first file
  // whole, and "d" is all that remains.
  call("battery_live_autosave", {{"name", "dcharge1205"}, {"content", "d"}});
  EXPECT_EQ(contents(path.get<std::string>()), "d");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "decharges"), {}), 1) << "no temporary file is left";

  // The limit is 8 MiB, 8 × 1024 × 1024 = 8,388,608 bytes, and is inclusive: one byte more is
  // refused, while the exact size is saved below.
  for (const json& refused : {json{{"name", "///"}, {"content", "a"}},
                              json{{"name", "ok"}, {"content", std::string(8'388'609, 'x')}}})
    EXPECT_EQ(call("battery_live_autosave", refused), "Validation: Sauvegarde des mesures invalide.");
  EXPECT_EQ(call("battery_live_autosave", {{"name", "ok"}, {"content", std::string(8'388'608, 'x')}}),
            (folder_ / "decharges" / "ok.txt").string());
}

TEST_F(BenchLink, ListsTheGivenPortsAsUsb) {
  ::setenv("CORVANTILE_BENCH_PORTS", "/dev/pts/9:/dev/pts/3", 1);
  // The given ports come back sorted by name, not in the order of the variable, and are marked as
  // USB with an empty label.
  EXPECT_EQ(call("battery_ports", json::object()), json::parse(R"([
    {"name":"/dev/pts/3","label":"","usb":true},{"name":"/dev/pts/9","label":"","usb":true}])"));
  ::unsetenv("CORVANTILE_BENCH_PORTS");
  // Without the variable the content depends on the machine, so only the shape of the answer is
  // checked.
  EXPECT_TRUE(call("battery_ports", json::object()).is_array());
}

}  // namespace
}  // namespace bench_link_test

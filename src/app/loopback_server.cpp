// The reader thread owns the connections it polls; a connection being served
// belongs to its worker, or to its Reply, and then to the thread that writes
// its answer, which gives it back (keep-alive) through `returned` or closes
// it; a stream belongs to the stream thread. The reader watches its
// connections with epoll: a connection given back is watched again by the
// thread that gives it back, so that the reader wakes only once the client
// sends or closes, and takes it from `returned` then. Every socket is
// non-blocking; the workers wait for a slow client with poll(), in slices,
// so that stop() is never held up for long.
#include "app/loopback_server.hpp"

#include "memory/huge_pages.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace app::loopback {

namespace {

using Clock = std::chrono::steady_clock;

// The characters of an HTTP token, by byte: a look-up per character of every
// header name.
constexpr std::array<bool, 256> token_chars = [] {
  std::array<bool, 256> chars{};
  for (int c = 0; c < 256; ++c)
    chars[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
                                         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                             std::string_view::npos;
  return chars;
}();

bool is_token_char(unsigned char c) { return token_chars[c]; }

bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with its %XY escapes decoded; none when an escape is malformed.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

HeadRead refused(int status) {
  HeadRead read;
  read.outcome = HeadRead::Outcome::refused;
  read.status = status;
  return read;
}

void set_nodelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void wake(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

void drain(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
}

int milliseconds_until(Clock::time_point deadline, Clock::time_point now) {
  if (deadline <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
}

}  // namespace

std::optional<std::string_view> Head::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return std::string_view(value);
  return std::nullopt;
}

std::string Head::parameter(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      if (equals == std::string_view::npos) return {};
      return percent_decoded(pair.substr(equals + 1)).value_or(std::string());
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

HeadRead read_head(std::string_view received, const Limits& limits) {
  const std::size_t line_end = received.find('\n');
  if (line_end == std::string_view::npos) {
    if (received.size() > limits.request_line) return refused(414);
    return {};
  }
  if (line_end > limits.request_line) return refused(414);

  // Where the head ends: the first empty line.
  std::size_t head_end = std::string_view::npos;  // index after the blank line's '\n'
  std::size_t at = line_end + 1;
  std::size_t count = 0;
  while (at <= received.size()) {
    const std::size_t end = received.find('\n', at);
    if (end == std::string_view::npos) break;
    std::string_view line = received.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      head_end = end + 1;
      break;
    }
    if (++count > limits.header_count) return refused(431);
    at = end + 1;
    if (at > limits.head) return refused(431);
  }
  if (head_end == std::string_view::npos) {
    if (received.size() > limits.head) return refused(431);
    return {};
  }
  if (head_end > limits.head + 2) return refused(431);

  HeadRead read;
  Head& head = read.head;
  std::string_view request_line = received.substr(0, line_end);
  if (request_line.ends_with('\r')) request_line.remove_suffix(1);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t last_space = request_line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) return refused(400);
  const std::string_view method = request_line.substr(0, first_space);
  const std::string_view target = request_line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = request_line.substr(last_space + 1);
  if (!is_token(method)) return refused(400);
  if (version == "HTTP/1.1")
    head.minor_version = 1;
  else if (version == "HTTP/1.0")
    head.minor_version = 0;
  else
    return refused(400);
  if (!target.starts_with('/') || target.find_first_of(" \t\r") != std::string_view::npos) return refused(400);
  head.method = method;
  head.target = target;
  const std::size_t question = target.find('?');
  auto path = percent_decoded(target.substr(0, question));
  if (!path) return refused(400);
  head.path = std::move(*path);
  if (question != std::string_view::npos) head.query = target.substr(question + 1);

  std::optional<std::size_t> content_length;
  at = line_end + 1;
  while (at < head_end) {
    const std::size_t end = received.find('\n', at);
    std::string_view line = received.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return refused(400);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (value.find_first_of("\r") != std::string_view::npos) return refused(400);
    std::string name = lower(line.substr(0, colon));
    if (name == "transfer-encoding") return refused(501);
    if (name == "content-length") {
      if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return refused(400);
      const std::size_t length = std::stoull(std::string(value));
      if (content_length && *content_length != length) return refused(400);
      content_length = length;
    }
    head.headers.emplace_back(std::move(name), std::string(value));
  }
  head.content_length = content_length.value_or(0);
  read.outcome = HeadRead::Outcome::complete;
  read.length = head_end;
  return read;
}

std::string response_text(const Response& response, bool keep_alive) {
  std::string text = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
  for (const auto& [name, value] : response.headers) {
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
  }
  if (!response.stream) text += fmt::format("Content-Length: {}\r\n", response.body.size() + response.bytes.size());
  text += keep_alive && !response.stream ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  text += response.body;
  return text;
}

namespace {

struct Connection {
  explicit Connection(int socket) : fd(socket) {}
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd;
  std::string buffer;  // received and not yet used
  std::size_t scanned = 0;  // head phase: bytes already searched for the blank line
  bool reading_body = false;  // of an admitted request
  bool got_byte = false;
  Head head;
  std::string body;
  Clock::time_point deadline;
  // When the table is full, the first closed are those that never sent a
  // complete, admitted request, the oldest first, then those whose last such
  // request is the oldest.
  bool ever_admitted = false;
  Clock::time_point since;  // of the last admitted request, else of the accept
  // The answer being written: its text, then its bytes; how much has gone.
  std::string answer_text;
  std::vector<std::uint8_t> answer_bytes;
  std::size_t answer_sent = 0;
  bool answering = false;
  bool keep_alive = false;  // after the answer
  bool watched = false;     // in the reader's epoll set
};

// The connection to close for a new one when the table is full: never one
// whose admitted request is being read; none when every one is.
std::unique_ptr<Connection>* first_to_close(std::vector<std::unique_ptr<Connection>>& reading) {
  std::unique_ptr<Connection>* chosen = nullptr;
  for (auto& connection : reading) {
    if (!connection || connection->reading_body) continue;
    if (chosen == nullptr) {
      chosen = &connection;
      continue;
    }
    const Connection& best = **chosen;
    if (std::pair(connection->ever_admitted, connection->since) < std::pair(best.ever_admitted, best.since))
      chosen = &connection;
  }
  return chosen;
}

// Closes the connection first_to_close() names; false when there is none.
bool close_first(std::vector<std::unique_ptr<Connection>>& reading) {
  std::unique_ptr<Connection>* closed = first_to_close(reading);
  if (closed == nullptr) return false;
  *closed = std::move(reading.back());
  reading.pop_back();
  return true;
}

struct Stream {
  int fd = -1;
  std::string queued;
  Clock::time_point last_write;
  bool dead = false;
};

}  // namespace

struct Reply::Pending {
  std::shared_ptr<Server::State> server;
  std::unique_ptr<Connection> connection;

  // The connection of a reply that the handler did not take.
  static std::unique_ptr<Connection> untaken(Reply& reply) {
    const std::unique_ptr<Pending> pending = std::move(reply.pending_);
    return std::move(pending->connection);
  }
};

struct Server::State : std::enable_shared_from_this<Server::State> {
  State(Limits limits_, Handler handler_) : limits(limits_), handler(std::move(handler_)) {}
  ~State() {
    ::close(reader_wake);
    ::close(stream_wake);
    ::close(watch_fd);
  }

  Limits limits;
  Handler handler;
  int listen_fd = -1;
  int reader_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int stream_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int watch_fd = epoll_create1(EPOLL_CLOEXEC);  // the reader's
  std::atomic<bool> stopping{false};
  bool started = false;
  bool stopped = false;

  std::thread reader;
  std::vector<std::thread> workers;
  std::thread streamer;

  std::mutex returned_mutex;
  std::vector<std::unique_ptr<Connection>> returned;

  std::mutex ready_mutex;
  std::condition_variable ready_signal;
  std::deque<std::unique_ptr<Connection>> ready;

  std::mutex streams_mutex;
  std::list<std::shared_ptr<Stream>> streams;
  bool streams_closed = false;

  // Best effort for a refusal: what fits now, then the end of writing.
  static void send_and_close(std::unique_ptr<Connection> connection, const Response& response) {
    const std::string text = response_text(response, false);
    [[maybe_unused]] const auto sent = ::send(connection->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection->fd, SHUT_WR);
  }

  static Response status_only(int status) {
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    response.body = reason(status);
    return response;
  }

  // Writes all of `text`, waiting for a slow client at most write_stall.
  bool write_all(int fd, std::string_view text) const {
    auto stall_deadline = Clock::now() + limits.write_stall;
    while (!text.empty()) {
      const auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        text.remove_prefix(static_cast<std::size_t>(sent));
        stall_deadline = Clock::now() + limits.write_stall;
        continue;
      }
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (stopping || Clock::now() >= stall_deadline) return false;
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, 100);
    }
    return true;
  }

  enum class Step : std::uint8_t { keep, close, dispatched };

  // Goes on with what `connection` has received.
  Step advance(std::unique_ptr<Connection>& connection) {
    Connection& c = *connection;
    const auto now = Clock::now();
    if (!c.reading_body) {
      if (!c.buffer.empty() && !c.got_byte) {
        c.got_byte = true;
        c.deadline = now + limits.head_time;
      }
      // Only a blank line ends a head: look for it in the new bytes alone.
      const std::size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
      const bool blank = c.buffer.find("\n\r\n", from) != std::string::npos ||
                         c.buffer.find("\n\n", from) != std::string::npos;
      c.scanned = c.buffer.size();
      const bool line_too_long = c.buffer.size() > limits.request_line &&
                                 c.buffer.find('\n') == std::string::npos;
      if (!blank && !line_too_long && c.buffer.size() <= limits.head) return Step::keep;
      HeadRead read = read_head(c.buffer, limits);
      if (read.outcome == HeadRead::Outcome::incomplete) return Step::keep;
      if (read.outcome == HeadRead::Outcome::refused) {
        send_and_close(std::move(connection), status_only(read.status));
        return Step::close;
      }
      c.head = std::move(read.head);
      c.buffer.erase(0, read.length);
      c.scanned = 0;
      if (auto answer = handler.admit(c.head)) {
        send_and_close(std::move(connection), *answer);
        return Step::close;
      }
      if (c.head.content_length > limits.body) {
        send_and_close(std::move(connection), status_only(413));
        return Step::close;
      }
      c.reading_body = true;
      c.deadline = now + limits.body_stall;
      if (c.head.content_length > 0 && c.buffer.size() < c.head.content_length) {
        if (const auto expect = c.head.header("expect"); expect && lower(*expect) == "100-continue")
          write_all(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        // Admitted: the body is taken whole, in a buffer made once.
        memory::reserve_in_huge_pages(c.buffer, c.head.content_length);
      }
    }
    if (c.buffer.size() < c.head.content_length) return Step::keep;
    if (c.buffer.size() == c.head.content_length) {
      c.body = std::move(c.buffer);
      c.buffer.clear();
    } else {
      c.body = c.buffer.substr(0, c.head.content_length);
      c.buffer.erase(0, c.head.content_length);
    }
    c.reading_body = false;
    c.got_byte = false;
    c.ever_admitted = true;
    c.since = now;
    unwatch(c);
    if (handler.take) {
      Reply reply(std::make_unique<Reply::Pending>(shared_from_this(), std::move(connection)));
      if (handler.take(c.head, c.body, reply)) return Step::dispatched;
      connection = Reply::Pending::untaken(reply);
    }
    to_worker(std::move(connection));
    return Step::dispatched;
  }

  void to_worker(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard lock(ready_mutex);
      ready.push_back(std::move(connection));
    }
    ready_signal.notify_one();
  }

  bool watch(Connection& c) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &c;
    c.watched = ::epoll_ctl(watch_fd, EPOLL_CTL_ADD, c.fd, &event) == 0;
    return c.watched;
  }

  void unwatch(Connection& c) {
    if (c.watched) ::epoll_ctl(watch_fd, EPOLL_CTL_DEL, c.fd, nullptr);
    c.watched = false;
  }

  // A kept-alive connection, back to the reader, which wakes when its client
  // sends or closes; at once only when a next request came with the last.
  void give_back(std::unique_ptr<Connection> connection) {
    connection->deadline = Clock::now() + limits.idle;
    const bool next_request = !connection->buffer.empty();
    {
      // Watched and returned together: when it fires, the reader finds it here.
      std::lock_guard lock(returned_mutex);
      if (!watch(*connection)) return;  // closed: the client opens another
      returned.push_back(std::move(connection));
    }
    if (next_request) wake(reader_wake);
  }

  // Starts the answer of `connection`: a stream goes to the stream thread;
  // any other answer is written by write_answer().
  void answer(std::unique_ptr<Connection> connection, Response response, bool on_worker) {
    Connection& c = *connection;
    c.body = std::string();
    if (response.stream) {
      // The stream thread sends the head, so a stream is counted before its
      // client can open the next one: the oldest is always the first closed.
      add_stream(std::move(connection), response_text(response, false));
      return;
    }
    const auto connection_header = c.head.header("connection");
    c.keep_alive = !stopping && c.head.minor_version == 1 &&
                   !(connection_header && lower(*connection_header) == "close");
    c.answer_text = response_text(response, c.keep_alive);
    c.answer_bytes = std::move(response.bytes);
    c.answer_sent = 0;
    c.answering = true;
    write_answer(std::move(connection), on_worker);
  }

  // Sends what the socket takes now of the answer, text and bytes in one
  // call; false when the connection has failed.
  static bool send_now(Connection& c) {
    const std::size_t text = c.answer_text.size();
    const std::size_t total = text + c.answer_bytes.size();
    while (c.answer_sent < total) {
      iovec parts[2];
      int count = 0;
      if (c.answer_sent < text)
        parts[count++] = {c.answer_text.data() + c.answer_sent, text - c.answer_sent};
      const std::size_t into_bytes = c.answer_sent > text ? c.answer_sent - text : 0;
      if (into_bytes < c.answer_bytes.size())
        parts[count++] = {c.answer_bytes.data() + into_bytes, c.answer_bytes.size() - into_bytes};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      const auto sent = ::sendmsg(c.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        c.answer_sent += static_cast<std::size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  // Writes the answer from where it stands: on a worker all of it, waiting
  // for a slow client at most write_stall without progress; elsewhere what
  // the socket takes now, a worker then writing the rest. Once it has all
  // gone, a kept-alive connection goes back to the reader.
  void write_answer(std::unique_ptr<Connection> connection, bool on_worker) {
    Connection& c = *connection;
    const std::size_t total = c.answer_text.size() + c.answer_bytes.size();
    auto stall_deadline = Clock::now() + limits.write_stall;
    for (;;) {
      const std::size_t before = c.answer_sent;
      if (!send_now(c)) return;
      if (c.answer_sent == total) break;
      if (!on_worker) {
        to_worker(std::move(connection));
        return;
      }
      if (c.answer_sent > before) stall_deadline = Clock::now() + limits.write_stall;
      if (stopping || Clock::now() >= stall_deadline) return;
      pollfd wait{c.fd, POLLOUT, 0};
      ::poll(&wait, 1, 100);
    }
    c.answer_text = std::string();
    c.answer_bytes = {};
    c.answering = false;
    if (c.keep_alive) give_back(std::move(connection));
  }

  // Reads what has come, a bounded amount per round so that one client
  // cannot starve the others; false when the connection has ended.
  bool receive(std::unique_ptr<Connection>& connection) {
    constexpr std::size_t chunk = 65536;
    for (int round = 0; round < 16 && connection; ++round) {
      Connection& c = *connection;
      const std::size_t before = c.buffer.size();
      // A body is read up to its end only, into the buffer made for it.
      const std::size_t wanted = c.reading_body ? std::min(chunk, c.head.content_length - before) : chunk;
      // Room for the bytes to come, not filled first: only what came is kept.
      ssize_t got = 0;
      c.buffer.resize_and_overwrite(before + wanted, [&](char* bytes, std::size_t) {
        got = ::recv(c.fd, bytes + before, wanted, 0);
        return before + (got > 0 ? static_cast<std::size_t>(got) : 0);
      });
      if (got == 0) return false;
      if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      if (c.reading_body) c.deadline = Clock::now() + limits.body_stall;
      if (advance(connection) != Step::keep) return true;
      if (static_cast<std::size_t>(got) < wanted) return true;
    }
    return true;
  }

  void accept_all(std::vector<std::unique_ptr<Connection>>& reading) {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: the table makes room the same way, so that the
        // one waiting is taken rather than polled for again and again.
        if ((errno != EMFILE && errno != ENFILE) || !close_first(reading)) return;
        continue;
      }
      auto connection = std::make_unique<Connection>(fd);
      if (reading.size() >= limits.connections && !close_first(reading)) continue;  // the new one closes at once
      set_nodelay(fd);
      connection->since = Clock::now();
      connection->deadline = connection->since + limits.idle;
      reading.push_back(std::move(connection));
      // A client opens a connection for each POST and sends at once: its
      // request is read now rather than after one more wait.
      if (!receive(reading.back()) || (reading.back() && !watch(*reading.back()))) reading.back().reset();
      if (!reading.back()) reading.pop_back();
    }
  }

  void read_loop(const std::function<bool()>& between) {
    std::vector<std::unique_ptr<Connection>> reading;
    for (int* fd : {&reader_wake, &listen_fd}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.ptr = fd;
      ::epoll_ctl(watch_fd, EPOLL_CTL_ADD, *fd, &event);
    }
    std::vector<epoll_event> events(64);
    if (!between()) return;
    while (!stopping) {
      // At least once a second, so that the deadlines of the connections
      // given back meanwhile are kept too.
      const auto now = Clock::now();
      int timeout = 1000;
      for (const auto& connection : reading) timeout = std::min(timeout, milliseconds_until(connection->deadline, now));
      const int count = ::epoll_wait(watch_fd, events.data(), static_cast<int>(events.size()), timeout);
      if (stopping) break;
      if (count < 0 && errno != EINTR) break;

      std::vector<std::unique_ptr<Connection>> back;
      {
        std::lock_guard lock(returned_mutex);
        back.swap(returned);
      }
      for (auto& connection : back) {
        // A next request may have come with the last one.
        if (!connection->buffer.empty() && advance(connection) != Step::keep) continue;
        reading.push_back(std::move(connection));
      }

      // Connections close here only on their own event, and none is made
      // before the accepts below: every event's connection is found by its
      // address, or has closed.
      bool accepting = false;
      for (int i = 0; i < std::max(count, 0); ++i) {
        void* const which = events[static_cast<std::size_t>(i)].data.ptr;
        if (which == &reader_wake) {
          drain(reader_wake);
          continue;
        }
        if (which == &listen_fd) {
          accepting = true;
          continue;
        }
        const auto found = std::ranges::find(reading, which, [](const auto& connection) { return connection.get(); });
        if (found != reading.end() && !receive(*found)) found->reset();
      }
      const auto later = Clock::now();
      for (auto& connection : reading)
        if (connection && connection->deadline <= later) connection.reset();  // idle or too slow
      std::erase(reading, nullptr);

      if (accepting) accept_all(reading);
      if (!between()) return;
    }
  }

  void work_loop() {
    for (;;) {
      std::unique_ptr<Connection> connection;
      {
        std::unique_lock lock(ready_mutex);
        ready_signal.wait(lock, [&] { return stopping || !ready.empty(); });
        if (stopping) return;
        connection = std::move(ready.front());
        ready.pop_front();
      }
      if (connection->answering) {
        write_answer(std::move(connection), true);  // the rest of a reply
        continue;
      }
      Response response;
      try {
        response = handler.serve(connection->head, std::move(connection->body));
      } catch (const std::exception&) {
        response = status_only(500);
      }
      answer(std::move(connection), std::move(response), true);
    }
  }

  void add_stream(std::unique_ptr<Connection> connection, std::string head) {
    auto stream = std::make_shared<Stream>();
    stream->last_write = Clock::now();
    stream->queued = std::move(head);
    {
      std::lock_guard lock(streams_mutex);
      if (streams_closed) return;  // the connection closes here
      stream->fd = std::exchange(connection->fd, -1);
      std::size_t open = 0;
      for (const auto& other : streams) open += other->dead ? 0 : 1;
      for (auto& other : streams) {
        if (open < limits.streams) break;
        if (!other->dead) {
          other->dead = true;  // the oldest first
          --open;
        }
      }
      streams.push_back(stream);
    }
    wake(stream_wake);
  }

  void stream_loop() {
    std::vector<std::shared_ptr<Stream>> polled_streams;
    std::vector<pollfd> polled;
    while (!stopping) {
      polled.clear();
      polled_streams.clear();
      polled.push_back({stream_wake, POLLIN, 0});
      {
        std::lock_guard lock(streams_mutex);
        for (auto it = streams.begin(); it != streams.end();) {
          if ((*it)->dead) {
            ::close((*it)->fd);
            it = streams.erase(it);
            continue;
          }
          polled_streams.push_back(*it);
          polled.push_back({(*it)->fd, static_cast<short>(POLLIN | ((*it)->queued.empty() ? 0 : POLLOUT)), 0});
          ++it;
        }
      }
      ::poll(polled.data(), polled.size(), 1000);
      if (stopping) break;
      if (polled[0].revents & POLLIN) drain(stream_wake);
      const auto now = Clock::now();
      std::lock_guard lock(streams_mutex);
      for (std::size_t i = 0; i < polled_streams.size(); ++i) {
        Stream& stream = *polled_streams[i];
        const short events = polled[i + 1].revents;
        if (events & (POLLIN | POLLHUP | POLLERR)) {
          char discard[512];
          const auto got = ::recv(stream.fd, discard, sizeof discard, MSG_DONTWAIT);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) stream.dead = true;
        }
        if (stream.dead) continue;
        if (stream.queued.empty() && now - stream.last_write >= limits.keep_alive_comment)
          stream.queued = ": keep-alive\n\n";
        if (!stream.queued.empty()) {
          const auto sent = ::send(stream.fd, stream.queued.data(), stream.queued.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (sent > 0) {
            stream.queued.erase(0, static_cast<std::size_t>(sent));
            stream.last_write = now;
          } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            stream.dead = true;
          }
        }
      }
    }
  }
};

Reply::Reply(std::unique_ptr<Pending> pending) : pending_(std::move(pending)) {}
Reply::Reply(Reply&&) noexcept = default;

Reply::~Reply() {
  if (pending_ && pending_->connection) (*this)(Server::State::status_only(503));
}

void Reply::operator()(Response response) {
  if (!pending_ || !pending_->connection) return;
  const std::unique_ptr<Pending> pending = std::move(pending_);
  pending->server->answer(std::move(pending->connection), std::move(response), false);
}

std::function<bool()> Reply::peer_gone() const {
  if (!pending_ || !pending_->connection) return [] { return true; };
  const int watched = ::fcntl(pending_->connection->fd, F_DUPFD_CLOEXEC, 0);
  if (watched < 0) return {};
  const auto socket = std::shared_ptr<const int>(new int(watched), [](const int* fd) {
    ::close(*fd);
    delete fd;
  });
  return [socket] {
    pollfd watch{*socket, POLLRDHUP, 0};
    return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  };
}

Server::Server(Limits limits, Handler handler) : state_(std::make_shared<State>(limits, std::move(handler))) {
  if (state_->reader_wake < 0 || state_->stream_wake < 0 || state_->watch_fd < 0)
    throw std::runtime_error("cannot make the server's wake-ups");
}

Server::~Server() {
  stop();
  State& state = *state_;
  if (state.listen_fd >= 0) ::close(state.listen_fd);
  state.listen_fd = -1;
}

int Server::bind(std::uint16_t port) {
  State& state = *state_;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot make a socket");
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    throw std::runtime_error(port != 0 ? fmt::format("cannot listen on 127.0.0.1:{}", port)
                                       : std::string("cannot listen on 127.0.0.1"));
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  state.listen_fd = fd;
  return ntohs(address.sin_port);
}

void Server::start() {
  start_without_reader();
  State& state = *state_;
  std::lock_guard lock(state.ready_mutex);
  if (state.reader.joinable() || state.stopped) return;
  state.reader = std::thread([&state] { state.read_loop([] { return true; }); });
}

void Server::read(const std::function<bool()>& between) { state_->read_loop(between); }

void Server::wake_reader() { wake(state_->reader_wake); }

void Server::start_without_reader() {
  State& state = *state_;
  std::lock_guard lock(state.ready_mutex);
  if (state.started || state.stopped) return;
  state.started = true;
  for (std::size_t i = 0; i < state.limits.workers; ++i)
    state.workers.emplace_back([&state] { state.work_loop(); });
  state.streamer = std::thread([&state] { state.stream_loop(); });
}

void Server::stop() {
  State& state = *state_;
  {
    std::lock_guard lock(state.ready_mutex);
    if (state.stopped) return;
    state.stopped = true;
    state.stopping = true;
  }
  state.ready_signal.notify_all();
  wake(state.reader_wake);
  wake(state.stream_wake);
  if (state.reader.joinable()) state.reader.join();
  for (auto& worker : state.workers) worker.join();
  if (state.streamer.joinable()) state.streamer.join();
  {
    std::lock_guard lock(state.streams_mutex);
    for (const auto& stream : state.streams) ::close(stream->fd);
    state.streams.clear();
  }
  // A reply given from now on closes its connection here, or when the last reply goes.
  std::deque<std::unique_ptr<Connection>> ready;
  std::vector<std::unique_ptr<Connection>> returned;
  {
    std::lock_guard lock(state.ready_mutex);
    ready.swap(state.ready);
  }
  {
    std::lock_guard lock(state.returned_mutex);
    returned.swap(state.returned);
  }
}

void Server::broadcast(const std::string& frame) {
  State& state = *state_;
  {
    std::lock_guard lock(state.streams_mutex);
    for (const auto& stream : state.streams) {
      if (stream->dead) continue;
      if (stream->queued.size() + frame.size() > state.limits.stream_backlog) {
        stream->dead = true;  // a page that reads nothing is let go
        continue;
      }
      stream->queued += frame;
    }
  }
  wake(state.stream_wake);
}

void Server::close_streams() {
  State& state = *state_;
  {
    std::lock_guard lock(state.streams_mutex);
    state.streams_closed = true;
    for (const auto& stream : state.streams) stream->dead = true;
  }
  wake(state.stream_wake);
}

}  // namespace app::loopback

// The browser host's HTTP/1.1 server on 127.0.0.1: small, and bounded before
// it buffers anything.
//
// One reader thread watches (epoll) every connection that is not being
// served: it reads a request head within the limits (request line, header
// bytes and count) and the deadlines (idle keep-alive, whole head), asks the
// handler's `admit` whether to go on, and only then reads the body, whose
// length the head declares and the limits bound. A complete request goes to
// the handler's `take`, which may answer it later through a Reply, from any
// thread, or else to a small pool of workers, which run `serve`. A reply is
// written at once as far as the socket takes it, and a worker writes the
// rest: a slow client never holds the thread that replied, and an idle one
// never holds a worker. An answer marked as a stream hands its connection to
// the stream thread, which writes the frames queued by broadcast() and a
// keep-alive comment now and then; at most `Limits::streams` are open, the
// oldest closed first. Every accepted socket has TCP_NODELAY.
//
//   loopback::Server server(limits, {admit, serve, take});  // take: optional
//   int port = server.bind(0);   // a free port
//   server.start();
//   ...
//   server.stop();               // closes every connection and joins
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::loopback {

struct Limits {
  std::size_t request_line = 8192;
  std::size_t head = 32768;  // request line and header lines together
  std::size_t header_count = 100;
  std::size_t body = 0;
  std::size_t connections = 512;
  std::size_t workers = 8;
  std::size_t streams = 8;
  std::size_t stream_backlog = std::size_t{8} << 20;  // bytes queued for one stream before it is closed
  std::chrono::milliseconds idle{5000};               // keep-alive: no byte of a next request
  std::chrono::milliseconds head_time{10000};         // from the head's first byte to its end
  std::chrono::milliseconds body_stall{30000};        // no byte of the body
  std::chrono::milliseconds write_stall{10000};       // an answer not taken by the client
  std::chrono::milliseconds keep_alive_comment{15000};
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Head {
  std::string method;
  std::string target;  // as sent
  std::string path;    // percent-decoded, without the query
  std::string query;   // after "?", as sent
  int minor_version = 1;
  Headers headers;     // names in lower case, values trimmed
  std::size_t content_length = 0;

  /// The value of header `lower_name`, if any (the first one).
  std::optional<std::string_view> header(std::string_view lower_name) const;
  /// The percent-decoded value of query parameter `name`; empty when missing.
  std::string parameter(std::string_view name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  /// A binary body, sent after `body` as it is, never copied into the answer's text.
  std::vector<std::uint8_t> bytes;
  /// An event stream: the head goes out without a length, then the
  /// connection carries the frames of broadcast() until it closes.
  bool stream = false;
};

/// Reading a head from the bytes received so far.
struct HeadRead {
  enum class Outcome : std::uint8_t { incomplete, complete, refused };
  Outcome outcome = Outcome::incomplete;
  std::size_t length = 0;  // bytes of the head, its blank line included (complete)
  int status = 0;          // the refusal's status: 400, 414, 431, 501 (refused)
  Head head;
};

/// Reads the head at the start of `received`, within `limits`. Refuses as
/// soon as the bytes received already break a limit, complete or not.
HeadRead read_head(std::string_view received, const Limits& limits);

/// The answer's bytes: status line, headers, Content-Length (not for a
/// stream), Connection, blank line, body; `bytes` not included.
std::string response_text(const Response& response, bool keep_alive);

/// The answer to a request taken by Handler::take, given once, from any
/// thread, without waiting for the client: what the socket does not take at
/// once is written by a worker. Dropped unanswered, it answers 503.
class Reply {
 public:
  struct Pending;
  explicit Reply(std::unique_ptr<Pending> pending);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) = delete;
  ~Reply();
  void operator()(Response response);
  /// Whether the client has closed or reset the connection: callable from
  /// any thread for as long as it is kept, which holds the socket open; an
  /// answer not yet given to a client gone is written nowhere.
  std::function<bool()> peer_gone() const;

 private:
  std::unique_ptr<Pending> pending_;
};

class Server {
 public:
  struct Handler {
    /// On the reader thread, after the head: an answer to send at once, the
    /// connection then closed with its body unread; none to read the body
    /// and serve the request. Must not block.
    std::function<std::optional<Response>(const Head&)> admit;
    /// On a worker, with the whole body.
    std::function<Response(const Head&, std::string body)> serve;
    /// Optional. On the reader thread, with the whole body, before `serve`:
    /// true when the handler takes the request, moving `reply` out to answer
    /// through it (`head` and `body` are the connection's own: valid until
    /// the reply is given); false leaves it to `serve`. Must not block.
    std::function<bool(const Head& head, std::string& body, Reply& reply)> take;
  };

  Server(Limits limits, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Listens on 127.0.0.1:`port`, any free port for 0; answers the port.
  /// Throws std::runtime_error when it cannot.
  int bind(std::uint16_t port);
  /// Starts the threads; after bind().
  void start();
  /// Starts the workers and the stream thread; the caller's thread is the
  /// reader, in read(). After bind().
  void start_without_reader();
  /// Reads on this thread after start_without_reader(), calling `between`
  /// before the first wait and after each: reading ends once it answers
  /// false, or at stop().
  void read(const std::function<bool()>& between);
  /// Wakes read() for its `between`; callable from any thread.
  void wake_reader();
  /// Closes the listener, every connection and stream; joins the threads.
  /// Idempotent; callable before start().
  void stop();
  /// Queues `frame` on every open stream.
  void broadcast(const std::string& frame);
  /// Closes every open stream; later streams are closed as they open.
  void close_streams();

  struct State;

 private:
  std::shared_ptr<State> state_;  // held on by the replies not given yet
};

}  // namespace app::loopback

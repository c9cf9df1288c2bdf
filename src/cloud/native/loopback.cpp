#include "cloud/native/loopback.hpp"

#include "account/errors.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace cloud::native {

namespace {

constexpr std::size_t read_piece = 1024;
constexpr auto read_time = std::chrono::seconds(2);
constexpr int accept_slice_ms = 250;

constexpr std::string_view success =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\"><title>Corvantile Studio</title></head><body "
    "style=\"margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;padding:24px;"
    "box-sizing:border-box;background:#f4f7f7;color:#0f2530;font:600 18px/1.5 system-ui;text-align:center\">"
    "<p>Connexion réussie.<br>Retour à Corvantile Studio…</p></body></html>";

// Reads one request: stops at an empty line, the peer's end, 8191 bytes
// held, or the 2-second limit; none when a read fails or time runs out.
std::optional<std::string> read_request(int connection) {
  const auto deadline = std::chrono::steady_clock::now() + read_time;
  std::string buffer;
  for (;;) {
    if (buffer.size() > max_request - 1) return buffer;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wanted{connection, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char piece[read_piece];
    const ssize_t got = ::recv(connection, piece, sizeof piece, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return buffer;
    buffer.append(piece, static_cast<std::size_t>(got));
    if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) return buffer;
  }
}

void write_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::string_view success_answer() { return success; }

Listener::Listener() {
  descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (descriptor_ < 0 || ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(descriptor_, 8) != 0) {
    close();
    throw account::error("Impossible d’ouvrir le retour local sécurisé");
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    const int cause = errno;
    close();
    throw account::io_error(account::Failure::io, std::strerror(cause));
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  host_ = std::string(text) + ":" + std::to_string(ntohs(local.sin_port));
}

Listener::~Listener() { close(); }

void Listener::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool loopback_peer(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return false;
}

std::optional<std::string> wait_for_code(Listener& listener, std::string_view state,
                                         const std::function<bool()>& still_waiting) {
  for (;;) {
    if (!still_waiting()) return std::nullopt;
    pollfd wanted{listener.descriptor(), POLLIN, 0};
    const int ready = ::poll(&wanted, 1, accept_slice_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw account::io_error(account::Failure::io, std::strerror(errno));
    if (ready == 0) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int connection = ::accept4(listener.descriptor(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      throw account::io_error(account::Failure::io, std::strerror(errno));
    }
    if (!loopback_peer(reinterpret_cast<const sockaddr*>(&peer))) {
      ::close(connection);
      continue;
    }
    const auto request = read_request(connection);
    std::optional<std::string> code;
    if (request) code = callback_code(*request, listener.host(), state);
    write_all(connection, code ? success : refusal_answer);
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
    if (code) {
      listener.close();
      return code;
    }
  }
}

}  // namespace cloud::native

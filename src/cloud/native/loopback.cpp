#include "cloud/native/loopback.hpp"

#include "cloud/errors.hpp"

#include <curl/curl.h>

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

constexpr std::size_t max_request = 8192;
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

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xe0) == 0xc0) {
      length = 2;
      point = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3;
      point = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4;
      point = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::string> form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The decoded query pairs of an accepted request, or none when the request
// breaks a rule before the query.
std::optional<std::vector<std::pair<std::string, std::string>>> query_pairs(std::string_view request,
                                                                             std::string_view host) {
  if (request.size() > max_request || !valid_utf8(request)) return std::nullopt;
  const std::size_t end = request.find("\r\n\r\n");
  if (end == std::string_view::npos || end + 4 != request.size()) return std::nullopt;
  const std::string_view head = request.substr(0, end);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t next = head.find("\r\n", start);
    lines.push_back(head.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    if (next == std::string_view::npos) break;
    start = next + 2;
  }
  const std::string_view first = lines.front();
  if (first.size() < 13 || !first.starts_with("GET ") || !first.ends_with(" HTTP/1.1")) return std::nullopt;
  const std::string_view target = first.substr(4, first.size() - 4 - 9);
  if (target.size() < 2 || !target.starts_with("/?") || target.find('#') != std::string_view::npos)
    return std::nullopt;
  if (lines.size() < 2) return std::nullopt;
  int hosts = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = lines[i].substr(0, colon);
    if (same_name(name, "Host")) {
      if (trim(lines[i].substr(colon + 1)) != host) return std::nullopt;
      ++hosts;
    } else if (same_name(name, "Content-Length") || same_name(name, "Transfer-Encoding")) {
      return std::nullopt;
    }
  }
  if (hosts != 1) return std::nullopt;
  const std::string address = "http://" + std::string(host) + std::string(target);
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* query = nullptr;
  std::string query_text;
  if (curl_url_get(url.get(), CURLUPART_QUERY, &query, 0) == CURLUE_OK && query != nullptr) {
    query_text = query;
    curl_free(query);
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t start = 0; start <= query_text.size();) {
    std::size_t next = query_text.find('&', start);
    if (next == std::string::npos) next = query_text.size();
    const std::string_view pair = std::string_view(query_text).substr(start, next - start);
    if (!pair.empty()) {
      const std::size_t equals = pair.find('=');
      auto name = form_decode(pair.substr(0, equals));
      auto value = form_decode(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
      pairs.emplace_back(std::move(*name), std::move(*value));
    }
    start = next + 1;
  }
  return pairs;
}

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
    throw error("Impossible d’ouvrir le retour local sécurisé");
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    const int cause = errno;
    close();
    throw io_error(Failure::io, std::strerror(cause));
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

std::optional<std::string> callback_code(std::string_view request, std::string_view host, std::string_view state) {
  const auto pairs = query_pairs(request, host);
  if (!pairs) return std::nullopt;
  int states = 0, codes = 0;
  std::string code;
  for (const auto& [name, value] : *pairs) {
    if (name == "error") return std::nullopt;
    if (name == "state") {
      ++states;
      if (value != state) return std::nullopt;
    }
    if (name == "code") {
      ++codes;
      code = value;
    }
  }
  if (states != 1 || codes != 1 || code.empty() || code.size() > 4096) return std::nullopt;
  return code;
}

bool callback_error(std::string_view request, std::string_view host, std::string_view state) {
  const auto pairs = query_pairs(request, host);
  if (!pairs) return false;
  bool error = false;
  int states = 0;
  for (const auto& [name, value] : *pairs) {
    if (name == "error") error = true;
    if (name == "state") {
      ++states;
      if (value != state) return false;
    }
  }
  return error && states == 1;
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

WaitResult wait_for_code(Listener& listener, std::string_view state, const std::function<bool()>& still_waiting) {
  for (;;) {
    if (!still_waiting()) return {WaitEnd::stopped, {}};
    pollfd wanted{listener.descriptor(), POLLIN, 0};
    const int ready = ::poll(&wanted, 1, accept_slice_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw io_error(Failure::io, std::strerror(errno));
    if (ready == 0) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int connection = ::accept4(listener.descriptor(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      throw io_error(Failure::io, std::strerror(errno));
    }
    if (!loopback_peer(reinterpret_cast<const sockaddr*>(&peer))) {
      ::close(connection);
      continue;
    }
    const auto request = read_request(connection);
    std::optional<std::string> code;
    bool refused = false;
    if (request) {
      code = callback_code(*request, listener.host(), state);
      refused = !code && callback_error(*request, listener.host(), state);
    }
    write_all(connection, code ? success : refusal_answer);
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
    if (code) {
      listener.close();
      return {WaitEnd::code, std::move(*code)};
    }
    if (refused) return {WaitEnd::refused, {}};
  }
}

}  // namespace cloud::native

// The loopback end of the interactive sign-in: a one-shot listener on
// 127.0.0.1 with a port the system chooses, which receives the identity
// provider's redirect carrying the authorisation code.
//
//   cloud::native::Listener listener;                  // Session refusal when nothing binds
//   const std::string redirect = "http://" + listener.host();
//   ... open the window on the authorisation address ...
//   std::optional<std::string> code = cloud::native::wait_for_code(listener, expected_state, still_waiting);
//
// The wait polls every 250 ms and asks `still_waiting` before each slice; it
// answers each loopback connection with the exact success bytes when its
// request carries the code, and with the 63-byte refusal otherwise. A request
// is read for at most 2 s and at most 8191 + 1024 bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace cloud::native {

/// The largest callback request taken: the read stops past it and the check refuses it.
inline constexpr std::size_t max_request = 8192;
inline constexpr std::string_view refusal_answer =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\nRetour invalide.";
/// The whole success answer, head and page.
std::string_view success_answer();

class Listener {
 public:
  /// Session "Impossible d’ouvrir le retour local sécurisé" when nothing binds.
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  /// "127.0.0.1:" and the port.
  const std::string& host() const noexcept { return host_; }
  int descriptor() const noexcept { return descriptor_; }
  void close();

 private:
  int descriptor_ = -1;
  std::string host_;
};

/// The code of one callback request, or none; the rules in order: size and
/// UTF-8, no body, the request line, the headers (one Host equal to `host`,
/// no Content-Length or Transfer-Encoding), the URL, then exactly one state
/// equal to `state`, exactly one code of 1 to 4096 bytes and no error.
std::optional<std::string> callback_code(std::string_view request, std::string_view host, std::string_view state);

/// IPv4 127.0.0.0/8 or IPv6 ::1.
bool loopback_peer(const sockaddr* address);

/// Serves connections until a request carries the code, or none once
/// `still_waiting` answers false (checked before each 250 ms slice). A
/// provider's `error` redirect is only refused: the wait goes on. Storage
/// (io_error) when accept fails.
std::optional<std::string> wait_for_code(Listener& listener, std::string_view state,
                                         const std::function<bool()>& still_waiting);

}  // namespace cloud::native

#include "cloud/native/window.hpp"

#include "net/curl_url.hpp"
#include "account/errors.hpp"
#include "shell/app.hpp"

#include <curl/curl.h>

namespace cloud::native {

namespace {

struct Parsed {
  std::string scheme, host, port, path, query, user, password;
};

std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

std::optional<Parsed> parse(std::string_view address) {
  const net::Url url(curl_url());
  const std::string text(address);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Parsed parsed;
  parsed.scheme = part(url.get(), CURLUPART_SCHEME);
  parsed.host = part(url.get(), CURLUPART_HOST);
  parsed.port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parsed.path = part(url.get(), CURLUPART_PATH);
  parsed.query = part(url.get(), CURLUPART_QUERY);
  parsed.user = part(url.get(), CURLUPART_USER);
  parsed.password = part(url.get(), CURLUPART_PASSWORD);
  if (parsed.scheme.empty() || parsed.host.empty()) return std::nullopt;
  return parsed;
}

bool same_origin(const Parsed& a, const Parsed& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

bool allowed_navigation(std::string_view address, std::string_view issuer, std::string_view redirect) {
  const auto target = parse(address);
  if (!target || !target->user.empty() || !target->password.empty()) return false;
  if (const auto base = parse(issuer); base && same_origin(*target, *base)) {
    std::string prefix = base->path;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (target->path.starts_with(prefix + "/")) return true;
  }
  if (const auto back = parse(redirect); back && same_origin(*target, *back) && target->path == "/") return true;
  return false;
}

Navigation navigation_decision(std::string_view address, std::string_view issuer, std::string_view redirect) {
  const auto target = parse(address);
  const auto back = parse(redirect);
  if (target && back && same_origin(*target, *back) && target->query == "cancel=1") return Navigation::cancel;
  return allowed_navigation(address, issuer, redirect) ? Navigation::allow : Navigation::refuse;
}

LoginWindow::LoginWindow(shell::App& app, WindowRequest request) : label_(request.label) {
  if (!parse(request.address) || !parse(request.issuer) || !parse(request.redirect))
    throw account::io_error(account::Failure::url, "a sign-in address does not parse");
  windows_ = app.states().find<SignInWindows>();
  if (windows_ == nullptr || !windows_->open(request, cancel_))
    throw account::error("La fenêtre de connexion n’a pas pu être ouverte");
  open_ = true;
  started_ = std::chrono::steady_clock::now();
}

LoginWindow::~LoginWindow() { close(); }

bool LoginWindow::exists() const { return open_ && windows_->exists(label_); }

void LoginWindow::close() {
  if (open_) windows_->close(label_);
  open_ = false;
}

}  // namespace cloud::native

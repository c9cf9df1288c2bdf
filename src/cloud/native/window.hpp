// The sign-in window: a second window of the window host that shows the
// identity provider's pages and nothing else. The host offers it through the
// managed state SignInWindows; the sign-in opens one per attempt, labelled
// "cloud-sign-in-" + the session epoch, and owns it through a LoginWindow,
// which closes it on every path.
//
// The host's navigation handler asks navigation_decision for each top-level
// navigation: the cancel rule (the redirect origin with the query cancel=1
// sets the cancel flag and is refused), then allowed_navigation. New windows
// and downloads are refused by the host itself.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace cloud::native {

inline constexpr int window_width = 820;
inline constexpr int window_height = 860;
inline constexpr int window_min_width = 680;
inline constexpr int window_min_height = 700;
inline constexpr std::string_view window_title = "Se connecter — Corvantile Studio";

struct WindowRequest {
  std::string label;
  std::string address;   // the authorisation address
  std::string issuer;    // Config's issuer
  std::string redirect;  // "http://127.0.0.1:<port>"
  std::string authority; // a PEM file trusted instead of the system's, or empty
};

/// What the window host offers; absent from the browser host.
class SignInWindows {
 public:
  virtual ~SignInWindows() = default;
  /// Creates and shows the window, from any thread; false when it cannot.
  /// `cancel` is set by the navigation handler.
  virtual bool open(const WindowRequest& request, std::shared_ptr<std::atomic<bool>> cancel) = 0;
  /// Whether a window of this label still exists (the user may close it).
  virtual bool exists(const std::string& label) = 0;
  /// Closes the window of this label, if any, from any thread.
  virtual void close(const std::string& label) = 0;
};

/// The window of one sign-in; closes it when it goes.
class LoginWindow {
 public:
  /// Session "La fenêtre de connexion n’a pas pu être ouverte" without a
  /// host or when the host cannot create it; Storage when an address does
  /// not parse.
  LoginWindow(shell::App& app, WindowRequest request);
  ~LoginWindow();
  LoginWindow(const LoginWindow&) = delete;
  LoginWindow& operator=(const LoginWindow&) = delete;

  bool cancelled() const { return cancel_->load(); }
  bool exists() const;
  std::chrono::steady_clock::time_point started() const { return started_; }
  void close();

 private:
  SignInWindows* windows_ = nullptr;
  std::string label_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point started_;
  bool open_ = false;
};

/// Whether the window may load `address`: no user name or password; the
/// issuer's origin under the issuer's path followed by "/"; or the redirect
/// origin with the path exactly "/".
bool allowed_navigation(std::string_view address, std::string_view issuer, std::string_view redirect);

enum class Navigation { allow, refuse, cancel };
/// The cancel rule, then allowed_navigation.
Navigation navigation_decision(std::string_view address, std::string_view issuer, std::string_view redirect);

}  // namespace cloud::native

// Sign-in windows without a display, for tests, tools and benchmarks that run
// the interactive sign-in against the loopback doubles: each "window" is a
// thread that loads the authorisation address and follows the provider's
// redirect to the loopback callback (or stays idle, as a user who does
// nothing). A test against another provider gives its own browser, which
// follows that provider's pages.
#pragma once

#include "net/http.hpp"
#include "cloud/native/window.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace central_doubles_testing {

class FollowingWindows final : public cloud::native::SignInWindows {
 public:
  /// What a window does with its request; the loopback callback's status, 0 without one.
  using Browser = std::function<long(const cloud::native::WindowRequest&)>;

  explicit FollowingWindows(std::string authority, Browser browser = {})
      : authority_(std::move(authority)), browser_(std::move(browser)) {}
  ~FollowingWindows() override {
    for (auto& thread : threads_) thread.join();
  }

  /// false: the windows open and wait for the user, who does nothing.
  std::atomic<bool> follow{true};
  /// false: no window can be created.
  std::atomic<bool> can_open{true};

  bool open(const cloud::native::WindowRequest& request, std::shared_ptr<std::atomic<bool>>) override {
    if (!can_open) return false;
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    open_[request.label] = true;
    opened_.notify_all();
    if (follow) threads_.emplace_back([this, request] { browse(request); });
    return true;
  }
  bool exists(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return open_[label];
  }
  void close(const std::string& label) override {
    std::lock_guard lock(mutex_);
    open_[label] = false;
  }

  /// Waits until `count` windows were opened.
  void wait_opened(std::size_t count) {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return requests_.size() >= count; });
  }
  std::vector<cloud::native::WindowRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool any_open() {
    std::lock_guard lock(mutex_);
    for (const auto& [label, open] : open_)
      if (open) return true;
    return false;
  }
  /// The last callback answer's status (0 before any).
  long callback_status() const { return callback_status_; }
  /// Waits until a window's browse has had its callback answered.
  void wait_callback_answered() {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, std::chrono::seconds(30), [&] { return callback_status_ != 0; });
  }

  /// What a window does: loads the authorisation address and follows the
  /// provider's pages to the loopback callback.
  void browse(const cloud::native::WindowRequest& request) {
    const long status = browser_ ? browser_(request) : follow_redirect(request);
    std::lock_guard lock(mutex_);
    callback_status_ = status;
    answered_.notify_all();
  }

 private:
  // The doubles' provider answers the authorisation request with its redirect at once.
  long follow_redirect(const cloud::native::WindowRequest& request) {
    try {
      const net::HttpClient provider(net::HttpClient::Limits{.authority = authority_});
      const auto page = provider.send({.method = "GET", .url = request.address, .headers = {}, .body = {}});
      if (page.status != 302 || page.location.empty()) return 0;
      net::HttpClient::Limits plain;
      plain.https_only = false;
      const net::HttpClient loopback(plain);
      return loopback.send({.method = "GET", .url = page.location, .headers = {}, .body = {}}).status;
    } catch (const net::HttpFailure&) {
      return 0;
    }
  }

  std::string authority_;
  Browser browser_;
  std::mutex mutex_;
  std::condition_variable opened_;
  std::condition_variable answered_;
  std::vector<cloud::native::WindowRequest> requests_;
  std::map<std::string, bool> open_;
  std::vector<std::thread> threads_;
  std::atomic<long> callback_status_{0};
};

}  // namespace central_doubles_testing

// Sign-in windows without a display, for tests, tools and benchmarks that run
// the interactive sign-in against the loopback doubles: each "window" is a
// thread that loads the authorisation address and follows the provider's
// redirect to the loopback callback (or stays idle, as a user who does
// nothing).
#pragma once

#include "cloud/http.hpp"
#include "cloud/native/window.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace central_doubles_testing {

class FollowingWindows final : public cloud::native::SignInWindows {
 public:
  explicit FollowingWindows(std::string authority) : authority_(std::move(authority)) {}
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

 private:
  void browse(const cloud::native::WindowRequest& request) {
    try {
      const cloud::HttpClient provider(cloud::HttpClient::Limits{.authority = authority_});
      const auto page = provider.send({.method = "GET", .url = request.address, .headers = {}, .body = {}});
      if (page.status != 302 || page.location.empty()) return;
      cloud::HttpClient::Limits plain;
      plain.https_only = false;
      const cloud::HttpClient loopback(plain);
      callback_status_ = loopback.send({.method = "GET", .url = page.location, .headers = {}, .body = {}}).status;
    } catch (const cloud::HttpFailure&) {
    }
  }

  std::string authority_;
  std::mutex mutex_;
  std::condition_variable opened_;
  std::vector<cloud::native::WindowRequest> requests_;
  std::map<std::string, bool> open_;
  std::vector<std::thread> threads_;
  std::atomic<long> callback_status_{0};
};

}  // namespace central_doubles_testing

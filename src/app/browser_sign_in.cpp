/*
 * Tracks open sign-ins as a mutex-guarded set of labels, each added once the opener returns
 * without a Failure and kept until close erases it.
 */
#include "app/browser_sign_in.hpp"

#include "domain/log.hpp"
#include "platform/opener.hpp"

namespace app {

bool BrowserSignIn::open(const cloud::native::WindowRequest& request, std::shared_ptr<std::atomic<bool>>) {
  try {
    platform::opener::open(request.address);
  } catch (const platform::opener::Failure& failure) {
    domain::logger()->warn("Sign-in page not opened: {}", failure.what());
    return false;
  }
  // Locked only after the opener returns, so a slow launch does not hold up exists or close.
  std::lock_guard lock(mutex_);
  open_.insert(request.label);
  return true;
}

bool BrowserSignIn::exists(const std::string& label) {
  std::lock_guard lock(mutex_);
  return open_.contains(label);
}

void BrowserSignIn::close(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Erasing an absent label does nothing, so close may be repeated.
  open_.erase(label);
}

}  // namespace app

// The browser host's sign-in "window": the identity provider's page opens in
// the system's browser through the opener, as the browser host's own page
// does. The program cannot watch that page, so a sign-in stays open until it
// ends (the code arrives, the user cancels or the wait runs out).
//
//   app.states().manage(std::shared_ptr<cloud::native::SignInWindows>(std::make_shared<BrowserSignIn>()));
#pragma once

#include "cloud/native/window.hpp"

#include <mutex>
#include <set>
#include <string>

namespace app {

class BrowserSignIn final : public cloud::native::SignInWindows {
 public:
  bool open(const cloud::native::WindowRequest& request, std::shared_ptr<std::atomic<bool>> cancel) override;
  bool exists(const std::string& label) override;
  void close(const std::string& label) override;

 private:
  std::mutex mutex_;
  std::set<std::string> open_;
};

}  // namespace app

// Desktop notifications, as the shell's notification plug-in shows them:
// libnotify on the session bus's notification service.
//
//   platform::notifications::show("Missions", "5 nouveautés dans vos missions.");  // throws Failure
//
// The body reaches the service escaped, so that a text holding "<b>" or "&"
// is shown as written and never read as markup. Tests install their own
// notifier, which records the plain title and body.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace platform::notifications {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Shows one notification; Failure when no notification service takes it.
void show(const std::string& title, const std::string& body);

/// Replaces the system's notifier; an empty function restores it.
void install(std::function<void(const std::string& title, const std::string& body)> notifier);

}  // namespace platform::notifications

/*
 * Passes a notification to the installed notifier or, when there is none, to libnotify. One mutex
 * guards both the notifier and libnotify's start-up; show copies the notifier under it and calls
 * the copy after releasing it, so a notifier may call install or show without deadlock.
 */
#include "platform/notifications.hpp"

#include <glib.h>
#include <libnotify/notify.h>

#include <memory>
#include <mutex>

namespace platform::notifications {

namespace {

constexpr const char* application_name = "Corvantile Studio";

std::mutex mutex;
std::function<void(const std::string&, const std::string&)> installed;

void libnotify_show(const std::string& title, const std::string& body) {
  {
    std::lock_guard lock(mutex);
    // Started on first use; the lock keeps two threads from both finding it not yet started.
    if (!notify_is_initted() && !notify_init(application_name)) throw Failure("libnotify cannot start");
  }
  const std::unique_ptr<gchar, decltype(&g_free)> escaped(g_markup_escape_text(body.c_str(), -1), &g_free);
  const std::unique_ptr<NotifyNotification, decltype(&g_object_unref)> notification(
      notify_notification_new(title.c_str(), escaped.get(), nullptr), &g_object_unref);
  GError* error = nullptr;
  if (!notify_notification_show(notification.get(), &error)) {
    // Copied before the error is cleared, which frees the message.
    const std::string reason = error != nullptr ? error->message : "notification refused";
    g_clear_error(&error);
    throw Failure(reason);
  }
}

}  // namespace

void show(const std::string& title, const std::string& body) {
  std::function<void(const std::string&, const std::string&)> notifier;
  {
    std::lock_guard lock(mutex);
    notifier = installed;
  }
  if (notifier) return notifier(title, body);
  libnotify_show(title, body);
}

void install(std::function<void(const std::string& title, const std::string& body)> notifier) {
  std::lock_guard lock(mutex);
  installed = std::move(notifier);
}

}  // namespace platform::notifications

/*
 * Compares the missions before and after a pull and tells the user the difference. The snapshot
 * taken beforehand is handed back once the pull is done; an absent one ends the announcement at
 * once, as there is nothing to compare with. The notices then go out twice, in full as one
 * front-end event and possibly summed up as desktop notifications, and a refused event does not
 * stop the notifications.
 */
#include "sync/run/mission_notices.hpp"

#include "cloud/business.hpp"
#include "doors/gate.hpp"
#include "platform/notifications.hpp"
#include "doors/project_access.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <new>

namespace business_sync {

std::optional<missions::Snapshot> mission_snapshot(shell::App& app) {
  try {
    return doors::locked(cloud::business::app_state(app),
                            [](shell::Store& store) { return missions::snapshot(store.connection); });
  } catch (const std::bad_alloc&) {
    // Lack of memory is passed on to the caller; as std::bad_alloc is a std::exception, this
    // handler must stay ahead of the general one.
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<mission::Notice> desktop_notifications(const std::vector<mission::Notice>& notices) {
  if (notices.size() < notices_summed_up_from) return notices;
  return {{"Missions", std::to_string(notices.size()) + " nouveautés dans vos missions."}};
}

namespace {

std::vector<mission::Notice> notices_since(shell::App& app, const missions::Snapshot& before) {
  shell::AppState& state = cloud::business::app_state(app);
  const domain::User user = doors::locked(state, [](shell::Store& store) { return security::current(store); });
  // Worked out between the two locks, from the user read under the first; the viewer's user is
  // read again under the second.
  const bool administrator = project_access::administrator(user);
  return doors::locked(state, [&](shell::Store& store) {
    const missions::Viewer viewer{security::current(store), administrator, store.clock().unix_seconds()};
    return missions::notices(store.connection, before, viewer);
  });
}

}  // namespace

void announce_missions(shell::App& app, const std::optional<missions::Snapshot>& before) {
  if (!before) return;
  std::vector<mission::Notice> notices;
  try {
    notices = notices_since(app, *before);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return;
  }
  if (notices.empty()) return;
  // An array of pairs: two notices give [[title, body], [title, body]].
  nlohmann::json event = nlohmann::json::array();
  for (const mission::Notice& notice : notices) event.push_back({notice.title, notice.body});
  try {
    app.emit("mission-notices", event.dump());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
  }
  for (const mission::Notice& shown : desktop_notifications(notices)) {
    // Caught inside the loop, so one failed notification does not hold back the next.
    try {
      platform::notifications::show(shown.title, shown.body);
    } catch (const platform::notifications::Failure&) {
    }
  }
}

}  // namespace business_sync

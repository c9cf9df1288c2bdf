// Shows the desktop notifications of a list of mission notices, one notice
// a line on standard input as "title<TAB>body", as a synchronisation run
// announces them: one notification each under four, one summing them up
// from four. Exit status 1 when a notification was refused.
#include "sync/run/mission_notices.hpp"
#include "platform/notifications.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
  std::vector<business_sync::mission::Notice> notices;
  for (std::string line; std::getline(std::cin, line);) {
    const auto tab = line.find('\t');
    notices.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  try {
    for (const business_sync::mission::Notice& shown : business_sync::desktop_notifications(notices))
      platform::notifications::show(shown.title, shown.body);
  } catch (const platform::notifications::Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}

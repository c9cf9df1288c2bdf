// What the central service answers about definitive deletions: the
// confirmation of a notebook or mission purge, and the identifiers purged
// centrally among those a workstation asked about. Members the reader does
// not know are skipped; every listed member is required.
#pragma once

#include "common/record.hpp"

#include <string>
#include <vector>

namespace cloud::business {

/// "/v1/cahier-vt/purge".
struct NotebookPurge {
  bool purged = false;
  std::string cahier_id;
  std::vector<std::string> fiches;  // the anomaly sheets purged with it
  static const common::Record<NotebookPurge>& record();
};

/// "/v1/missions/purge".
struct MissionPurge {
  bool purged = false;
  std::string mission_id;
  static const common::Record<MissionPurge>& record();
};

/// "/v1/cahier-vt/purged".
struct PurgedNotebooks {
  std::vector<std::string> cahiers;
  std::vector<std::string> fiches;
  static const common::Record<PurgedNotebooks>& record();
};

/// "/v1/missions/purged".
struct PurgedMissions {
  std::vector<std::string> missions;
  static const common::Record<PurgedMissions>& record();
};

}  // namespace cloud::business

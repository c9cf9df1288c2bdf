// Missions and mission entries: the payload kinds "mission" and
// "mission_saisie", with their rules. What missions hold on a notebook is in
// sync_protocol/mission/notebook.hpp, the notices in
// sync_protocol/mission/notices.hpp.
#pragma once

#include "sync_protocol/mission/mission.hpp"
#include "sync_protocol/mission/saisie.hpp"

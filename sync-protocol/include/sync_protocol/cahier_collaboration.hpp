// Notebook collaboration: acts, their actions, targets, statements and work
// shares. A received act is the payload kind "cahier_vt_act".
#pragma once

#include "sync_protocol/cahier_collaboration/action.hpp"
#include "sync_protocol/cahier_collaboration/event.hpp"
#include "sync_protocol/cahier_collaboration/target.hpp"

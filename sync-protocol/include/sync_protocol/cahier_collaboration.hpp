// Notebook collaboration: acts, their actions, targets, statements and work
// shares, and the rules over a notebook's acts (expansion into point states,
// projection, closure checks, authorisation). A received act is the payload
// kind "cahier_vt_act".
#pragma once

#include "sync_protocol/cahier_collaboration/action.hpp"
#include "sync_protocol/cahier_collaboration/authorization.hpp"
#include "sync_protocol/cahier_collaboration/closure.hpp"
#include "sync_protocol/cahier_collaboration/event.hpp"
#include "sync_protocol/cahier_collaboration/expansion.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"
#include "sync_protocol/cahier_collaboration/target.hpp"

// The features of a project's map: a VT manager places, changes and
// withdraws them (a withdrawn feature keeps its row, flagged deleted), every
// account of the project lists the live ones with their synchronisation
// status.
//
//   const bool administrator = projects::signed_in_administrator(state);  // before the store
//   ... with the store held and the session checked:
//   maps::SavedFeature saved = maps::save(db, user, administrator, request, now);
//   std::string listed = maps::list(db, user, administrator, id, now);  // a FeatureList's text
//
// A save runs in one transaction: the row, its outbox operation (kind
// map_feature, bound workstations only) and its audit event "map.save" are
// kept together or not at all.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/project_map.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace maps {

using sync_protocol::project_map::MapFeature;

inline constexpr std::string_view unreadable_message = "Repère local illisible.";

/// The answer of map_feature_save.
struct SavedFeature {
  std::string id;
  std::int64_t revision = 0;
  MapFeature event;
  std::string sync = "pending";  // also when nothing was queued
  bool changed = false;
  static const common::Record<SavedFeature>& record();
};

/// One live feature of map_features_list.
struct ListedFeature {
  std::string id;
  std::int64_t revision = 0;
  MapFeature event;
  std::optional<std::string> sync;  // status of its newest outbox operation
  static const common::Record<ListedFeature>& record();
};

/// The answer of map_features_list.
struct FeatureList {
  std::vector<ListedFeature> items;
  std::string me;    // the actor
  std::string role;  // "agent", "responsable" or "admin"
  bool can_manage = false;
  static const common::Record<FeatureList>& record();
};

/// What the page asks to store: `id` none for a creation, `expected_revision`
/// the revision it read (ignored at creation).
struct SaveRequest {
  std::string project_id;
  std::optional<std::string> id;
  std::int64_t expected_revision = 0;
  MapFeature event;
};

/// The identity written into createdBy and updatedBy: the bound central
/// account, else the local user's id.
std::string actor(const sqlite::Connection& db, const domain::User& user);

/// A stored payload read strictly; Validation "Repère local illisible."
/// for anything else.
MapFeature decode(std::string_view payload);

/// Creates, updates or withdraws one feature for `user`, a writer whose
/// central administration is `administrator`.
SavedFeature save(sqlite::Connection& db, const domain::User& user, bool administrator, SaveRequest request,
                  std::int64_t now);

/// What the synchronisation writes (received.cpp), inside its transaction:
/// an accepted state's feature, `payload` its record's text, over the stored
/// one with the local revision grown by one.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload);
/// Erases the feature alone: the service holds no version of it.
void erase_local(sqlite::Connection& db, std::string_view feature_id);

/// The JSON text of the FeatureList of the project's live features in the
/// database's order, with what `user` may do; the project access refusal
/// for a project not allowed.
std::string list(const sqlite::Connection& db, const domain::User& user, bool administrator,
                 std::string_view project_id, std::int64_t now);

/// The project deletion's erasure of the project's rows: its map features,
/// inside the caller's transaction, after the tombstone that lets the retained
/// history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace maps

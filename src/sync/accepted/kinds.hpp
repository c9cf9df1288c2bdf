// The writers of the accepted kinds that rest on other stored rows: geo
// plans (their sources found locally by digest), geo source chunks (a file
// assembled from its last one), notebook photos and acts, and management
// documents (a deletion purging the document's local data). Each runs under
// `materialize`, inside the caller's transaction.
#pragma once

#include "sqlite/sqlite.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace business_sync::accepted {

void geo_plan(sqlite::Connection& db, const sync_protocol::State& state, const sync_protocol::geo::GeoPlan& plan);
void geo_source(sqlite::Connection& db, const sync_protocol::State& state,
                const sync_protocol::geo::GeoSource& chunk);
void notebook_photo(sqlite::Connection& db, const sync_protocol::State& state,
                    const sync_protocol::cahier_vt::CahierVtPhoto& photo);
void notebook_act(sqlite::Connection& db, const sync_protocol::State& state,
                  const sync_protocol::cahier_collaboration::Received& act);
void project_document(sqlite::Connection& db, const sync_protocol::State& state,
                      const sync_protocol::project_document::ProjectDocument& document);

/// A stored record read as a T, or none when it does not read: the steps
/// that pass over a stored value they cannot use.
template <class T>
std::optional<T> readable(std::string_view text) {
  try {
    return common::from_text<T>(text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace business_sync::accepted

// The rules of a geo plan document before it is stored:
//
//   geo::validate(db, plan, now);  // Validation (or the project guards' refusal)
//   geo::on_rail(object);          // joint or track-side shape
#pragma once

#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace sqlite {
class Connection;
}

namespace geo {

/// The Validation error carrying `message`.
domain::AppError invalid(std::string_view message);

/// Whether the object sits on a track: a joint, or a shape beginning "epi-"
/// or one of the track-side balise, detector, pedal and counting-point shapes.
bool on_rail(const nlohmann::json& object);

/// Checks the whole document in one go before anything is written: schema,
/// id, name, project and site, then each object (id, kind, decision, label,
/// coordinates, kilometre point, installation), then the links between
/// objects and the sources their evidence cites. The first failure answers.
void validate(const sqlite::Connection& db, const nlohmann::json& plan, std::int64_t now);

}  // namespace geo

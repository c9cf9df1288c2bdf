#include "geo/plans.hpp"

#include "common/text.hpp"
#include "projects/projects.hpp"
#include "sqlite/sqlite.hpp"
#include "sync_protocol/geo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

namespace geo {

using nlohmann::json;

namespace {

constexpr std::size_t max_objects = 10'000;
constexpr double max_coordinate = 100'000;
constexpr std::int64_t pk_metres_limit = 1'000'000'000;

constexpr std::array<std::string_view, 9> kinds{"zone", "track",     "joint",      "bsp",       "signal",
                                                "dcv",  "centre",    "connection", "annotation"};
constexpr std::array<std::string_view, 4> decisions{"pending", "accepted", "rejected", "deferred"};
constexpr std::array<std::string_view, 16> track_side_shapes{
    "balises-bi",         "balise-fixe",         "balises-uni",       "detecteur-gd",
    "detecteur-dg",       "detecteur-2s",        "balise-faible",     "balises-uni-d",
    "balises-uni-g",      "point-comptage",      "point-info-fixe",   "detecteur-double",
    "balise-commutable",  "detecteur-oriente",   "pedale-electronique", "point-info-commutable"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, const json& value) {
  return value.is_string() && std::ranges::find(list, value.get_ref<const std::string&>()) != list.end();
}

const json* member(const json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool is_string(const json* value) { return value != nullptr && value->is_string(); }
const std::string& text(const json* value) { return value->get_ref<const std::string&>(); }

bool nonnegative_integer_below(const json& value, std::int64_t limit) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() < static_cast<std::uint64_t>(limit);
  return value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() < limit;
}

void check_header(const sqlite::Connection& db, const json& plan, std::int64_t now) {
  if (!plan.is_object() || !is_string(member(plan, "projectId"))) throw invalid("Chantier absent.");
  const json* schema = member(plan, "schema");
  if (schema == nullptr || !schema->is_number_integer() || schema->get<std::int64_t>() != 1)
    throw invalid("Nom ou version de plan invalide.");
  if (const json* id = member(plan, "id"); !is_string(id) || text(id).size() > 80)
    throw invalid("Nom ou version de plan invalide.");
  const json* name = member(plan, "name");
  if (!is_string(name)) throw invalid("Champ du plan absent.");
  if (common::is_blank(text(name)) || text(name).size() > 200) throw invalid("Nom ou version de plan invalide.");
  const std::string& project_id = text(member(plan, "projectId"));
  commands::projects::active_project(db, project_id, now);
  if (const json* site = member(plan, "siteId"); is_string(site)) {
    try {
      commands::projects::same_project(db, "installation", text(site), project_id);
    } catch (const domain::AppError&) {
      commands::projects::same_project(db, "site", text(site), project_id);
    }
  }
}

// Index of each object by id, filled by the first pass.
using Ids = std::unordered_map<std::string_view, std::size_t>;

void check_object(const sqlite::Connection& db, const json& object, std::string_view project_id, std::size_t index,
                  Ids& ids) {
  const json* id = object.is_object() ? member(object, "id") : nullptr;
  if (!is_string(id) || text(id).empty() || text(id).size() > 100) throw invalid("Identité manquante.");
  if (!ids.emplace(text(id), index).second) throw invalid("Identité dupliquée.");
  const json* kind = member(object, "kind");
  const json* decision = member(object, "decision");
  if (kind == nullptr || decision == nullptr || !one_of(kinds, *kind) || !one_of(decisions, *decision))
    throw invalid("Type ou décision invalide.");
  if (const json* label = member(object, "label"); !is_string(label) || text(label).size() > 300)
    throw invalid("Libellé invalide.");
  for (const char* name : {"x", "y", "x2", "y2", "dx", "dy"}) {
    const json* value = member(object, name);
    if (value == nullptr || !value->is_number() || !std::isfinite(value->get<double>()) ||
        std::fabs(value->get<double>()) > max_coordinate)
      throw invalid("Coordonnée invalide.");
  }
  if (const json* metres = member(object, "pkMetres"); metres != nullptr && !metres->is_null()) {
    if (!nonnegative_integer_below(*metres, pk_metres_limit)) throw invalid("PK invalide : mètres entiers attendus.");
    const json* pk = member(object, "pk");
    const std::optional<std::uint64_t> read = sync_protocol::geo::normalized_pk(is_string(pk) ? text(pk) : "");
    if (read != metres->get<std::uint64_t>()) throw invalid("Le PK normalisé ne correspond pas à sa valeur saisie.");
  }
  if (const json* installation = member(object, "installationId"); is_string(installation))
    commands::projects::same_project(db, "installation", text(installation), project_id);
}

void check_links(const sqlite::Connection& db, const json& objects, std::string_view project_id, const Ids& ids) {
  auto source = db.prepare("SELECT 1 FROM geo_sources WHERE id=?1 AND project_id=?2");
  for (const json& object : objects) {
    for (const char* name : {"trackId", "from", "to"})
      if (const json* link = member(object, name); is_string(link) && !ids.contains(text(link)))
        throw invalid("Rattachement absent du plan.");
    if (object["kind"] == "connection" && object["decision"] == "accepted") {
      const json* from = member(object, "from");
      const json* to = member(object, "to");
      if (from == nullptr || from->is_null() || to == nullptr || to->is_null())
        throw invalid("Confirmez les deux ports du raccordement.");
    }
    if (const json* track = member(object, "trackId"); is_string(track)) {
      const json& carrier = objects[ids.at(text(track))];
      const bool fits = carrier["kind"] == "track" || (on_rail(object) && carrier["kind"] == "connection");
      if (!fits) throw invalid("Voie de rattachement invalide.");
    }
    const json* evidence = member(object, "evidence");
    if (evidence == nullptr || !evidence->is_array()) throw invalid("Preuves absentes.");
    for (const json& proof : *evidence) {
      const json* source_id = proof.is_object() ? member(proof, "sourceId") : nullptr;
      if (!is_string(source_id)) throw invalid("Source absente.");
      source.reset();
      source.bind_all(text(source_id), project_id);
      if (!source.step()) throw invalid("Source d’un autre chantier ou indisponible.");
    }
  }
}

}  // namespace

domain::AppError invalid(std::string_view message) { return domain::AppError::validation(std::string(message)); }

bool on_rail(const json& object) {
  if (object.is_object() && object.value("kind", json()) == "joint") return true;
  const json* shape = object.is_object() ? member(object, "shape") : nullptr;
  if (!is_string(shape)) return false;
  return text(shape).starts_with("epi-") || std::ranges::find(track_side_shapes, text(shape)) != track_side_shapes.end();
}

void validate(const sqlite::Connection& db, const json& plan, std::int64_t now) {
  check_header(db, plan, now);
  const std::string& project_id = text(member(plan, "projectId"));
  const json* objects = member(plan, "objects");
  if (objects == nullptr || !objects->is_array() || objects->size() > max_objects)
    throw invalid("Limite de 10 000 objets.");
  Ids ids;
  ids.reserve(objects->size());
  for (std::size_t index = 0; index < objects->size(); ++index)
    check_object(db, (*objects)[index], project_id, index, ids);
  check_links(db, *objects, project_id, ids);
}

}  // namespace geo

// The notebook fuzz targets' workstation: an in-memory store holding the
// administrator, an active project, and the notebook they store.
#pragma once

#include "startup/database.hpp"

#include "sync_protocol/cahier_vt/notebook.hpp"

#include <string_view>

namespace notebook_fuzzing {

namespace cv = sync_protocol::cahier_vt;

inline constexpr std::string_view account = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
inline constexpr std::string_view project = "32cc2b5b-1a03-4616-b0d0-b7aad976d6ed";

/// A notebook in execution: unit fiche F1 of one operation, reserves r1 (with
/// photo-1) and r2.
inline cv::CahierVt stored_notebook() {
  cv::CahierVt n;
  n.state = "execution";
  n.creator = account;
  n.creator_name = "Anne Martin";
  n.created_at = "2025-06-01T08:00:00+00:00";
  n.updated_at = "2025-06-01T08:00:00+00:00";
  n.header.title = "Poste";
  n.header.number = "A12";
  cv::Fiche fiche;
  fiche.id = "f1f1f1f1f1f1f1f1f1f1";
  fiche.kind = "unit";
  fiche.template_number = 7;
  fiche.template_title = "Signal";
  fiche.identification = "Carré C1";
  cv::Operation operation;
  operation.id = "0a0a0a0a0a0a0a0a0a01";
  operation.label = "Contrôle";
  fiche.sections.push_back({"Rubrique", {operation}});
  n.fiches.push_back(fiche);
  n.reserves.push_back({"r1", 5, "Câble", "", std::nullopt, std::nullopt, {{"photo-1", "a.jpg"}}});
  n.reserves.push_back({"r2", 3, "Plaque", "", std::nullopt, std::nullopt, {}});
  return n;
}

/// A fresh in-memory store with the administrator 'id-admin' and the project.
inline sqlite::Connection seeded_store() {
  sqlite::Connection made = startup::open_database(":memory:");
  made.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES"
               "('id-admin','Anne','Martin','admin','x','admin','2024-01-01T00:00:00+00:00')");
  made.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
               "VALUES(?1,'Chantier','P-1','active','{}','id-admin','t','t')",
               project);
  return made;
}

}  // namespace notebook_fuzzing

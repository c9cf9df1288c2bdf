#include "cloud/purge_answers.hpp"

namespace cloud::business {

const common::Record<NotebookPurge>& NotebookPurge::record() {
  static const common::Record<NotebookPurge> record{"NotebookPurge", {
      common::required("purged", &NotebookPurge::purged),
      common::required("cahierId", &NotebookPurge::cahier_id),
      common::required("fiches", &NotebookPurge::fiches),
  }, common::UnknownFields::ignored, common::Forms::object_only};
  return record;
}

const common::Record<MissionPurge>& MissionPurge::record() {
  static const common::Record<MissionPurge> record{"MissionPurge", {
      common::required("purged", &MissionPurge::purged),
      common::required("missionId", &MissionPurge::mission_id),
  }, common::UnknownFields::ignored, common::Forms::object_only};
  return record;
}

const common::Record<PurgedNotebooks>& PurgedNotebooks::record() {
  static const common::Record<PurgedNotebooks> record{"PurgedNotebooks", {
      common::required("cahiers", &PurgedNotebooks::cahiers),
      common::required("fiches", &PurgedNotebooks::fiches),
  }, common::UnknownFields::ignored, common::Forms::object_only};
  return record;
}

const common::Record<PurgedMissions>& PurgedMissions::record() {
  static const common::Record<PurgedMissions> record{"PurgedMissions", {
      common::required("missions", &PurgedMissions::missions),
  }, common::UnknownFields::ignored, common::Forms::object_only};
  return record;
}

}  // namespace cloud::business

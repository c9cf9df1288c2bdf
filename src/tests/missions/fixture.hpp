// A bound workstation for the mission tests: the project fixture's
// application state and registry, plus builders of missions and entries
// and ways to store them, as the mission tables hold them, without the
// commands.
#pragma once

#include "missions/missions.hpp"
#include "tests/projects/fixture.hpp"

#include "sync_protocol/mission/mission.hpp"
#include "sync_protocol/mission/saisie.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace missions_testing {

namespace mission = sync_protocol::mission;
namespace notebook = sync_protocol::cahier_vt;

/// The bound central account of projects_testing: the acting account.
inline constexpr std::string_view me = projects_testing::account;
inline constexpr std::string_view other_agent = "22222222-2222-4222-8222-222222222222";
inline constexpr std::string_view manager = "11111111-1111-4111-8111-111111111111";
inline constexpr std::string_view notebook_id = "9a4e2f6c-0000-4000-8000-000000000001";
inline constexpr std::string_view stamp = "2026-12-01T08:00:00+00:00";

common::Uuid uuid(std::string_view text);

/// A target on the notebook of `notebook_id` unless told.
mission::Target target(std::string fiche, std::optional<std::string> installation = std::nullopt,
                       std::string_view notebook = notebook_id);
/// A mission "attribuee" of `assignee`, created by `manager`, on `targets`.
mission::Mission assigned(std::vector<mission::Target> targets, std::string_view assignee = me);
mission::Review review(std::string decision, std::string_view by = manager);
mission::Withdrawal withdrawal(bool kept = false, std::string_view by = manager);

/// A pointing signed by `signer`.
notebook::Record pointing(std::string value, std::string_view signer);
/// An entry of `author` for `target` of mission `mission_id`: its fiche holds
/// one pointing "o1" signed by the author.
mission::MissionSaisie entry(std::string_view mission_id, const mission::Target& target,
                             std::string_view author = me);
/// A reserve as an entry carries it (numbers from 9001).
notebook::Reserve reserve(std::string id, std::uint32_t number, std::vector<std::string> photos = {});

class MissionDesk : public projects_testing::Workstation {
 protected:
  /// `database` is ":memory:" or a file path.
  explicit MissionDesk(const std::string& database = ":memory:");

  template <class Work>
  auto with_db(Work&& work) {
    return state_->with_store("", [&](shell::Store& store) { return work(store.connection); });
  }

  /// A mission row; answers its id (a new one unless given).
  std::string store_mission(const mission::Mission& record, std::optional<std::string> id = std::nullopt,
                            std::optional<std::string> sync_error = std::nullopt,
                            std::string_view updated_at = stamp, std::optional<std::string> project = {});
  /// An entry row under its derived id, as the received or saved rows are;
  /// answers the id.
  std::string store_entry(const mission::MissionSaisie& record, bool late = false,
                          std::optional<std::string> project = {});
  /// A raw entry row (an unreadable payload, for instance).
  void store_raw_entry(const std::string& id, const std::string& mission_id, const std::string& payload,
                       std::string_view notebook = notebook_id);
  /// The notebook row `notebook_id` in the project, with `payload`.
  void store_notebook(const std::string& payload = "{}", std::string_view id = notebook_id);

  std::string project_;  // an active project
};

}  // namespace missions_testing

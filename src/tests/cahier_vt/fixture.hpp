// A workstation for the notebook tests: the project fixture's accounts and
// registry, a small valid notebook, and ways to seed notebook rows, acts and
// journal operations and to read what the notebook tables hold.
//
// The notebook: unit fiche F1 (operations op1, op2), reserves r1 (number 5)
// and r2 (number 3), in preparation, created by the administrator.
#pragma once

#include "cahier_vt/cahier_vt.hpp"
#include "tests/projects/fixture.hpp"

#include "sync_protocol/cahier_collaboration/event.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace cahier_vt_testing {

namespace cc = sync_protocol::cahier_collaboration;
namespace cv = sync_protocol::cahier_vt;

/// A notebook that passes its check, created by `creator`.
cv::CahierVt notebook(const std::string& creator);

/// The reserve change act `id` of reserve `reserve` on notebook `cahier`.
cc::Received reserve_act(const std::string& id, const std::string& cahier, const cv::Reserve& reserve,
                         const std::string& actor);

class NotebookDesk : public projects_testing::Workstation {
 protected:
  NotebookDesk();

  /// A notebook row and its history row as a local write leaves them.
  std::string seed_notebook(const cv::CahierVt& notebook, std::int64_t revision = 1);
  void seed_act(const std::string& cahier, const cc::Received& act, bool received = false);
  /// A journal row of `kind` for `entity` in `status`, after every other.
  void seed_operation(const std::string& kind, const std::string& entity, const std::string& status);

  /// Runs `work` on the held store's connection.
  template <class Work>
  auto on_db(Work&& work) {
    return state_->with_store("", [&](shell::Store& store) { return work(store.connection); });
  }

  /// Every row of the tables a notebook command may write, as text.
  std::string dump();

  /// The JSON argument form of a notebook.
  static nlohmann::json json_of(const cv::CahierVt& notebook);
  projects_testing::Reply create(const cv::CahierVt& notebook, const std::string& project);
  projects_testing::Reply save(const std::string& id, std::int64_t expected, const cv::CahierVt& notebook,
                               nlohmann::json seen = nullptr);
  /// The stored payload of a notebook row, read back.
  cv::CahierVt stored(const std::string& id);
  /// The bound workstation with a grant of `role` on the project.
  void bind_with_grant(std::optional<std::string> role = "responsable");

  std::string project_;  // active, allowed
};

}  // namespace cahier_vt_testing

// Fixtures of the serving and host tests: a small asset table packed in
// memory, the command road with a few rows served by test functions, and the
// two writes of the order tests.
#pragma once

#include "app/assets.hpp"
#include "app/packer/pack.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/registry.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace app::testing {

class FixtureTable {
 public:
  FixtureTable(std::initializer_list<packer::SourceFile> files) : FixtureTable(std::vector(files)) {}
  explicit FixtureTable(std::vector<packer::SourceFile> files) : packed_(packer::pack(std::move(files))) {
    for (const auto& entry : packed_.entries) records_.push_back({entry.key, entry.offset, entry.size});
    for (const auto& hash : packed_.script_hashes) script_hashes_.push_back({hash.kind, hash.source});
    page_hashes_.resize(packed_.pages.size());
    for (std::size_t i = 0; i < packed_.pages.size(); ++i) {
      for (const auto& hash : packed_.pages[i].hashes) page_hashes_[i].push_back({hash.kind, hash.source});
      pages_.push_back({packed_.pages[i].key, page_hashes_[i]});
    }
  }
  FixtureTable(const FixtureTable&) = delete;
  FixtureTable& operator=(const FixtureTable&) = delete;

  AssetTable table() const {
    return AssetTable({reinterpret_cast<const std::uint8_t*>(packed_.blob.data()), packed_.blob.size()}, records_,
                      script_hashes_, pages_);
  }
  packer::PackedTable& packed() { return packed_; }

 private:
  packer::PackedTable packed_;
  std::vector<AssetRecord> records_;
  std::vector<CspHash> script_hashes_;
  std::vector<std::vector<CspHash>> page_hashes_;
  std::vector<PageHashes> pages_;
};

/// The dispatcher over a registry that serves four rows with test functions:
///   map_kml_load {source}            a task: answers {"source": source} from the runtime and
///                                    hands the source to on_source, when set
///   read_reference_pdf {id}          raw bytes 00 01 FF
///   management_collection_cancel {id} fails with Validation "Nom invalide."
///   print_ite {bytes}                takes the calling window and keeps the bytes
/// The two synchronous ones keep the thread they ran on.
class CommandRoad {
 public:
  CommandRoad() {
    registry_.serve("map_kml_load", [this](std::string source) {
      if (on_source) on_source(source);
      return nlohmann::json{{"source", source}};
    });
    registry_.serve("read_reference_pdf",
                    [](shell::App&, std::string) { return shell::RawBytes{{0x00, 0x01, 0xFF}}; });
    registry_.serve("management_collection_cancel", [this](std::string) -> void {
      std::lock_guard lock(mutex_);
      ran_on_ = std::this_thread::get_id();
      throw domain::AppError::validation("Nom invalide.");
    });
    registry_.serve("print_ite", [this](shell::Window&, shell::Bytes bytes) {
      std::lock_guard lock(mutex_);
      printed_ = std::move(bytes);
      ran_on_ = std::this_thread::get_id();
    });
  }

  /// Set before the first call.
  std::function<void(const std::string&)> on_source;

  shell::App& app() { return app_; }
  shell::Registry& registry() { return registry_; }
  shell::Dispatcher& dispatcher() { return dispatcher_; }
  shell::Bytes printed() {
    std::lock_guard lock(mutex_);
    return printed_;
  }
  std::thread::id ran_on() {
    std::lock_guard lock(mutex_);
    return ran_on_;
  }

 private:
  shell::App app_{2, 1};
  shell::Registry registry_{app_};
  shell::Dispatcher dispatcher_{shell::AccessTable::standard(), registry_};
  std::mutex mutex_;
  shell::Bytes printed_;
  std::thread::id ran_on_;
};

/// What the order tests' two writes keep: save_project_record each value in
/// the order stored, map_feature_save a document at its revision.
struct KeptWrites {
  std::vector<std::string> values;
  std::int64_t revision = 0;
  std::string document;
};

/// The record of the order tests; the reading of the one labelled "held"
/// waits, while reading_hold is set, until released.
struct Written {
  std::string label;
};
struct ReadingHold {
  std::promise<void> started;
  std::shared_future<void> released;
};
inline std::atomic<ReadingHold*> reading_hold{nullptr};
inline void from_json(const nlohmann::json& value, Written& written) {
  written.label = value.at("label").get<std::string>();
  if (ReadingHold* held = reading_hold.load(); held != nullptr && written.label == "held") {
    held->started.set_value();
    held->released.wait();
  }
}

/// Serves the order tests' writes on `registry`, keeping them in `kept`,
/// managed in `app`: save_project_record {input: {label}} keeps the label
/// and answers it; map_feature_save {projectId, expectedRevision, event:
/// {label}} refuses another revision than the kept one ("Révision
/// périmée."), keeps the label and answers the next revision.
inline void serve_ordered_writes(shell::App& app, shell::Registry& registry, std::shared_ptr<KeptWrites> kept) {
  app.states().manage(std::move(kept));
  registry.serve("save_project_record", [](KeptWrites& writes, Written written) {
    writes.values.push_back(written.label);
    return written.label;
  });
  registry.serve("map_feature_save", [](KeptWrites& writes, std::string, std::optional<std::string>,
                                        std::int64_t expected, Written written) {
    if (expected != writes.revision) throw domain::AppError::validation("Révision périmée.");
    writes.document = written.label;
    return nlohmann::json(++writes.revision);
  });
}

}  // namespace app::testing

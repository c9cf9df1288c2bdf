// The byte commands of the bridge tests: rows that take and answer bytes,
// served by test functions over the host's own dispatcher.
//   fa_save_pdf {id, pdf, fileName}   keeps the bytes under id; answers their SHA-256 (hex)
//   read_reference_pdf {id}           answers the bytes kept under id, and forgets them
//   maintenance_merge_pdfs {parts}    answers the parts, one after the other
//   maintenance_export_pdfs {projectId, files: [{name, bytes}]}
//                                     answers [name, SHA-256 (hex)] of each file, its bytes
//                                     read as the binary value of the byte road only
//   map_kml_load {source}             hands the source to on_source (the page's report)
#pragma once

#include "common/hash.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/registry.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace app::testing {

// A file whose bytes travelled on the byte road inside its object.
struct RoadFile {
  std::string name;
  shell::Bytes bytes;
};

inline void from_json(const nlohmann::json& json, RoadFile& file) {
  if (!json.at("bytes").is_binary()) throw std::invalid_argument("the file's bytes came as numbers");
  file.name = json.at("name").get<std::string>();
  file.bytes = json.at("bytes").get_binary();
}

class ByteRoad {
 public:
  ByteRoad() {
    registry_.serve("fa_save_pdf", [this](shell::App&, std::string id, shell::Bytes pdf, std::string) {
      const std::string hex =
          common::sha256_hex({reinterpret_cast<const char*>(pdf.data()), pdf.size()});
      std::lock_guard lock(mutex_);
      kept_[id] = std::move(pdf);
      return std::optional<std::string>(hex);
    });
    registry_.serve("read_reference_pdf", [this](shell::App&, std::string id) {
      std::lock_guard lock(mutex_);
      const auto found = kept_.find(id);
      if (found == kept_.end()) throw domain::AppError::validation("Aucun octet gardé sous cet identifiant.");
      shell::RawBytes bytes{std::move(found->second)};
      kept_.erase(found);
      return bytes;
    });
    registry_.serve("maintenance_merge_pdfs", [](shell::App&, std::vector<shell::Bytes> parts) {
      if (parts.size() == 1) return shell::RawBytes{std::move(parts.front())};
      shell::RawBytes joined;
      for (const shell::Bytes& part : parts) joined.bytes.insert(joined.bytes.end(), part.begin(), part.end());
      return joined;
    });
    registry_.serve("maintenance_export_pdfs", [](shell::App&, std::string, std::vector<RoadFile> files) {
      nlohmann::json hashes = nlohmann::json::array();
      for (const RoadFile& file : files)
        hashes.push_back({file.name, common::sha256_hex({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()})});
      return std::optional<nlohmann::json>(hashes);
    });
    registry_.serve("map_kml_load", [this](std::string source) {
      if (on_source) on_source(source);
      return nlohmann::json(nullptr);
    });
  }

  /// Set before the first call.
  std::function<void(const std::string&)> on_source;

  shell::App& app() { return app_; }
  shell::Dispatcher& dispatcher() { return dispatcher_; }

 private:
  shell::App app_{2, 1};
  shell::Registry registry_{app_};
  shell::Dispatcher dispatcher_{shell::AccessTable::standard(), registry_};
  std::mutex mutex_;
  std::map<std::string, shell::Bytes> kept_;
};

}  // namespace app::testing

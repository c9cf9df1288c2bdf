// The byte commands of the bridge tests: rows that take and answer bytes,
// served by test functions over the host's own dispatcher.
//   fa_save_pdf {id, pdf, fileName}   keeps the bytes under id; answers their SHA-256 (hex)
//   read_reference_pdf {id}           answers the bytes kept under id, and forgets them
//   maintenance_merge_pdfs {parts}    answers the parts, one after the other
//   map_kml_load {source}             hands the source to on_source (the page's report)
#pragma once

#include "common/hash.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/registry.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace app::testing {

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

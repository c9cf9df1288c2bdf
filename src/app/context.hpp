// The application context: the program's whole configuration as one record,
// assembled once before a host starts and read-only from then on. Every value
// is fixed when the program is built.
#pragma once

#include "app/assets.hpp"
#include "app/version.hpp"
#include "app/window_icon.hpp"
#include "shell/access_control.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

/// The bundle identifier; the data and log directories are named after it.
inline constexpr std::string_view bundle_identifier = "com.corvantile.studio";

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

/// The one window the configuration creates.
struct WindowSettings {
  std::string label;
  std::string content;  // the embedded page it opens
  std::string title;
  int width;  // the size when not maximised, in logical pixels
  int height;
  int min_width;
  int min_height;
  bool maximized;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
using ContentSecurityPolicy = std::vector<CspDirective>;

/// Directives separated by "; ", each its name and sources separated by one blank.
std::string policy_text(std::span<const CspDirective> policy);

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // URL templates with {{target}}, {{arch}}, {{current_version}}
  std::string public_key;              // base64 of a minisign public-key file
  bool require_signed_version;         // the signature must state the version it was made for
  bool allow_downgrades;               // off: only a higher version counts as an update
};

/// The update settings of the build: the update server's endpoint and key.
UpdaterSettings built_in_updater();

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  Identity identity;
  WindowSettings window;
  ContentSecurityPolicy content_security_policy;
  UpdaterSettings updater;
  PackageInfo package;
  const WindowIcon& window_icon;
  const AssetTable& assets;
  const shell::AccessTable& access_table;  // which shell calls the front end may make
};

/// Assembles the record around the embedded front end `assets`.
Context build_context(const AssetTable& assets);

}  // namespace app

// Assembly of the application context, in the order identity, window,
// security, plug-in settings, package information, then the record itself.
#include "app/context.hpp"

#include "app/build_settings.hpp"

#include <stdexcept>

namespace app {

namespace {

// Feeds the identity, the window title and the package name, which therefore agree.
constexpr std::string_view product_name = "Corvantile Studio";

// The shell's own protocols as 'self' does not cover them: the asset protocol
// (access to local files, off) and the IPC protocol.
constexpr std::string_view asset_protocol_scheme = "asset:";
constexpr std::string_view asset_protocol_origin = "http://asset.localhost";
constexpr std::string_view ipc_protocol_scheme = "ipc:";
constexpr std::string_view ipc_protocol_origin = "http://ipc.localhost";

// A specific directive replaces default-src instead of adding to it, which is why 'self' is
// repeated wherever the program's own origin must stay allowed. 'wasm-unsafe-eval' permits
// compiling WebAssembly without permitting JavaScript's eval. The tile origin stands under both
// img-src and connect-src, so tiles can load as images or through fetch.
ContentSecurityPolicy configured_policy() {
  const std::string tiles(build_settings::tile_service_origin);
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src",
       {"'self'", std::string(asset_protocol_scheme), std::string(asset_protocol_origin), "data:", "blob:", tiles}},
      {"connect-src", {"'self'", std::string(ipc_protocol_scheme), std::string(ipc_protocol_origin), tiles}},
      {"worker-src", {"'self'", "blob:"}},
      {"font-src", {"'self'", "blob:", "data:"}},
      {"object-src", {"'none'"}},
      {"frame-src", {std::string(build_settings::maps_embed_source)}},
  };
}

}  // namespace

std::string policy_text(std::span<const CspDirective> policy) {
  std::string text;
  for (const CspDirective& directive : policy) {
    // The separator goes before every directive but the first, so none trails. Two directives give
    // "default-src 'self'; object-src 'none'".
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const std::string& source : directive.sources) text += ' ' + source;
  }
  return text;
}

// Only the host is filled in here; the names in double braces stay in the URL as literal text.
UpdaterSettings built_in_updater() {
  return {
      .endpoints = {"https://" + std::string(build_settings::update_server_host) +
                    "/stable/{{target}}/{{arch}}/{{current_version}}"},
      .public_key = std::string(build_settings::updater_public_key),
      .require_signed_version = true,
      .allow_downgrades = false,
  };
}

Context build_context(const AssetTable& assets) {
  Identity identity{std::string(product_name), std::string(build_settings::version), std::string(bundle_identifier)};

  WindowSettings window{
      .label = "main",
      .content = "index.html",
      .title = std::string(product_name),
      .width = 1280,
      .height = 820,
      .min_width = 900,
      .min_height = 640,
      .maximized = true,
  };

  UpdaterSettings updater = built_in_updater();

  // The identity keeps the version as text while the package needs it parsed, so the parse must
  // succeed before the package is built.
  auto version = SemVer::parse(build_settings::version);
  // The version text is a build constant; a bad one stops start-up with this message.
  if (!version) throw std::runtime_error("invalid built-in version: " + version.error());
  PackageInfo package{
      .name = std::string(product_name),
      .version = std::move(*version),
      .authors = "Corvantile Studio",
      .description = "Plateforme locale de signalisation ferroviaire",
      .package_name = "corvantile-studio",
  };

  // The record refers to the asset table without copying it, so the caller's table must outlive
  // the returned Context.
  return Context{
      .identity = std::move(identity),
      .window = std::move(window),
      .content_security_policy = configured_policy(),
      .updater = std::move(updater),
      .package = std::move(package),
      .window_icon = default_window_icon(),
      .assets = assets,
      .access_table = shell::AccessTable::standard(),
  };
}

}  // namespace app

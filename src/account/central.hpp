// The central account as the areas reach it: the folder of the active data,
// and the connection to the central services that cloud/ provides when it
// starts (cloud::init calls provide):
//
//   const auto [token, proof] = account::access_token(app);       // AppError on refusal
//   const account::Service service = account::service(app);      // documentary origin and trust
//
// Before cloud/ provided the connection, every call is refused as a missing
// central account state (Storage, account::io_error).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace shell {
class App;
}

namespace account {

/// The documentary service as a client reaches it: its HTTPS origin (no
/// trailing path), the PEM file of the one certificate authority trusted
/// instead of the system's (empty: the system's) and the development switch
/// (never on).
struct Service {
  std::string documentary;
  std::string authority;
  bool development = false;
};

/// What cloud/ provides, each taking the application with its central state.
struct Connection {
  /// (access token, device proof) of the signed-in account.
  std::pair<std::string, std::string> (*access_token)(shell::App&) = nullptr;
  /// The same for publishing: the permission references.publish and a recent
  /// multi-factor authentication.
  std::pair<std::string, std::string> (*publication_access_token)(shell::App&) = nullptr;
  Service (*service)(shell::App&) = nullptr;
  /// The signed-in account's subject, none when no profile is signed in.
  std::optional<std::string> (*signed_in_subject)(shell::App&) = nullptr;
};

/// Sets the connection the calls below go through; a later call replaces it.
void provide(const Connection& connection);

std::pair<std::string, std::string> access_token(shell::App& app);
std::pair<std::string, std::string> publication_access_token(shell::App& app);
Service service(shell::App& app);
std::optional<std::string> signed_in_subject(shell::App& app);

/// The refusal of a call that finds no central account state.
[[noreturn]] void no_central_state();

/// The folder of the active data: in central mode, after the write guard,
/// the activated profile (Session "Aucun profil central ouvert" without
/// one); otherwise the application data folder.
std::filesystem::path root(shell::App& app);

}  // namespace account

// One documentary operation at a time: the process-wide slot (Running), the
// user's cancel request, the progress record the status screen polls, the
// rights check of the remote commands, the error constructors and the
// documentary credential kept in the system keychain.
//
//   const references::remote::Running slot = references::remote::Running::start("Nettoyage des transferts abandonnés");
//   references::remote::set_progress("Téléchargement", 0, size);
//   ...                      // the work hands `cancelled` to the transfers it runs
//   // the slot is free again when `slot` goes out of scope, on every path
//
// Only work that holds the slot observes the cancel request; a request made
// while nothing runs changes nothing.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace references::remote {

inline std::atomic<bool> RUNNING{false};
inline std::atomic<bool> CANCEL{false};

inline constexpr std::string_view storage_message =
    "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.";
inline constexpr std::string_view cancelled_message = "Opération annulée — données validées conservées.";
inline constexpr std::string_view keychain_service = "com.corvantile.studio.references";

/// The guard of the slot: holding one means RUNNING is true.
class Running {
 public:
  /// Takes the slot, clears an earlier cancel request and posts `label`
  /// with done 0 and total 0; Validation "Une opération documentaire est
  /// déjà en cours." when it is taken, nothing else changed.
  static Running start(std::string_view label);

  Running(Running&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  Running& operator=(Running&&) = delete;
  Running(const Running&) = delete;
  ~Running();

 private:
  Running() = default;
  bool held_ = true;
};

/// Replaces the whole progress record.
void set_progress(std::string_view label, std::uint64_t done, std::uint64_t total);
/// The record's `done`; 0 without a record or with an unusable lock.
std::uint64_t progress_done();
/// Sets `done` to min(base + offset, total), the sum saturating; nothing
/// without a record.
void progress_offset(std::uint64_t base, std::uint64_t offset);
/// A copy of the record, or none before the first operation.
std::optional<nlohmann::json> progress();

/// Validation cancelled_message when the running operation's cancel was asked.
void cancelled();
/// Raises the cancel flag when an operation holds the slot; answers whether
/// it did.
bool request_cancel();

/// Storage storage_message, for any low-level failure.
domain::AppError internal();
/// Validation with the documentary service's refusal unchanged.
domain::AppError protocol(std::string message);
/// Validation with the module's own refusal unchanged.
domain::AppError invalid(std::string message);

/// The signed-in user, the session refreshed; with `publication`, the
/// central permission "references.publish" (when the central account is
/// enabled) and then the administrator's role.
domain::User user(shell::AppState& state, bool publication);

/// The keychain account of a local user's documentary right ("read" or
/// "publish").
std::string credential(std::string_view user_id, std::string_view right);
/// The stored credential, or none. Session refusal in central mode;
/// Validation "Le coffre natif est verrouillé ou indisponible." when the
/// keychain fails.
std::optional<std::string> token(std::string_view user_id, std::string_view right);

/// The credentials of a documentary request.
struct Bearer {
  std::optional<std::string> token;
  std::optional<std::string> proof;
};

/// With the central account, its access token and device proof (its
/// refusals unchanged); without it, the user's "read" credential, else the
/// "publish" one, else none, both read before choosing, and no proof;
/// the refusal of `token` when the keychain cannot be read.
/// Blocks: call it on the blocking pool.
Bearer bearer(shell::App& app, std::string_view user_id);

/// The user may read the reference library itself: its `references` right,
/// or without library rights the administrator's role.
bool references_allowed(const domain::User& user);

/// The right a library synchronisation reads under: "ns1" without library
/// rights or with the `ns1` right, else "references".
std::string_view library_area(const domain::User& user);

/// The remote library's state as the status screen shows it; the session is
/// checked without counting as activity.
nlohmann::json status(shell::Store& store);

}  // namespace references::remote

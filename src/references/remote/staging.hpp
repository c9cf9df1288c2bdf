// Resumable downloads of the documentary service's PDF objects: the partial
// file "reference-staging/{sha256}.part" grows chunk by chunk, resumes with a
// byte range after a broken connection, and is hard-linked into
// "reference-objects/{sha256}.pdf" only once its length, SHA-256 and page
// count match the catalogue entry. The transfers of a workstation are
// serialised by the exclusive lock "reference-staging/sync.lock".
//
//   const local_storage::posix::UniqueFd held = transfer::lock(root / "reference-staging");
//   transfer::download(client, root, entry, token, references::remote::cancelled);
//
// Everything here blocks (disk and network): run it on the blocking pool,
// never with the store held.
#pragma once

#include "local_storage/posix_file.hpp"
#include "reference_protocol/catalog_file.hpp"
#include "references/remote/ranged_answer.hpp"
#include "references/remote/transfer.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace references::remote::transfer {

/// The largest object accepted, in bytes.
inline constexpr std::uint64_t object_cap = 104'857'600;

/// Creates the folder (0700) and refuses a symbolic link there with
/// Validation "Répertoire symbolique refusé.".
void directory(const std::filesystem::path& folder);

/// Creates the folder as `directory` does (a symbolic link refused) and takes
/// the exclusive lock on its "sync.lock" without waiting: Validation "Une
/// synchronisation est déjà en cours sur ce poste." when it is held,
/// "Fichier symbolique ou irrégulier refusé." when the lock path is not a
/// regular file. The lock lasts as long as the handle.
local_storage::posix::UniqueFd lock(const std::filesystem::path& folder);

/// Whether the file at `path` is the entry's object: its length and SHA-256,
/// and with `check_pages` an acceptable PDF of the entry's page count
/// (Validation when the count differs or the PDF is refused).
bool verified(const std::filesystem::path& path, const reference_protocol::File& entry, bool check_pages);

/// verified, answering the very bytes that were checked, or none.
std::optional<std::vector<std::uint8_t>> verified_object(const std::filesystem::path& path,
                                                         const reference_protocol::File& entry, bool check_pages);

/// Fetches the entry's object from the origin into the store under `root`,
/// resuming its partial file, in at most 3 attempts; reports the bytes on
/// top of the progress count it found. Nothing is sent when the store already
/// holds the object. A central token goes only to the documentary origin.
void download(const Client& client, const std::filesystem::path& root, const reference_protocol::File& entry,
              const std::optional<std::string>& token, const CancelCheck& check);

/// Links the verified partial file into the store as the object, setting
/// aside a stored object that no longer verifies, then removes the partial.
void promote(const std::filesystem::path& partial, const std::filesystem::path& object,
             const reference_protocol::File& entry, const CancelCheck& check);

/// The time after which an abandoned partial download may be removed.
inline constexpr std::chrono::seconds abandoned_after{2'592'000};

/// Removes the partial downloads of `folder` (regular files named by a
/// SHA-256 and ".part") last written more than abandoned_after before `now`;
/// answers how many. The caller holds the lock.
std::uint64_t remove_abandoned(const std::filesystem::path& folder, std::filesystem::file_time_type now);

}  // namespace references::remote::transfer

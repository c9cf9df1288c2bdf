// The resumable upload of one local PDF object of a publication: the object
// is checked and read once, then sent in chunks of at most 1 MiB, each
// preceded by the service's offset and acknowledged with the next one.
//
//   co_await transfer::upload(app.runtime(), client, token, operation_id, root, file);
//
// The caller holds the documentary slot and "sync.lock".
#pragma once

#include "reference_protocol/catalog_file.hpp"
#include "references/remote/transfer.hpp"
#include "shell/runtime.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace references::remote::transfer {

inline constexpr std::size_t upload_chunk = 1'048'576;
inline constexpr std::chrono::milliseconds upload_retry_wait{500};

/// Sends the object "reference-objects/{sha256}.pdf" under `root` to
/// "/api/publications/{operation_id}/objects/{sha256}" from the offset the
/// service holds; the progress counts the service's offset on top of the
/// count found at the start. Validation "Objet local à publier corrompu."
/// when the object is not the entry's; two retries 500 ms apart after a
/// chunk that got no answer, then "Envoi interrompu : réessayez la même
/// publication.".
asio::awaitable<void> upload(shell::Runtime& runtime, const Client& client, std::optional<std::string> token,
                             std::string operation_id, std::filesystem::path root, reference_protocol::File file);

}  // namespace references::remote::transfer

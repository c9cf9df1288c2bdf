/*
 * Fetches one object of the catalogue over HTTP into a partial file, checks it in memory and
 * hard-links it into the object store. download runs up to three rounds of Attempt::run, whose
 * callbacks feed the partial file and an in-memory copy side by side, and promote then gives the
 * checked file its final name. Progress survives between calls on disk alone: the partial's length
 * is the next resume offset, and a stored object is verified again before it is relied on. The
 * functions that change the staging folder do not take the lock themselves, so the caller gets it
 * from lock first.
 */
#include "references/remote/staging.hpp"

#include "net/curl_url.hpp"
#include "account/guard.hpp"
#include "common/hash.hpp"
#include "database/stamps.hpp"
#include "local_storage/atomic_write.hpp"
#include "local_storage/blob_writer.hpp"
#include "local_storage/stored_files.hpp"
#include "platform/folders.hpp"
#include "reference_protocol/fields.hpp"
#include "references/pdf_acceptance.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/received_object.hpp"
#include "references/remote/refusals.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <span>
#include <thread>

namespace references::remote::transfer {
namespace {

namespace fs = std::filesystem;
using domain::AppError;

constexpr int attempts = 3;
constexpr std::string_view irregular = "Fichier symbolique ou irrégulier refusé.";
constexpr std::string_view interrupted = "Connexion interrompue pendant le téléchargement.";

// A header value of visible ASCII (tab and space allowed), else none.
std::optional<std::string_view> visible(std::optional<std::string_view> value) {
  // An absent value and one holding a control or non-ASCII byte both come out as none, so the
  // callers treat a malformed header as a missing one.
  if (!value) return std::nullopt;
  const bool clean = std::ranges::all_of(*value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7f);
  });
  return clean ? value : std::nullopt;
}

// What lies at `path` itself, a symbolic link not followed; the storage
// message when it cannot be looked at.
fs::file_status inspect(const fs::path& path) {
  // A missing file may set the error as well as the not_found type; that is an ordinary answer
  // here, and only other errors throw.
  std::error_code error;
  const fs::file_status found = fs::symlink_status(path, error);
  if (error && found.type() != fs::file_type::not_found) throw internal();
  return found;
}

// Follows links, unlike inspect: a link to a missing target counts as absent.
bool exists_following(const fs::path& path) {
  std::error_code error;
  const bool found = fs::exists(path, error);
  if (error) throw internal();
  return found;
}

// A file already gone is no error: fs::remove then answers false and leaves the error clear.
void remove_file(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error) throw internal();
}

// The same scheme, host and port, and no credentials in the URL.
bool same_authority(const std::string& url, const std::string& origin) {
  struct Parts {
    std::string scheme, host, port;
    bool credentials = false;
  };
  const auto parse = [](const std::string& text) -> std::optional<Parts> {
    const net::Url handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    Parts parts;
    const auto part = [&](CURLUPart which, unsigned flags, std::string& into) {
      char* value = nullptr;
      if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK) return false;
      into = value;
      curl_free(value);
      return true;
    };
    // CURLU_DEFAULT_PORT fills in a port the URL leaves out, so an https URL without one equals
    // the same URL naming 443.
    if (!part(CURLUPART_SCHEME, 0, parts.scheme) || !part(CURLUPART_HOST, 0, parts.host) ||
        !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, parts.port))
      return std::nullopt;
    std::string ignored;
    // curl_url_get fails for a part the URL does not have, so a success on either one means
    // credentials are present.
    parts.credentials = part(CURLUPART_USER, 0, ignored) || part(CURLUPART_PASSWORD, 0, ignored);
    return parts;
  };
  const std::optional<Parts> destination = parse(url);
  if (!destination) throw invalid("Destination documentaire invalide");
  const std::optional<Parts> home = parse(origin);
  if (!home) throw internal();
  return !destination->credentials && destination->scheme == home->scheme && destination->host == home->host &&
         destination->port == home->port;
}

// Whether `bytes`, of SHA-256 `digest`, are the entry's object; with
// `check_pages` an acceptable PDF of the entry's page count.
bool matches(std::span<const std::uint8_t> bytes, std::string_view digest, const reference_protocol::File& entry,
             bool check_pages) {
  // A wrong length or digest answers false, but a wrong page count throws: the bytes are then the
  // very object the entry names, and fetching them again would not change the count.
  if (bytes.size() != entry.size || digest != entry.sha256) return false;
  if (!check_pages) return true;
  if (catalog::validate_pdf(bytes) != entry.pages)
    throw invalid("Le nombre de pages PDF ne correspond pas au manifeste.");
  return true;
}

// Holds references to download's arguments and locals, so it must not outlive that call. `base` is
// the progress count from before this object.
struct Attempt {
  const Client& client;
  const std::string& path;
  const std::optional<std::string>& token;
  const reference_protocol::File& entry;
  const fs::path& partial;
  const fs::path& object;
  std::uint64_t base;
  const CancelCheck& check;

  // One request from `offset`; the object is stored when it returns. The
  // partial file's plain bytes are kept and hashed while they come, so that
  // the verification needs no second reading of the file.
  void run(std::uint64_t offset) const {
    net::HttpRequest request = transfer::request(client, "GET", path, token);
    // From offset 400 this asks for "bytes=400-", all that follows the 400 bytes held; offset 0
    // sends no Range and asks for the whole object.
    if (offset != 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    // Opened by on_head only once the answer is accepted, so a refused answer writes nothing to
    // the partial; on_chunk relies on it being open.
    std::optional<local_storage::BlobWriter> writer;
    ReceivedObject kept(std::min(object_cap, entry.size));
    request.on_head = [&](const net::HttpAnswer& head) {
      if (head.status == 403) throw http_error(403);
      // The server cannot serve a range from this offset, so the partial is dropped and the next
      // attempt starts from zero.
      if (head.status == 416) {
        if (inspect(partial).type() != fs::file_type::not_found) remove_file(partial);
        throw invalid("Partiel périmé : reprise depuis zéro.");
      }
      const bool append = resume(head.status, visible(head.header("Content-Range")), offset, entry.size);
      if (const auto type = visible(head.header("Content-Type")); type && type->find("text/html") != std::string_view::npos)
        throw invalid("Challenge HTML reçu à la place du PDF.");
      // When the answer is not a continuation, the count restarts at 0. For an entry of 1000 bytes
      // and an offset of 400, Content-Length must be 600 when appending and 1000 otherwise.
      const std::uint64_t start = append ? offset : 0;
      progress_offset(base, start);
      if (head.header("Content-Length") && content_length(head) != entry.size - start)
        throw invalid("Longueur HTTP différente du manifeste.");
      writer = local_storage::BlobWriter::open(partial, append);
      if (append) {
        // The digest and the page count need the object from its first byte, so the part already
        // on disk goes into `kept` ahead of the new chunks. Another length than `start` means the
        // file changed after the offset was taken.
        const std::vector<std::uint8_t> prefix = local_storage::read(partial, object_cap);
        if (prefix.size() != start) throw internal();
        kept.append(prefix);
      }
    };
    request.on_chunk = [&](std::string_view chunk) {
      check();
      // Tested before either copy grows, so neither can pass the entry's size or object_cap,
      // whichever is smaller.
      if (kept.size() + chunk.size() > std::min(object_cap, entry.size)) throw invalid("Flux PDF trop volumineux.");
      const std::span bytes(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
      writer->write(bytes);
      kept.append(bytes);
      progress_offset(base, kept.size());
    };
    try {
      client.http.send(request);
    } catch (const net::HttpFailure&) {
      // As an AppError, the broken connection is caught by download's loop; the partial stays, and
      // the next attempt resumes from its length.
      throw invalid(std::string(interrupted));
    }
    // Synced and closed before the check, because promote links this same file under its final
    // name rather than copying it.
    writer->sync();
    writer.reset();
    // A short body keeps its partial, so the next attempt asks only for the rest.
    if (kept.size() < entry.size) throw invalid("PDF tronqué.");
    // A file of full length with a wrong digest cannot be mended by appending, so it is removed
    // and the next attempt starts over.
    if (!matches(kept.bytes(), kept.sha256_hex(), entry, true)) {
      remove_file(partial);
      throw invalid("Échec de vérification du SHA-256.");
    }
    promote(partial, object, entry, check);
  }
};

}  // namespace

void directory(const fs::path& folder) {
  std::error_code error;
  platform::make_folders_below(folder.parent_path(), folder, error);
  // Only this error code stands for a symbolic link and gets its own message; other failures are
  // internal.
  if (error == std::errc::too_many_symbolic_link_levels) throw invalid("Répertoire symbolique refusé.");
  if (error) throw internal();
}

local_storage::posix::UniqueFd lock(const fs::path& folder) {
  std::error_code error;
  platform::make_folders_below(folder.parent_path(), folder, error);
  if (error) throw internal();
  const fs::path path = folder / "sync.lock";
  const fs::file_status found = inspect(path);
  if (found.type() != fs::file_type::not_found && !fs::is_regular_file(found)) throw invalid(std::string(irregular));
  // O_NOFOLLOW refuses a link put there after inspect looked; the earlier test gives the clearer
  // message.
  local_storage::posix::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) throw internal();
  // flock ties the lock to this open file: closing the returned handle releases it, as does the
  // end of the process, and sync.lock itself stays on disk.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
    throw invalid("Une synchronisation est déjà en cours sur ce poste.");
  return file;
}

std::optional<std::vector<std::uint8_t>> verified_object(const fs::path& path, const reference_protocol::File& entry,
                                                         bool check_pages) {
  // A missing path, or a link to nothing, answers none; a link to an existing file passes this
  // test and is refused by the next, which does not follow it.
  if (!exists_following(path)) return std::nullopt;
  if (!fs::is_regular_file(inspect(path))) throw invalid(std::string(irregular));
  std::vector<std::uint8_t> bytes;
  try {
    bytes = local_storage::read(path, object_cap);
  } catch (const AppError&) {
    // A file that cannot be read counts as unverified, so download goes on to fetch it again.
    return std::nullopt;
  }
  // The length comes first so that a file it already rules out is not hashed: the digest is an
  // argument of matches, computed before matches makes its own comparison.
  if (bytes.size() != entry.size ||
      !matches(bytes, common::sha256_hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()}), entry,
               check_pages))
    return std::nullopt;
  return bytes;
}

bool verified(const fs::path& path, const reference_protocol::File& entry, bool check_pages) {
  return verified_object(path, entry, check_pages).has_value();
}

void download(const Client& client, const fs::path& root, const reference_protocol::File& entry,
              const std::optional<std::string>& token, const CancelCheck& check) {
  const std::string path = "/objects/" + entry.sha256 + ".pdf";
  // Runs before any folder is made or request sent. The joined URL is parsed again, since
  // appending a path to the origin text does not by itself prove that the host is unchanged.
  if (account::enabled() && token && !same_authority(client.origin + path, client.origin))
    throw invalid("Un token central ne peut être envoyé à une autre autorité");
  // Read once, so that a retry or a resume reports this object's bytes on top of the same count
  // instead of adding them twice.
  const std::uint64_t base = progress_done();
  const fs::path objects = root / "reference-objects";
  const fs::path staging = root / "reference-staging";
  directory(objects);
  directory(staging);
  const fs::path object = objects / (entry.sha256 + ".pdf");
  const fs::path partial = staging / (entry.sha256 + ".part");
  // A stored object that does not match falls through to the transfer, and promote sets it aside
  // later.
  if (verified(object, entry, true)) {
    progress_offset(base, entry.size);
    return;
  }
  const Attempt attempt{client, path, token, entry, partial, object, base, check};
  std::optional<AppError> last;
  for (int round = 0; round < attempts; ++round) {
    // Waits 300 ms before the second attempt and 600 ms before the third.
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300 * round));
    check();
    const fs::file_status found = inspect(partial);
    if (found.type() != fs::file_type::not_found) {
      if (!fs::is_regular_file(found)) throw invalid(std::string(irregular));
      const std::uint64_t held = local_storage::download_offset(partial);
      // A complete partial, left by a run that stopped before promoting it, is used without any
      // request.
      if (held == entry.size && verified(partial, entry, true)) {
        promote(partial, object, entry, check);
        progress_offset(base, entry.size);
        return;
      }
      // For an entry of 1000 bytes, a partial of 400 is kept for resuming; one of 1200, or one of
      // 1000 that failed the check above, cannot be a usable prefix and is removed.
      if (held >= entry.size) remove_file(partial);
    }
    // Asked again because the partial may just have been removed.
    const std::uint64_t offset = exists_following(partial) ? local_storage::download_offset(partial) : 0;
    try {
      attempt.run(offset);
      return;
    } catch (const AppError& error) {
      // A Forbidden refusal ends the download at once; other AppErrors are kept, and the last one
      // is thrown when the rounds run out.
      if (error.kind() == domain::ErrorKind::Forbidden) throw;
      last = error;
    }
  }
  throw *last;
}

void promote(const fs::path& partial, const fs::path& object, const reference_protocol::File& entry,
             const CancelCheck& check) {
  check();
  if (exists_following(object)) {
    // The length and digest identify the object, so the pages are not counted again; the partial
    // is then redundant.
    if (verified(object, entry, false)) {
      remove_file(partial);
      return;
    }
    if (!fs::is_regular_file(inspect(object))) throw invalid(std::string(irregular));
    std::error_code error;
    // The damaged object is kept under a random name, which also frees the path for the link
    // below.
    fs::rename(object, object.parent_path() / (entry.sha256 + ".corrupt-" + database::random_uuid()), error);
    if (error) throw internal();
  }
  // link never replaces an existing file, as rename would. If the object appeared in the meantime,
  // it is accepted only when it verifies. Both folders must be on the same filesystem.
  if (::link(partial.c_str(), object.c_str()) != 0) {
    if (errno != EEXIST || !verified(object, entry, false)) throw internal();
  }
  try {
    // The new name is synced before the old one goes, so a crash in between leaves at least one of
    // them. A partial left over that way is later taken by remove_abandoned.
    local_storage::posix::sync_directory(object.parent_path());
  } catch (const AppError&) {
    throw internal();
  }
  remove_file(partial);
}

std::uint64_t remove_abandoned(const fs::path& folder, fs::file_time_type now) {
  std::uint64_t removed = 0;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) throw internal();
  // A failed increment turns the iterator into the end one, so the loop stops and the test after
  // it reports the error.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const std::string name = entry.path().filename().string();
    constexpr std::string_view suffix = ".part";
    // Names of another form are left alone, sync.lock in the same folder among them.
    if (!name.ends_with(suffix) ||
        !reference_protocol::valid_hash(std::string_view(name).substr(0, name.size() - suffix.size())))
      continue;
    const fs::file_status found = entry.symlink_status(error);
    if (error) throw internal();
    if (!fs::is_regular_file(found)) continue;
    const fs::file_time_type written = entry.last_write_time(error);
    if (error) throw internal();
    // A file dated after `now` is kept, as is one exactly at the limit of 2,592,000 seconds, which
    // is 30 days.
    if (written > now || now - written <= abandoned_after) continue;
    // A false answer means the file vanished meanwhile, which should not happen under the lock and
    // counts as a failure.
    if (!fs::remove(entry.path(), error) || error) throw internal();
    ++removed;
  }
  if (error) throw internal();
  return removed;
}

}  // namespace references::remote::transfer

// Whole-file replacement and the resume offset of partial downloads.
//
// Every file is replaced the one way of replace_whole(): written to a
// temporary file ".tmp" + six random letters and digits in the same
// directory (created exclusively, never through a link), every byte written,
// flushed to the device, renamed over the destination, and the directory
// flushed: a reader sees the old bytes or the new ones, never a mixture, and
// a crash leaves at worst a stray temporary file. The program's own files are
// replaced with mode 0600 under the pre-update write gate (write_gate.hpp);
// the files the user chose go through replace_file.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace local_storage {

/// ".tmp" followed by six random letters and digits.
std::string temporary_name();

/// What a replacement came to. Up to the rename (not_created: no temporary
/// file could be made; not_written, not_renamed, exists) the destination
/// keeps its bytes and no temporary file is left; not_synced: the new file is
/// in place but its directory could not be flushed, so it may not survive a
/// power cut.
enum class Replaced { done, not_created, not_written, not_renamed, exists, not_synced };

struct Replacement {
  unsigned mode = 0600;       // the temporary file's creation mode, before the umask
  bool over_existing = true;  // false: an existing destination is kept (Replaced::exists)
};

/// The one writer of whole files: `fill` writes the new content into the
/// temporary file's descriptor; whatever it throws counts as not_written.
Replaced replace_whole(const std::filesystem::path& path, const std::function<void(int)>& fill,
                       Replacement how = {});

/// Replaces the file's content with exactly `bytes`. Throws UpdatePaused while
/// writes are paused, Validation when the gate is broken, the sealed-storage
/// error for any other failure; the destination then keeps its content.
void atomic_raw(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

/// Stores `bytes` sealed or plain as the path requires: the bytes of
/// encoded(), replaced as atomic_raw() does; a sealed file is sealed into the
/// temporary file a few chunks at a time.
void atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

/// The plaintext bytes already held in a partial download: 0 when there is no
/// file. An unreadable sealed file "x.part" is moved aside as
/// "x.interrupted-<uuid>" and counts as 0, so the download starts again.
std::uint64_t download_offset(const std::filesystem::path& path);

}  // namespace local_storage

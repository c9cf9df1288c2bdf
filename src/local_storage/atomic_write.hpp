// Whole-file replacement and the resume offset of partial downloads.
//
// A replaced file is written to a temporary file ".tmp" + six random letters
// and digits in the same directory (created exclusively, mode 0600), flushed
// to the device, renamed over the destination, and the directory flushed: a
// reader sees the old bytes or the new ones, never a mixture, and a crash
// leaves at worst a stray temporary file. Replacements obey the pre-update
// write gate (updates/backup.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace local_storage {

/// ".tmp" followed by six random letters and digits.
std::string temporary_name();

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

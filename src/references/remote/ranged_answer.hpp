// How a ranged object answer continues a partial download.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace references::remote::transfer {

/// Whether an answer continues the partial file of `offset` bytes (206 with
/// exactly "bytes {offset}-{size - 1}/{size}") or starts it over (200).
/// Validation "Content-Range incohérent." for another range, "Téléchargement
/// refusé : HTTP {status}." for another status.
bool resume(long status, std::optional<std::string_view> content_range, std::uint64_t offset, std::uint64_t size);

}  // namespace references::remote::transfer

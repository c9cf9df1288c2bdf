// The pure rules of a collection reading's run: which pages are read as
// title-block pages, how pending pages are grouped into OCR batches, which
// engine identifier a cached page is kept under, what a refused OCR answer
// means, and how the result is shrunk to its stored size.
//
//   for (const auto& batch : collection::batches(pending)) ...
//   const auto [fatal, message] = collection::refusal(429, "");
//   nlohmann::json stored = collection::fit(std::move(result), collection::max_result_bytes);
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace collection {

/// The largest stored result, in bytes of compact JSON.
inline constexpr std::size_t max_result_bytes = 61'440;
/// The largest total weight of one batch of pages.
inline constexpr std::uint32_t max_batch_weight = 8;

/// A refused OCR answer: whether it stops the reading, and why.
struct Refusal {
  bool fatal = false;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

/// The French reason of a refused OCR answer; its `code` wins over `status`.
Refusal refusal(std::uint16_t status, std::string_view code);

/// Page 1, or a page whose folded text names a transmittal list, a directory
/// or a document's codification.
bool is_garde(std::uint32_t page, std::string_view text);

/// Pending (page, weight) pairs in ascending page order grouped into batches
/// of total weight at most 8 (a heavier page alone).
std::vector<std::vector<std::uint32_t>> batches(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pending);

/// The engine identifier of a page read with `weight` tiles.
std::string engine(std::uint32_t weight);
/// The engine identifier of a title-block page read with `weight` tiles.
std::string garde_engine(std::uint32_t weight);

/// The result shrunk, in at most four passes over its gardes, until its
/// compact JSON holds at most `limit` bytes.
nlohmann::json fit(nlohmann::json result, std::size_t limit);

}  // namespace collection

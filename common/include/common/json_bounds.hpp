// Bounds checked on a JSON value's text before anything is built from it:
// one linear pass that allocates nothing, stops at the first bound passed
// (the values in all and the tree as their array or object closes), and
// estimates what the nlohmann::json tree of the value will take.
//
//   const common::JsonReading reading = common::read_bounded(text, {.items = 1'000, .depth = 8});
//   if (reading.passed) refuse();
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

/// What one value may hold; 0 leaves a bound unchecked.
struct JsonBounds {
  std::size_t items = 0;         // elements of one array, members of one object
  std::size_t depth = 0;         // arrays and objects open at once, the value's own counted
  std::size_t nodes = 0;         // values in all, the value itself and every element and member value
  std::size_t string_bytes = 0;  // bytes of one string or name, escapes decoded
  std::size_t tree_bytes = 0;    // the estimated tree (JsonReading::tree_bytes)
};

struct JsonReading {
  bool passed = false;  // some bound was passed; the pass stopped there
  /// What parse_json's tree of the value takes on the heap with libstdc++
  /// and glibc (chunks with their headers, vectors at the capacity their
  /// growth leaves), its own 16-byte slot included; partial when passed.
  std::size_t tree_bytes = 0;
};

/// Reads `text`, one JSON value the strict reader accepts (as object_members
/// checks a member's), within `bounds`. On such text, a bound is passed
/// exactly when parse_json's value of the text (with the same
/// `byte_arrays_at`) holds more than it: more items in one array or object,
/// more arrays and objects open at once, more values, a longer string or
/// name, a larger tree estimate. On other text it stays within the text and
/// fixed memory and answers something; nesting past json_max_depth counts as
/// passed. With `byte_arrays_at`, each array of byte values there (at least
/// one) is one value, a byte string: it opens no level, its elements count
/// as no items or values, and its tree is its bytes; so an array there may
/// open past the depth bound, and passes it only once it holds anything else
/// or closes empty.
JsonReading read_bounded(std::string_view text, const JsonBounds& bounds, int byte_arrays_at = 0);

}  // namespace common

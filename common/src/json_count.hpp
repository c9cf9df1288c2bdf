// The counts of read_bounded (common/json_bounds.hpp) over one value, fed a
// token at a time: by its own pass over the bytes, and by object_members
// while it checks a wanted member's value.
#pragma once

#include "common/json.hpp"
#include "common/json_bounds.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace common::detail {

// What glibc's malloc takes for a request of `bytes`: the request and its
// header rounded up to 16, at least 32.
constexpr std::size_t chunk(std::size_t bytes) {
  return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

class BoundsCount {
 public:
  BoundsCount(const JsonBounds& bounds, int byte_arrays_at)
      : byte_arrays_at_(byte_arrays_at > 0 ? static_cast<std::size_t>(byte_arrays_at) : SIZE_MAX),
        items_(most(bounds.items)),
        depth_(std::min(most(bounds.depth), frames_.size())),
        nodes_most_(most(bounds.nodes)),
        string_bytes_(most(bounds.string_bytes)),
        tree_most_(most(bounds.tree_bytes)) {}

  // Each of these answers false at the first bound passed; the values in
  // all and the tree are checked as each array or object closes, and by within().

  bool name(std::size_t length) {
    if (length > string_bytes_) return false;
    tree_ += string_heap(length);
    return true;
  }

  bool string_value(std::size_t length) {
    if (length > string_bytes_ || !value_begins(false)) return false;
    tree_ += string_value_bytes + string_heap(length);
    return true;
  }

  // A number or a literal; `byte` for an integer from 0 to 255.
  bool scalar(bool byte) { return value_begins(byte); }

  // An array that may read as a byte string is one value, not a level: past
  // the depth bound, it passes it only once it holds anything else.
  bool open(bool object) {
    if (!value_begins(false)) return false;
    const bool bytes = !object && open_ == byte_arrays_at_;
    const bool deep = open_ >= depth_;
    if (open_ == frames_.size() || (deep && !bytes)) return false;
    frames_[open_] = {.object = object, .bytes = bytes, .deep = deep};
    ++open_;
    return true;
  }

  // Adds the closed array's or object's values to the values in all, and
  // its own heap to the tree.
  bool close() {
    if (open_ == 0) return true;
    const Frame& frame = frames_[--open_];
    if (frame.deep && !(frame.bytes && frame.items > 0)) return false;
    if (frame.object) {
      nodes_ += frame.items;
      tree_ += object_bytes + frame.items * member_bytes;
    } else if (frame.bytes && frame.items > 0) {
      tree_ += binary_value_bytes + chunk(frame.items);  // parse_json's binary value, its bytes reserved at their count
    } else {
      nodes_ += frame.items;
      // emplace_back leaves the capacity at the power of two at or above the count.
      tree_ += array_bytes + (frame.items == 0 ? 0 : chunk(value_bytes * std::bit_ceil(frame.items)));
    }
    return within();
  }

  bool within() const { return nodes_ <= nodes_most_ && tree_ <= tree_most_; }

  // Arrays and objects open.
  std::size_t depth() const { return open_; }
  // Whether the array open holds only byte values so far, at byte_arrays_at.
  bool in_byte_array() const { return open_ > 0 && frames_[open_ - 1].bytes; }
  bool in_object() const { return open_ > 0 && frames_[open_ - 1].object; }
  std::size_t tree_bytes() const { return tree_; }

 private:
  struct Frame {
    std::size_t items = 0;
    bool object = false;
    bool bytes = false;  // an array at byte_arrays_at_ holding only byte values so far
    bool deep = false;   // opened past the depth bound, as a byte string
  };

  // libstdc++'s sizes behind nlohmann::json's default types.
  static constexpr std::size_t value_bytes = 16;                     // one nlohmann::json
  static constexpr std::size_t array_bytes = chunk(24);              // the std::vector an array points to
  static constexpr std::size_t object_bytes = chunk(48);             // the std::map an object points to
  static constexpr std::size_t member_bytes = chunk(32 + 32 + 16);   // a map node: its links, name and value
  static constexpr std::size_t string_value_bytes = chunk(32);       // the std::string a string points to
  static constexpr std::size_t binary_value_bytes = chunk(32);       // the byte container a binary value points to
  static constexpr std::size_t inline_string = 15;                   // held inside the std::string itself

  static constexpr std::size_t string_heap(std::size_t length) { return length > inline_string ? chunk(length + 1) : 0; }

  // A bound of 0 is none.
  static std::size_t most(std::size_t bound) { return bound == 0 ? SIZE_MAX : bound; }

  // Counts a value beginning here in the array or object open. An array of
  // byte values is one value: its count is checked once it holds anything else.
  bool value_begins(bool byte) {
    if (open_ == 0) return true;
    Frame& frame = frames_[open_ - 1];
    frame.bytes = frame.bytes && byte;
    if (frame.deep && !frame.bytes) return false;
    return ++frame.items <= items_ || frame.bytes;
  }

  std::array<Frame, json_max_depth> frames_{};
  std::size_t byte_arrays_at_;                                         // SIZE_MAX for none
  std::size_t items_, depth_, nodes_most_, string_bytes_, tree_most_;  // SIZE_MAX for none
  std::size_t nodes_ = 1;             // the value itself
  std::size_t tree_ = value_bytes;    // its own slot
  std::size_t open_ = 0;
};

}  // namespace common::detail

// A payload record whose own declaration has not been written yet. Its data
// is kept as the JSON value it was read from (an object or an array; any
// other value is refused as "struct <Name>"), written back as that value, and
// the payload check refuses it: nothing of an unchecked kind is sent.
//
// An area replaces its placeholder by declaring the real record under the
// same name with the check the payload check calls (`valid` or `issue`).
#pragma once

#include <common/record.hpp>

#include <nlohmann/json.hpp>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace sync_protocol {

struct Unmodelled {
  nlohmann::json data;
};

template <class T>
concept unmodelled_record = std::derived_from<T, Unmodelled> && requires {
  { T::json_name } -> std::convertible_to<std::string_view>;
};

void read_unmodelled(common::Source& source, nlohmann::json& out, std::string_view name);

}  // namespace sync_protocol

namespace common {

template <class T>
  requires sync_protocol::unmodelled_record<T>
struct Codec<T> {
  static void read(Source& source, T& out) { sync_protocol::read_unmodelled(source, out.data, T::json_name); }
  static void write(Sink& sink, const T& value) { sink.json(value.data); }
  static bool equal(const T& a, const T& b) { return json_equal(a.data, b.data); }
};

}  // namespace common

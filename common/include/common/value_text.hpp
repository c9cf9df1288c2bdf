// A value's texts written straight from the value by its codec, at the end
// of a string: its compact text, or the text nlohmann's dump writes of its
// JSON form.
//
//   std::string out;
//   common::append_text(out, record);        // out += common::to_text(record)
//   common::append_value_text(out, record);  // == common::to_value(record).dump()
#pragma once

#include "common/record.hpp"

#include <string>

namespace common {

namespace detail {
void append_text(WriteFn write, const void* in, std::string& out);
void append_value_text(WriteFn write, const void* in, std::string& out);
}  // namespace detail

/// Appends to_text(value), without a text of its own; `out` keeps only what
/// it held when the writing fails.
template <class M>
void append_text(std::string& out, const M& value) {
  detail::append_text(&detail::write_as<M>, &value, out);
}

/// Appends the text nlohmann's dump writes of to_value(value): members in
/// byte order of their names, a name written twice keeping its last value,
/// doubles spelt by nlohmann; without building the value. Strings are
/// written as they are held (the readers have checked their UTF-8).
template <class M>
void append_value_text(std::string& out, const M& value) {
  detail::append_value_text(&detail::write_as<M>, &value, out);
}

}  // namespace common

// The exact compact writer: escapes, number forms, and the equality of free
// JSON values.
#include "common/json.hpp"
#include "json_escapes.hpp"

#include "json_parse.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace common {
namespace {

// Indexed by an unsigned byte, so 256 entries cover each possible value. Bytes from 0x80 up stay
// false, which is why UTF-8 sequences are copied unescaped.
constexpr std::array<bool, 256> needs_escape = [] {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[static_cast<std::size_t>(byte)] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit values take 20 characters, as -9223372036854775808 does, so to_chars cannot
  // run out of room. It writes no terminator, so result.ptr marks the end.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// nlohmann's is_number_integer is true for unsigned numbers too, so signed storage has to be told
// apart by excluding those.
bool integers_equal(const nlohmann::json& a, const nlohmann::json& b) {
  const bool a_signed = a.is_number_integer() && !a.is_number_unsigned();
  const bool b_signed = b.is_number_integer() && !b.is_number_unsigned();
  if (a_signed && b_signed) return a.get<std::int64_t>() == b.get<std::int64_t>();
  if (!a_signed && !b_signed) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  const std::int64_t signed_value = a_signed ? a.get<std::int64_t>() : b.get<std::int64_t>();
  const std::uint64_t unsigned_value = a_signed ? b.get<std::uint64_t>() : a.get<std::uint64_t>();
  // Without the sign test, -1 would convert to 18446744073709551615 and equal that unsigned
  // number.
  return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == unsigned_value;
}

}  // namespace

// `text` must not view `out`'s own storage, since growing `out` may move it. Escapes are not
// counted in the room reserved, so a text with many of them can still make the string grow.
void append_quoted(std::string& out, std::string_view text) {
  // A text larger than the room left would make the closing bytes double
  // the string after its copy; the doubled room is taken before it instead.
  if (text.size() + 2 > out.capacity() - out.size()) out.reserve(2 * (out.size() + text.size() + 2));
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Start of the bytes not yet copied. For a"b, the quote at index 1 flushes "a" and moves run to
  // 2, and the append after the loop copies "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    i = skip_unescaped(bytes, text.size(), i, false);
    if (i >= text.size()) break;
    const unsigned char byte = bytes[i];
    if (!needs_escape[byte]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0x0f]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    // Negative zero compares equal to 0, so only signbit can keep its sign.
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // The shortest round-trip digits, as "d.ddde±XX".
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* p = buffer;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int count = 0;
  // Drops the point, leaving digits d1d2d3... that stand for d1.d2d3... times ten to the exponent.
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  ++p;
  const bool negative_exponent = *p == '-';
  int exponent = 0;
  // from_chars accepts no leading plus sign, so the sign is skipped here and applied separately.
  std::from_chars(p + 1, result.ptr, exponent);
  if (negative_exponent) exponent = -exponent;

  // Plain notation runs from 1e-5 to below 1e16. WrittenForm::plainly_shortest accepts texts on
  // the strength of this range and layout without calling this function, so the two must change
  // together.
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      // 0.00123 has digits 123 and exponent -3, so two zeros follow the point.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, static_cast<std::size_t>(count));
      return;
    }
    const int integer_digits = exponent + 1;
    // Pads with zeros when the digits run out: 1200 has digits 12 and exponent 3, giving "1200"
    // and then ".0", which keeps it a floating-point number when read back.
    for (int i = 0; i < integer_digits; ++i) out.push_back(i < count ? digits[i] : '0');
    out.push_back('.');
    if (count > integer_digits)
      out.append(digits + integer_digits, static_cast<std::size_t>(count - integer_digits));
    else
      out.push_back('0');
    return;
  }
  // A single digit gets no point and the exponent no padding: 1e16 gives "1e+16", 1e-7 gives
  // "1e-7".
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(count - 1));
  }
  out.push_back('e');
  out.push_back(negative_exponent ? '-' : '+');
  append_integer(out, negative_exponent ? -exponent : exponent);
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

// Recurses once per nesting level, so stack use grows with depth. When it throws, `out` keeps what
// was already appended.
void append_json(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: out += "null"; return;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Type::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    case Type::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
    case Type::number_float: append_double(out, value.get<double>()); return;
    case Type::string: append_quoted(out, value.get_ref<const nlohmann::json::string_t&>()); return;
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const nlohmann::json& element : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json(out, element);
      }
      out.push_back(']');
      return;
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      // object_t is a sorted map by default, so names come out in ascending byte order, whatever
      // order they were inserted in.
      for (const auto& [name, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_quoted(out, name);
        out.push_back(':');
        append_json(out, member);
      }
      out.push_back('}');
      return;
    }
    case Type::binary:
    case Type::discarded: break;
  }
  throw std::invalid_argument("the JSON value has no JSON text");
}

std::string write_json(const nlohmann::json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

// Integers compare by value whether stored signed or unsigned, but 1 and 1.0 differ, unlike under
// nlohmann's own ==.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b) {
  using Type = nlohmann::json::value_t;
  if (a.is_number_integer() && b.is_number_integer()) return integers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::null: return true;
    case Type::boolean: return a.get<bool>() == b.get<bool>();
    // 0.0 equals -0.0 here although their written texts differ, and NaN equals nothing, itself
    // included.
    case Type::number_float: return a.get<double>() == b.get<double>();
    case Type::string: return a.get_ref<const nlohmann::json::string_t&>() == b.get_ref<const nlohmann::json::string_t&>();
    case Type::array: {
      const auto& x = a.get_ref<const nlohmann::json::array_t&>();
      const auto& y = b.get_ref<const nlohmann::json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!json_equal(x[i], y[i])) return false;
      return true;
    }
    case Type::object: {
      const auto& x = a.get_ref<const nlohmann::json::object_t&>();
      const auto& y = b.get_ref<const nlohmann::json::object_t&>();
      if (x.size() != y.size()) return false;
      // Walking both maps in step works because they sort names alike; the size check above keeps
      // j from passing its end.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || !json_equal(i->second, j->second)) return false;
      return true;
    }
    default: return a == b;
  }
}

}  // namespace common

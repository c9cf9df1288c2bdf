// A Sink that counts the bytes the compact text sink would write: the same
// commas, colons, brackets and escapes, numbers spelled as the writer spells
// them, and no text kept.
#include "common/record_length.hpp"

#include "common/json.hpp"
#include "json_escapes.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace common {
namespace {

// Bytes written for each byte of a string: escapes of two or six bytes.
constexpr std::array<std::uint8_t, 256> written_bytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (auto& bytes : table) bytes = 1;
  for (int byte = 0; byte < 0x20; ++byte) table[static_cast<std::size_t>(byte)] = 6;  // \u00xx
  for (const char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) table[static_cast<unsigned char>(c)] = 2;
  return table;
}();

template <class Integer>
std::uint64_t integer_length(Integer value) {
  char buffer[24];
  return static_cast<std::uint64_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

// `scratch` holds the spelling of one double at a time.
std::uint64_t json_length(const nlohmann::json& value, std::string& scratch) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return 4;
    case Type::boolean: return value.get<bool>() ? 4 : 5;
    case Type::number_integer: return integer_length(value.get<std::int64_t>());
    case Type::number_unsigned: return integer_length(value.get<std::uint64_t>());
    case Type::number_float:
      scratch.clear();
      append_double(scratch, value.get<double>());
      return scratch.size();
    case Type::string: return quoted_length(value.get_ref<const nlohmann::json::string_t&>());
    case Type::array: {
      const auto& elements = value.get_ref<const nlohmann::json::array_t&>();
      std::uint64_t length = elements.empty() ? 2 : 1 + elements.size();  // brackets and commas
      for (const nlohmann::json& element : elements) length += json_length(element, scratch);
      return length;
    }
    case Type::object: {
      const auto& members = value.get_ref<const nlohmann::json::object_t&>();
      std::uint64_t length = members.empty() ? 2 : 1 + 2 * members.size();  // braces, colons and commas
      for (const auto& [name, member] : members) length += quoted_length(name) + json_length(member, scratch);
      return length;
    }
    case Type::binary:
    case Type::discarded: break;
  }
  throw std::invalid_argument("the JSON value has no JSON text");
}

class LengthSink final : public Sink {
 public:
  std::uint64_t length = 0;

  void null() override { value(4); }
  void boolean(bool v) override { value(v ? 4 : 5); }
  void signed_integer(std::int64_t v) override { value(integer_length(v)); }
  void unsigned_integer(std::uint64_t v) override { value(integer_length(v)); }
  void floating(double v) override {
    scratch_.clear();
    append_double(scratch_, v);
    value(scratch_.size());
  }
  void string(std::string_view v) override { value(quoted_length(v)); }
  void json(const nlohmann::json& v) override { value(json_length(v, scratch_)); }
  void begin_array() override {
    value(1);
    levels_.push_back({true, true});
  }
  void end_array() override {
    levels_.pop_back();
    ++length;
  }
  void begin_object() override {
    value(1);
    levels_.push_back({false, true});
  }
  void key(std::string_view name) override {
    Level& level = levels_.back();
    if (!level.first) ++length;
    level.first = false;
    length += quoted_length(name) + 1;
  }
  void end_object() override {
    levels_.pop_back();
    ++length;
  }

 private:
  struct Level {
    bool array;
    bool first;
  };

  void value(std::uint64_t bytes) {
    if (!levels_.empty() && levels_.back().array) {
      if (!levels_.back().first) ++length;
      levels_.back().first = false;
    }
    length += bytes;
  }

  std::vector<Level> levels_;
  std::string scratch_;
};

}  // namespace

std::uint64_t quoted_length(std::string_view text) {
  std::uint64_t length = 2 + text.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    i = skip_unescaped(bytes, text.size(), i, false);
    if (i >= text.size()) break;
    length += written_bytes[bytes[i]] - 1u;
  }
  return length;
}

std::uint64_t json_length(const nlohmann::json& value) {
  std::string scratch;
  return json_length(value, scratch);
}

namespace detail {

std::uint64_t write_length(WriteFn write, const void* in) {
  LengthSink sink;
  write(sink, in);
  return sink.length;
}

}  // namespace detail
}  // namespace common

// A Sink that counts the bytes the compact text sink would write: the same
// commas, colons, brackets and escapes, numbers spelled as the writer spells
// them, and no text kept.
#include "common/record_length.hpp"

#include "common/json.hpp"
#include "json_escapes.hpp"

#include <array>
#include <charconv>
#include <cstring>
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
  void json(const nlohmann::json& v) override {
    scratch_.clear();
    append_json(scratch_, v);
    value(scratch_.size());
  }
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

namespace detail {

std::uint64_t write_length(WriteFn write, const void* in) {
  LengthSink sink;
  write(sink, in);
  return sink.length;
}

}  // namespace detail
}  // namespace common

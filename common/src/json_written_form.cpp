// One pass telling whether a text is already the writer's compact form: no
// whitespace, names unescaped and in ascending byte order, strings with the
// writer's escapes only, integers without sign of zero or leading zero, other
// numbers spelled as both writers spell the double they read as (or, for
// dumped_form, spelled again as nlohmann's dump spells it).
#include "common/json.hpp"

#include "json_parse.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace common {
namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080u;
static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");

class WrittenForm {
 public:
  explicit WrittenForm(std::string_view text)
      : start_(reinterpret_cast<const unsigned char*>(text.data())), p_(start_), end_(start_ + text.size()) {}

  // The text as dump writes the value it reads as, doubles spelled again.
  bool dump(std::string& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(end_ - start_));
    dumped_ = &out;
    copied_ = start_;
    if (!check(nullptr)) return false;
    out.append(reinterpret_cast<const char*>(copied_), static_cast<std::size_t>(end_ - copied_));
    return true;
  }

  bool check(std::vector<std::size_t>* members) {
    if (members) members->clear();
    members_ = members;
    int depth = 0;
    // Whether each open container is an object, and the last name read in it.
    std::array<bool, json_max_depth> object{};
    std::array<std::string_view, json_max_depth> last_name{};
  value:
    if (p_ == end_) return false;
    switch (*p_) {
      case '"':
        ++p_;
        if (!string_body()) return false;
        goto after_value;
      case '{':
      case '[':
        if (depth == json_max_depth) return false;
        object[depth] = *p_ == '{';
        last_name[depth] = {};
        ++depth;
        ++p_;
        if (p_ < end_ && *p_ == (object[depth - 1] ? '}' : ']')) {
          ++p_;
          --depth;
          goto after_value;
        }
        if (object[depth - 1]) goto name;
        goto value;
      case 't': if (!literal("true")) return false; goto after_value;
      case 'f': if (!literal("false")) return false; goto after_value;
      case 'n': if (!literal("null")) return false; goto after_value;
      default:
        if (!number()) return false;
        goto after_value;
    }
  name: {
    if (p_ == end_ || *p_ != '"') return false;
    if (depth == 1 && members_) members_->push_back(static_cast<std::size_t>(p_ - start_));
    const unsigned char* first = ++p_;
    escaped_ = false;
    if (!string_body() || escaped_) return false;
    const std::string_view read(reinterpret_cast<const char*>(first), static_cast<std::size_t>(p_ - 1 - first));
    // The first name of an object is the only one whose data() is null.
    if (last_name[depth - 1].data() != nullptr && !(last_name[depth - 1] < read)) return false;
    last_name[depth - 1] = read;
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    goto value;
  }
  after_value:
    if (depth == 0) return p_ == end_;
    if (p_ == end_) return false;
    if (*p_ == ',') {
      ++p_;
      if (object[depth - 1]) goto name;
      goto value;
    }
    if (*p_ != (object[depth - 1] ? '}' : ']')) return false;
    ++p_;
    --depth;
    goto after_value;
  }

 private:
  // The rest of a string whose opening quotation mark has been passed, up to
  // and including its closing one.
  bool string_body() {
    for (;;) {
      // Eight bytes at a time up to the first that is not plain ASCII.
      for (std::uint64_t word; end_ - p_ >= 8; p_ += 8) {
        std::memcpy(&word, p_, 8);
        const std::uint64_t stops = detail::escape_bytes(word) | (word & high_bits);
        if (stops != 0) {
          p_ += std::countr_zero(stops) / 8;
          break;
        }
      }
      if (p_ == end_) return false;
      const unsigned char byte = *p_;
      if (detail::plain_string_byte[byte]) {
        ++p_;
      } else if (byte == '"') {
        ++p_;
        return true;
      } else if (byte >= 0x80) {
        const std::size_t length = detail::utf8_sequence_length(p_, static_cast<std::size_t>(end_ - p_));
        if (length == 0) return false;
        p_ += length;
      } else if (byte == '\\') {
        escaped_ = true;
        if (!escape()) return false;
      } else {
        return false;
      }
    }
  }

  // An escape the writer writes: the short ones, or \u00xx in lowercase for
  // a control character that has none.
  bool escape() {
    if (end_ - p_ < 2) return false;
    switch (p_[1]) {
      case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': p_ += 2; return true;
      case 'u': break;
      default: return false;
    }
    if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || (p_[4] != '0' && p_[4] != '1')) return false;
    const unsigned char low = p_[5];
    const bool hex = (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f');
    const int code = (p_[4] - '0') * 16 + (low <= '9' ? low - '0' : low - 'a' + 10);
    if (!hex || code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
    p_ += 6;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // An integer of at most 18 digits, so that every such integer reads as
  // one; or a number with a fraction or an exponent, spelled exactly as our
  // writer and nlohmann's dump spell the double it reads as.
  bool number() {
    const unsigned char* first = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const unsigned char* digits = p_;
    skip_digits();
    const std::ptrdiff_t count = p_ - digits;
    if (count == 0 || (*digits == '0' && count > 1)) return false;
    if (p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E')) return count <= 18 && !(negative && *digits == '0');
    if (*p_ == '.') {
      ++p_;
      if (skip_digits() == 0) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (skip_digits() == 0) return false;
    }
    const std::string_view token(reinterpret_cast<const char*>(first), static_cast<std::size_t>(p_ - first));
    double value = 0;
    const auto [stop, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || stop != token.data() + token.size() || !std::isfinite(value)) return false;
    std::array<char, 64> dumped{};
    const char* dumped_end = nlohmann::detail::to_chars(dumped.data(), dumped.data() + dumped.size(), value);
    const std::string_view dump_spelling(dumped.data(), static_cast<std::size_t>(dumped_end - dumped.data()));
    if (dumped_) {
      dumped_->append(reinterpret_cast<const char*>(copied_), static_cast<std::size_t>(first - copied_));
      dumped_->append(dump_spelling);
      copied_ = p_;
      return true;
    }
    spelled_.clear();
    append_double(spelled_, value);
    return spelled_ == token && dump_spelling == token;
  }

  std::ptrdiff_t skip_digits() {
    const unsigned char* first = p_;
    while (p_ < end_ && detail::is_digit(*p_)) ++p_;
    return p_ - first;
  }

  const unsigned char* start_;
  const unsigned char* p_;
  const unsigned char* end_;
  std::vector<std::size_t>* members_ = nullptr;
  // When given, the text with its doubles spelled as dump spells them, up to copied_.
  std::string* dumped_ = nullptr;
  const unsigned char* copied_ = nullptr;
  bool escaped_ = false;  // whether the last string read held an escape
  std::string spelled_;   // our writer's spelling of the last double read
};

}  // namespace

bool is_written_form(std::string_view text, std::vector<std::size_t>* members) {
  WrittenForm form(text);
  const bool written = form.check(members);
  if (!written && members) members->clear();
  return written;
}

std::optional<std::string> dumped_form(std::string_view text) {
  std::string dumped;
  WrittenForm form(text);
  if (!form.dump(dumped)) return std::nullopt;
  return dumped;
}

}  // namespace common

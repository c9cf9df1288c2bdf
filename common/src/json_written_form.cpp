// One pass telling whether a text is already the writer's compact form: no
// whitespace, names unescaped and in ascending byte order, strings with the
// writer's escapes only, integers without sign of zero or leading zero, and,
// when asked, doubles spelled as the chosen writer spells their value (or,
// for dumped_form, spelled again as nlohmann's dump spells it).
#include "common/json.hpp"

#include "json_parse.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace common {
namespace {

class WrittenForm {
 public:
  WrittenForm(std::string_view text, WrittenRules rules)
      : start_(reinterpret_cast<const unsigned char*>(text.data())), p_(start_), end_(start_ + text.size()),
        rules_(rules) {}

  // The text as dump writes the value it reads as, its doubles spelled
  // again, appended to `out`; `out` as it was when the text is not such.
  bool dump(std::string& out) {
    const std::size_t kept = out.size();
    out.reserve(kept + static_cast<std::size_t>(end_ - start_));
    dumped_ = &out;
    copied_ = start_;
    if (!check(nullptr)) {
      out.resize(kept);
      return false;
    }
    out.append(reinterpret_cast<const char*>(copied_), static_cast<std::size_t>(end_ - copied_));
    return true;
  }

  // Whether a number's text is format_double's spelling of `value`.
  static bool written_double(std::string_view text, double value) {
    if (plainly_shortest(text)) return true;
    std::string spelled;
    append_double(spelled, value);
    return spelled == text;
  }

  bool check(std::vector<std::size_t>* members) {
    if (members) members->clear();
    members_ = members;
    int depth = 0;
    // Whether each open container is an object, and the last name read in
    // it; each is set as its container opens and never read before, so left
    // uninitialised rather than cleared at every call.
    std::array<bool, json_max_depth> object;
    struct Name {
      const char* data;
      std::size_t size;
    };
    std::array<Name, json_max_depth> last_name;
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
        if (integer_run()) {
          --depth;
          goto after_value;
        }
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
    // The first name of an object is the only one whose data is null.
    const Name& last = last_name[depth - 1];
    if (rules_.names_in_byte_order && last.data != nullptr && !before({last.data, last.size}, read)) return false;
    last_name[depth - 1] = {read.data(), read.size()};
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
  // Whether name `a` comes before name `b` in byte order: names are short
  // and differ early, so compared a byte at a time.
  static bool before(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
  }

  // The rest of a string whose opening quotation mark has been passed, up to
  // and including its closing one: from one byte the window flags to the next.
  bool string_body() {
    for (;;) {
      const std::uint64_t stops = flagged(&detail::ByteClasses::string_stops);
      if (stops == 0) continue;
      p_ += std::countr_zero(stops);
      if (p_ >= end_) return false;
      const unsigned char byte = *p_;
      if (byte == '"') {
        ++p_;
        return true;
      }
      if (byte >= 0x80) {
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

  // The bits of class `member` of the bytes from p_ to the window's end,
  // the window moved to p_ first when p_ has left it; when none is set, p_
  // is moved to the window's end, which is then within the text.
  std::uint64_t flagged(std::uint64_t detail::ByteClasses::*member) {
    auto offset = static_cast<std::size_t>(p_ - start_) - window_;
    if (offset >= 64) {
      slide();
      offset = 0;
    }
    const std::uint64_t bits = window_classes_.*member >> offset;
    if (bits == 0) p_ = start_ + window_ + 64;
    return bits;
  }

  // The window moved to p_: the classes of the 64 bytes from there, those
  // past the end read as zero bytes, which stop a string and a number.
  void slide() {
    window_ = static_cast<std::size_t>(p_ - start_);
    if (end_ - p_ >= 64) {
      window_classes_ = detail::classify(p_);
      return;
    }
    std::array<unsigned char, 64> last{};
    std::memcpy(last.data(), p_, static_cast<std::size_t>(end_ - p_));
    window_classes_ = detail::classify(last.data());
  }

  // Past the digits from p_, up to the end at most.
  void skip_digits() {
    std::uint64_t non_digits = 0;
    while (non_digits == 0) non_digits = flagged(&detail::ByteClasses::non_digits);
    p_ += std::countr_zero(non_digits);
  }

  // An array's elements and closing bracket, from p_, when they are all
  // integers without sign that the window holds: checked at once, a run of
  // digits and commas, as the reading of each number and comma would. False,
  // with p_ where it was, for any other array.
  bool integer_run() {
    if (rules_.numbers == WrittenNumbers::written_doubles) return false;
    auto offset = static_cast<std::size_t>(p_ - start_) - window_;
    if (offset >= 32) {
      slide();
      offset = 0;
    }
    const std::uint64_t digits = ~window_classes_.non_digits >> offset;
    const std::uint64_t commas = window_classes_.commas >> offset;
    const auto length = static_cast<std::size_t>(std::countr_one(digits | commas));
    if (length == 0 || length >= 64 - offset || length >= static_cast<std::size_t>(end_ - p_) || p_[length] != ']')
      return false;
    const std::uint64_t run = (std::uint64_t{1} << length) - 1;
    const std::uint64_t in_run = digits & run;
    const std::uint64_t firsts = in_run & ~(in_run << 1);  // the first digit of each number
    std::uint64_t long_numbers = in_run;  // a bit where 19 digits start
    for (const int shift : {1, 2, 4, 8, 3}) long_numbers &= long_numbers >> shift;
    const bool written = (in_run & 1) != 0 && (in_run >> (length - 1)) != 0 && (commas & (commas >> 1) & run) == 0 &&
                         (firsts & (window_classes_.zero_digits >> offset) & (in_run >> 1)) == 0 && long_numbers == 0;
    if (!written) return false;
    p_ += length + 1;
    return true;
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
  // one; or, when the rules take doubles, a number with a fraction or an
  // exponent whose text is the chosen writer's spelling of its value.
  bool number() {
    const unsigned char* first = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const unsigned char* digits = p_;
    skip_digits();
    const std::ptrdiff_t count = p_ - digits;
    if (count == 0 || (*digits == '0' && count > 1)) return false;
    if (p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E'))
      return rules_.numbers != WrittenNumbers::written_doubles && count <= 18 && !(*digits == '0' && negative);
    if (rules_.numbers == WrittenNumbers::integers) return false;
    // Both writers spell a double with a point or an exponent; the text up
    // to the next byte that cannot belong to a number is compared whole.
    while (p_ < end_ && (detail::is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E' || *p_ == '+' ||
                         *p_ == '-'))
      ++p_;
    const std::string_view text(reinterpret_cast<const char*>(first), static_cast<std::size_t>(p_ - first));
    if (rules_.numbers == WrittenNumbers::written_doubles && plainly_shortest(text)) return true;
    // Already dump's spelling: kept as it stands, also when spelling again.
    if (rules_.numbers == WrittenNumbers::dumped_doubles && exactly_dumped(text)) return true;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
    std::array<char, 64> spelled;
    if (rules_.numbers == WrittenNumbers::dumped_doubles) {
      const char* last = nlohmann::detail::to_chars(spelled.data(), spelled.data() + spelled.size(), value);
      const std::string_view dump_spelling(spelled.data(), static_cast<std::size_t>(last - spelled.data()));
      if (dumped_ == nullptr) return dump_spelling == text;
      // Spelled again, the text is vouched for by its grammar, not its spelling.
      if (!number_grammar(text)) return false;
      dumped_->append(reinterpret_cast<const char*>(copied_), static_cast<std::size_t>(first - copied_));
      dumped_->append(dump_spelling);
      copied_ = p_;
      return true;
    }
    spelling_.clear();
    append_double(spelling_, value);
    return spelling_ == text;
  }

  // Whether a number's text, its integer part already checked, goes on as
  // JSON's grammar has it: a point and digits, then "e" or "E", a sign and
  // digits, each part optional.
  static bool number_grammar(std::string_view text) {
    std::size_t at = text.find_first_not_of("-0123456789");
    const auto digits_from = [&](std::size_t from) {
      std::size_t stop = from;
      while (stop < text.size() && detail::is_digit(text[stop])) ++stop;
      return stop;
    };
    if (at < text.size() && text[at] == '.') {
      const std::size_t stop = digits_from(at + 1);
      if (stop == at + 1) return false;
      at = stop;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      std::size_t from = at + 1;
      if (from < text.size() && (text[from] == '+' || text[from] == '-')) ++from;
      at = digits_from(from);
      if (at == from) return false;
    }
    return at >= text.size();
  }

  // Whether a number's text is, by its digits alone, what format_double
  // writes of its value: plain, from 1e-5 to below 1e16, its fraction "0"
  // or ending in a digit other than 0, with at most 15 significant digits.
  // Two texts of at most 15 significant digits never read as the same
  // double, so such a text is the shortest that reads back to its value,
  // and format_double lays those digits out as it stands.
  static bool plainly_shortest(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == text.size()) return false;
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = text.substr(point + 1);
    const auto digits_only = [](std::string_view part) {
      return std::ranges::all_of(part, [](char c) { return detail::is_digit(c); });
    };
    if (!digits_only(whole) || !digits_only(fraction)) return false;
    if (fraction != "0" && fraction.back() == '0') return false;
    if (whole != "0") {
      const std::size_t kept = whole.find_last_not_of('0') + 1;
      const std::size_t digits = fraction == "0" ? kept : whole.size() + fraction.size();
      return whole.size() <= 16 && digits <= 15;
    }
    if (fraction == "0") return true;
    const std::size_t zeros = fraction.find_first_not_of('0');
    return zeros <= 4 && fraction.size() - zeros <= 15;
  }

  // Whether a number's text is, by its digits alone, what dump writes of
  // its value: plain, at most 15 digits, its fraction "0" or ending in a
  // digit other than 0, from 1e-4 on (dump's plain range, which 15 digits
  // keep below 1e15), and a value the double holds exactly (the digits a
  // multiple of 5 to the power of the fraction's length). The value is then
  // the middle of the texts that read back to it, where dump's shortest
  // digits always find those of the text, the only ones of 15 digits or
  // fewer that read as it.
  static bool exactly_dumped(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == text.size() || text.size() > 16) return false;
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = text.substr(point + 1);
    if (whole.size() > 1 && whole.front() == '0') return false;
    if (fraction.size() > 1 && fraction.back() == '0') return false;
    if (whole == "0" && fraction != "0" && fraction.find_first_not_of('0') > 3) return false;
    std::uint64_t digits = 0;
    std::uint64_t five = 1;
    for (const char c : whole) {
      if (!detail::is_digit(c)) return false;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    }
    for (const char c : fraction) {
      if (!detail::is_digit(c)) return false;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      five *= 5;
    }
    return digits % five == 0;
  }

  const unsigned char* start_;
  const unsigned char* p_;
  const unsigned char* end_;
  // The offset of the 64 bytes whose classes are kept; p_ at or past their
  // end moves them on, as does the first use (p_ is then 65 or more past it).
  std::size_t window_ = SIZE_MAX - 64;
  detail::ByteClasses window_classes_;
  WrittenRules rules_;
  std::vector<std::size_t>* members_ = nullptr;
  // When given, the text with its doubles spelled as dump spells them, up to copied_.
  std::string* dumped_ = nullptr;
  const unsigned char* copied_ = nullptr;
  bool escaped_ = false;  // whether the last string read held an escape
  std::string spelling_;  // format_double's spelling of the last double
};

}  // namespace

bool detail::written_double_spelling(std::string_view text, double value) {
  return WrittenForm::written_double(text, value);
}

bool is_written_form(std::string_view text, std::vector<std::size_t>* members, WrittenRules rules) {
  WrittenForm form(text, rules);
  const bool written = form.check(members);
  if (!written && members) members->clear();
  return written;
}

std::optional<std::string> dumped_form(std::string_view text) {
  std::string dumped;
  if (!append_dumped_form(dumped, text)) return std::nullopt;
  return dumped;
}

bool append_dumped_form(std::string& out, std::string_view text) {
  WrittenForm form(text, {.numbers = WrittenNumbers::dumped_doubles});
  return form.dump(out);
}

}  // namespace common

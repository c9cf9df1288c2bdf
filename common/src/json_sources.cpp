// The three Sources (JSON text, a nlohmann::json value, buffered Content) and
// the two Sinks (compact text, a nlohmann::json value) behind the record roads.
#include "common/json_codec.hpp"
#include "common/record.hpp"
#include "common/value_text.hpp"

#include "json_parse.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace common {

// Lets one record function read from any of three sources and write to any of three sinks. The
// functions in detail at the end build the concrete Source or Sink on the stack and pass it to the
// caller's ReadFn or WriteFn. A reader opens a container, calls next_element or next_key until it
// answers false, and reads one value after each true. TextSource parses as those calls come, while
// TreeSource walks a built tree with a stack of frames. The sinks track the open containers, to
// place commas or to find the slot for the next value.
double Number::as_double() const {
  switch (kind) {
    case Kind::unsigned_integer: return static_cast<double>(unsigned_value);
    case Kind::signed_integer: return static_cast<double>(signed_value);
    case Kind::floating: break;
  }
  return floating_value;
}

std::string describe(const Number& number) {
  switch (number.kind) {
    case Number::Kind::unsigned_integer: return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Kind::signed_integer: return "integer `" + std::to_string(number.signed_value) + "`";
    case Number::Kind::floating: break;
  }
  return "floating point `" + format_double(number.floating_value) + "`";
}

// Quoted and escaped as a debug form does.
std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (const char c : text) {
    // Compared as unsigned, so bytes from 0x80 up, as in UTF-8 sequences, are not taken for
    // control characters and pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (byte >= 0x10) out.push_back(hex[byte >> 4]);
          out.push_back(hex[byte & 0x0f]);
          out.push_back('}');
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

namespace {

// Reads straight from the text with no tree in between. The colon after a name is left pending by
// next_key and consumed by prepare, so each call that reads or looks at a value has to go through
// prepare first.
class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text) : text_(text), cursor_(text) {}
  // A reader that also checks the writer's form, its numbers as `numbers`
  // has them.
  TextSource(std::string_view text, WrittenNumbers numbers) : TextSource(text) {
    checks_written_form_ = true;
    numbers_ = numbers;
  }

  void finish() { cursor_.finish(); }

  // Whether the text read is the writer's form of the value read.
  bool as_written() const { return as_written_ && cursor_.whitespace == 0; }

  // Leaves the value itself unread, though a pending colon and whitespace are consumed. Calling it
  // again gives the same answer.
  Token peek() override {
    switch (prepare()) {
      case 'n': return Token::null;
      case 't': case 'f': return Token::boolean;
      case '"': return Token::string;
      case '[': return Token::array;
      case '{': return Token::object;
      case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return Token::number;
      default: cursor_.fail_at(cursor_.index, "expected value");
    }
  }

  bool take_null() override {
    // On false the value is untouched, so the caller can go on with the read it wants.
    if (prepare() != 'n') return false;
    cursor_.read_literal("null");
    return true;
  }

  bool read_bool(std::string_view expected) override {
    const int byte = prepare();
    if (byte == 't') {
      cursor_.read_literal("true");
      return true;
    }
    if (byte == 'f') {
      cursor_.read_literal("false");
      return false;
    }
    // invalid_type ends in a throw, so no return follows it.
    invalid_type(expected);
  }

  Number read_number(std::string_view expected) override {
    const int byte = prepare();
    if (byte != '-' && !detail::is_digit(byte)) invalid_type(expected);
    const std::size_t start = cursor_.index;
    const Number number = cursor_.read_number();
    if (checks_written_form_) check_number(start, number);
    return number;
  }

  std::string read_string(std::string_view expected) override {
    if (prepare() != '"') invalid_type(expected);
    // Keeps the position of the opening quotation mark for check_string and steps past it, since
    // read_string starts at the first character inside.
    const std::size_t quote = cursor_.index++;
    std::string out;
    cursor_.read_string(out);
    if (checks_written_form_) check_string(quote, out);
    return out;
  }

  void begin_array(std::string_view expected) override {
    if (prepare() != '[') invalid_type(expected);
    cursor_.open();
    // Set after open, so that the entry belongs to the new container's depth; next_element and
    // next_key look it up by that same depth.
    first_[static_cast<std::size_t>(cursor_.depth)] = true;
  }

  bool next_element() override { return cursor_.next_element(first_[static_cast<std::size_t>(cursor_.depth)]); }

  // The count of elements read is not needed here; TreeSource uses it for its message.
  void finish_array(std::size_t) override { cursor_.finish_array(); }

  void begin_object(std::string_view expected) override {
    if (prepare() != '{') invalid_type(expected);
    cursor_.open();
    first_[static_cast<std::size_t>(cursor_.depth)] = true;
  }

  bool next_key(std::string& key) override {
    bool& first = first_[static_cast<std::size_t>(cursor_.depth)];
    // Without whitespace, which as_written refuses anyway, the name's
    // quotation mark follows the comma.
    const std::size_t quote = cursor_.index + (first ? 0 : 1);
    colon_pending_ = cursor_.next_key(first, key);
    if (colon_pending_ && checks_written_form_) check_string(quote, key);
    return colon_pending_;
  }

  void read_json(nlohmann::json& out) override {
    not_as_written();  // written again by nlohmann's dump, names in byte order
    // Called for the pending colon, which parse_value would otherwise meet in place of a value.
    prepare();
    detail::TreePolicy policy{Duplicates::keep_last};
    detail::parse_value(cursor_, policy, out);
  }

  Content read_content() override {
    not_as_written();
    prepare();
    detail::ContentPolicy policy;
    Content out;
    detail::parse_value(cursor_, policy, out);
    return out;
  }

  std::string place() override { return cursor_.place(cursor_.index); }

  // Scalars are consumed while being described, but an array or object is left at its opening
  // bracket. As invalid_type describes before it asks for the place, the place reported for a
  // scalar lies just after it.
  std::string describe_next() override {
    const int byte = prepare();
    switch (byte) {
      case 'n': cursor_.read_literal("null"); return "null";
      case 't': cursor_.read_literal("true"); return "boolean `true`";
      case 'f': cursor_.read_literal("false"); return "boolean `false`";
      case '"': {
        ++cursor_.index;
        std::string text;
        cursor_.read_string(text);
        return describe_string(text);
      }
      case '[': return "sequence";
      case '{': return "map";
      default:
        if (byte == '-' || detail::is_digit(byte)) return describe(cursor_.read_number());
        cursor_.fail_at(cursor_.index, "expected value");
    }
  }

 private:
  // The first byte of the next value: the colon after a member's name and
  // whitespace are passed over.
  int prepare() {
    if (colon_pending_) {
      // Cleared at once, so the colon is read a single time however many calls look at the same
      // value.
      colon_pending_ = false;
      cursor_.read_colon();
    }
    const int byte = cursor_.peek_after_whitespace();
    if (byte < 0) cursor_.fail_at(cursor_.index, "EOF while parsing a value");
    return byte;
  }

  // A string from its opening quotation mark at `quote` to the cursor,
  // read as `decoded`: the writer's spelling when it holds no escape (every
  // escape is longer than what it stands for), else when the writer's
  // escapes spell it the same.
  void check_string(std::size_t quote, std::string_view decoded) {
    const std::string_view spelled = text_.substr(quote, cursor_.index - quote);
    if (spelled.size() == decoded.size() + 2) return;
    std::string written;
    append_quoted(written, decoded);
    if (written != spelled) not_as_written();
  }

  // A number from `start` to the cursor: an integer as the writer writes
  // an integer member, a double as format_double spells it, each only where
  // `numbers_` has that kind.
  void check_number(std::size_t start, const Number& number) {
    const bool integer = number.kind != Number::Kind::floating;
    // With written_doubles an integer such as 5 is refused, and a double must also have the
    // expected spelling. Otherwise the integer passes and a floating value such as 1.5 is refused.
    if (numbers_ == WrittenNumbers::written_doubles
            ? integer || !detail::written_double_spelling(text_.substr(start, cursor_.index - start),
                                                           number.floating_value)
            : !integer)
      not_as_written();
  }

  std::string_view text_;
  detail::Cursor cursor_;
  bool colon_pending_ = false;
  WrittenNumbers numbers_ = WrittenNumbers::integers;
  // One entry for each depth from 0 to json_max_depth. Containers that follow one another at the
  // same depth share an entry, which is why both begin calls set it again.
  std::array<bool, json_max_depth + 1> first_{};  // per open container: no element read yet
};

// Access to nlohmann::json trees for TreeSource.
struct JsonTree {
  using Node = nlohmann::json;
  using Members = nlohmann::json::object_t::const_iterator;

  // The static functions here and in ContentTree share their names and shapes, because TreeSource
  // and describe_node call them through the template parameter. A function added for one tree is
  // needed in the other as well.
  static Token kind(const Node& node) {
    switch (node.type()) {
      case nlohmann::json::value_t::null: return Token::null;
      case nlohmann::json::value_t::boolean: return Token::boolean;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float: return Token::number;
      case nlohmann::json::value_t::string: return Token::string;
      case nlohmann::json::value_t::array: return Token::array;
      case nlohmann::json::value_t::object: return Token::object;
      // Binary and discarded values arrive here, as neither has a JSON token.
      default: throw ReadError("the JSON value holds no JSON data");
    }
  }
  static bool boolean(const Node& node) { return node.get<bool>(); }
  static Number number(const Node& node) {
    // Asked first because is_number_integer is also true of unsigned values, and one above the
    // int64 maximum would not survive get<std::int64_t>.
    if (node.is_number_unsigned()) return Number::of_unsigned(node.get<std::uint64_t>());
    if (node.is_number_integer()) {
      const auto value = node.get<std::int64_t>();
      // A tree may hold 5 as a signed integer; it is turned into the unsigned kind, so
      // signed_integer is left for negative values.
      return value >= 0 ? Number::of_unsigned(static_cast<std::uint64_t>(value)) : Number::of_signed(value);
    }
    return Number::of_floating(node.get<double>());
  }
  static const std::string& string(const Node& node) { return node.get_ref<const std::string&>(); }
  static std::size_t size(const Node& node) { return node.size(); }
  static const Node& element(const Node& node, std::size_t index) { return node[index]; }
  static Members members(const Node& node) { return node.get_ref<const nlohmann::json::object_t&>().begin(); }
  static Members members_end(const Node& node) { return node.get_ref<const nlohmann::json::object_t&>().end(); }
  static void to_json(const Node& node, nlohmann::json& out) { out = node; }
  static Content to_content(const Node& node);
  static std::string too_long(std::size_t length, std::size_t) {
    return "invalid length " + std::to_string(length) + ", expected fewer elements in array";
  }
};

// Access to buffered Content for TreeSource.
struct ContentTree {
  using Node = Content;
  using Members = Content::Object::const_iterator;

  static Token kind(const Node& node) {
    // Indexed by the variant's alternative, so this order has to follow the order of the
    // alternatives in Content's value.
    static constexpr Token kinds[] = {Token::null,   Token::boolean, Token::number,
                                      Token::string, Token::array,   Token::object};
    return kinds[node.value.index()];
  }
  static bool boolean(const Node& node) { return std::get<bool>(node.value); }
  static Number number(const Node& node) { return std::get<Number>(node.value); }
  static const std::string& string(const Node& node) { return std::get<std::string>(node.value); }
  static std::size_t size(const Node& node) { return std::get<Content::Array>(node.value).size(); }
  static const Node& element(const Node& node, std::size_t index) { return std::get<Content::Array>(node.value)[index]; }
  static Members members(const Node& node) { return std::get<Content::Object>(node.value).begin(); }
  static Members members_end(const Node& node) { return std::get<Content::Object>(node.value).end(); }
  static void to_json(const Node& node, nlohmann::json& out);
  static Content to_content(const Node& node) { return node; }
  // With three elements of which one was read: "invalid length 3, expected 1 element in sequence".
  static std::string too_long(std::size_t length, std::size_t read) {
    return "invalid length " + std::to_string(length) + ", expected " + std::to_string(read) +
           (read == 1 ? " element in sequence" : " elements in sequence");
  }
};

// Copies the tree recursively. Members come out in the order object_t iterates, sorted by name,
// and not in the order of any text the tree was read from.
Content JsonTree::to_content(const Node& node) {
  switch (kind(node)) {
    case Token::null: return {nullptr};
    case Token::boolean: return {boolean(node)};
    case Token::number: return {number(node)};
    case Token::string: return {string(node)};
    case Token::array: {
      Content::Array array;
      array.reserve(node.size());
      for (const Node& element : node) array.push_back(to_content(element));
      return {std::move(array)};
    }
    case Token::object: break;
  }
  Content::Object object;
  object.reserve(node.size());
  for (auto member = members(node); member != members_end(node); ++member)
    object.emplace_back(member->first, to_content(member->second));
  return {std::move(object)};
}

void ContentTree::to_json(const Node& node, nlohmann::json& out) {
  switch (kind(node)) {
    case Token::null: out = nullptr; return;
    case Token::boolean: out = boolean(node); return;
    case Token::number: detail::TreePolicy::set_number(out, number(node)); return;
    case Token::string: out = string(node); return;
    case Token::array:
      out = nlohmann::json::array();
      // emplace_back answers the new element, which is filled completely before the next one is
      // added. That matters because growing the array can move its elements and would leave an
      // earlier reference dangling.
      for (const Node& element : std::get<Content::Array>(node.value)) to_json(element, out.emplace_back());
      return;
    case Token::object: break;
  }
  out = nlohmann::json::object();
  // Content can hold a name more than once. out[name] then finds the slot already made, and the
  // later value replaces the earlier one.
  for (const auto& [name, value] : std::get<Content::Object>(node.value)) to_json(value, out[name]);
}

template <class Tree>
std::string describe_node(const typename Tree::Node& node) {
  // Uses the same words as TextSource::describe_next, so a refusal reads alike for text and trees
  // apart from the place.
  switch (Tree::kind(node)) {
    case Token::null: return "null";
    case Token::boolean: return Tree::boolean(node) ? "boolean `true`" : "boolean `false`";
    case Token::number: return describe(Tree::number(node));
    case Token::string: return describe_string(Tree::string(node));
    case Token::array: return "sequence";
    case Token::object: break;
  }
  return "map";
}

// A Source over a parsed tree: refusals carry no place.
template <class Tree>
class TreeSource final : public Source {
  using Node = typename Tree::Node;

 public:
  // Only the address is kept, so the tree has to outlive the source and stay unchanged while it is
  // read.
  explicit TreeSource(const Node& root) : next_(&root) {}

  Token peek() override { return Tree::kind(*next_); }

  // Nothing needs consuming in a tree: next_ stays on the null until next_element or next_key
  // moves it.
  bool take_null() override { return Tree::kind(*next_) == Token::null; }

  bool read_bool(std::string_view expected) override {
    expect(Token::boolean, expected);
    return Tree::boolean(*next_);
  }
  Number read_number(std::string_view expected) override {
    expect(Token::number, expected);
    return Tree::number(*next_);
  }
  std::string read_string(std::string_view expected) override {
    expect(Token::string, expected);
    return Tree::string(*next_);
  }

  void begin_array(std::string_view expected) override {
    expect(Token::array, expected);
    // The index starts at the first element; the member iterator stays empty, as only next_key
    // uses it.
    frames_.push_back({next_, 0, {}});
  }
  bool next_element() override {
    Frame& frame = frames_.back();
    if (frame.index < Tree::size(*frame.node)) {
      next_ = &Tree::element(*frame.node, frame.index++);
      return true;
    }
    // Answering false also closes the array, so the enclosing container's frame is on top again. A
    // caller that has seen false must not call finish_array too, which would then act on the
    // enclosing frame.
    frames_.pop_back();
    return false;
  }
  void finish_array(std::size_t read) override {
    const Frame& frame = frames_.back();
    const std::size_t length = Tree::size(*frame.node);
    // For a reader that stops after a fixed number of elements: any left over are an error. With
    // three elements and two read, index is 2 and the call throws; with exactly two it just closes
    // the frame.
    if (frame.index < length) fail(ReadErrorKind::invalid_length, Tree::too_long(length, read));
    frames_.pop_back();
  }

  void begin_object(std::string_view expected) override {
    expect(Token::object, expected);
    frames_.push_back({next_, 0, Tree::members(*next_)});
  }
  bool next_key(std::string& key) override {
    Frame& frame = frames_.back();
    if (frame.member != Tree::members_end(*frame.node)) {
      key = frame.member->first;
      // Points at the value inside the tree, not inside the frame, so it stays valid when frames_
      // grows for a nested container.
      next_ = &frame.member->second;
      ++frame.member;
      return true;
    }
    frames_.pop_back();
    return false;
  }

  void read_json(nlohmann::json& out) override { Tree::to_json(*next_, out); }
  Content read_content() override { return Tree::to_content(*next_); }

  std::string place() override { return {}; }
  std::string describe_next() override { return describe_node<Tree>(*next_); }

 private:
  struct Frame {
    const Node* node;
    std::size_t index;                // arrays: the next element
    typename Tree::Members member;    // objects: the next member
  };

  void expect(Token token, std::string_view expected) {
    if (Tree::kind(*next_) != token) invalid_type(expected);
  }

  // The value the next call is about. Reading a scalar does not move it, so the same value can be
  // read or described again.
  const Node* next_;
  std::vector<Frame> frames_;
};

// The decimal spelling of every byte followed by a comma in the low four
// bytes of its entry, the spelling's length above them: one load a byte.
constexpr std::array<std::uint64_t, 256> byte_texts = [] {
  static_assert(std::endian::native == std::endian::little, "the text of an entry is in its low bytes");
  std::array<std::uint64_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    std::uint64_t entry = 0;
    int length = 0;
    // Places each character one byte higher than the last, so that in little-endian memory the
    // text lies in reading order.
    const auto put = [&](char c) { entry |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * length++); };
    if (byte >= 100) put(static_cast<char>('0' + byte / 100));
    if (byte >= 10) put(static_cast<char>('0' + byte / 10 % 10));
    put(static_cast<char>('0' + byte % 10));
    put(',');
    // For 42 the characters '4', '2' and ',' give 0x002c3234 in the low half, and the length 3
    // goes in the high half.
    table[static_cast<std::size_t>(byte)] = entry | static_cast<std::uint64_t>(length) << 32;
  }
  return table;
}();

// Each byte's text from the table, the spellings of two bytes joined into
// one eight-byte store; `next` has room for four characters a byte.
char* write_texts_in_turn(const std::uint8_t* byte, const std::uint8_t* end, char* next) {
  constexpr std::uint64_t spelling = 0xffff'ffffu;
  for (; end - byte >= 2; byte += 2) {
    const std::uint64_t first = byte_texts[byte[0]];
    const std::uint64_t second = byte_texts[byte[1]];
    const std::uint64_t first_length = first >> 32;
    // The second spelling is shifted past the first. For 7 and 42, "7," has length 2, so "42,"
    // moves up sixteen bits and the store holds "7,42,", with next advancing by 5. A length is at
    // most 4, so both always fit in eight bytes.
    const std::uint64_t joined = (first & spelling) | (second & spelling) << (8 * first_length);
    // Eight bytes are stored even when fewer count. Two input bytes remain at this point, so the
    // room of four characters each covers the store, and the next one overwrites the surplus.
    std::memcpy(next, &joined, 8);
    next += first_length + (second >> 32);
  }
  if (byte != end) {
    const std::uint64_t entry = byte_texts[*byte];
    // Only four bytes here: the last input byte has room for no more.
    std::memcpy(next, &entry, 4);
    next += entry >> 32;
  }
  return next;
}

#if defined(__x86_64__) && defined(__GNUC__)
using Words = std::uint16_t __attribute__((vector_size(64)));
using Slots = std::uint32_t __attribute__((vector_size(64)));

// Sixteen bytes a step, each in a slot of four: its three digits and comma,
// the leading zeros of a byte below 100 or 10 dropped by one compress,
// sixty-four bytes stored; the rest in turn.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) char* write_texts_by_sixteen(
    const std::uint8_t* byte, const std::uint8_t* end, char* next) {
  // _mm512_set_epi8 takes the highest byte first, so the zeros at the end put four copies of input
  // byte 0 in the lowest slot.
  const __m512i spread = _mm512_set_epi8(15, 15, 15, 15, 14, 14, 14, 14, 13, 13, 13, 13, 12, 12, 12, 12, 11, 11, 11,
                                         11, 10, 10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5,
                                         5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
  const __m512i written_from = _mm512_set1_epi32(0x0000'0a64);  // of a slot's bytes: 100, 10, 0, 0
  for (; end - byte >= 16; byte += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(byte));
    // Each byte in the low word of its slot; x / 10 is (x * 205) >> 11 below 1029.
    const auto widened = reinterpret_cast<Words>(_mm512_maskz_cvtepu8_epi32(0xffff, sixteen));
    // For 237, 237 * 205 >> 11 is 23 and 23 * 205 >> 11 is 2, giving the digits 2, 23 - 20 = 3 and
    // 237 - 230 = 7. The largest product, 255 * 205 = 52275, still fits the sixteen-bit word.
    const Words tens_all = widened * 205 >> 11;
    const Words hundreds = tens_all * 205 >> 11;
    // The hundreds go in the slot's lowest byte, then tens, then ones, so they are stored in
    // reading order. A digit is at most 9 and sets no bit of 0x30, so the OR makes it a character;
    // the top byte is the comma.
    const auto slots = reinterpret_cast<Slots>(hundreds) | reinterpret_cast<Slots>(tens_all - hundreds * 10) << 8 |
                       reinterpret_cast<Slots>(widened - tens_all * 10) << 16 | 0x2c30'3030u;  // "000,"
    const __m512i repeated = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, spread, _mm512_zextsi128_si512(sixteen));
    // Compares the byte itself with the threshold at each position of its slot. 42 fails 100 but
    // passes 10, 0 and 0, so "042," keeps "42,"; 105 passes all four and keeps its middle zero.
    const __mmask64 written = _mm512_cmpge_epu8_mask(repeated, written_from);
    // Stores the full sixty-four bytes whatever the mask kept. The sixteen input bytes still to be
    // written have exactly that much room, and the next store begins where the kept characters
    // end.
    _mm512_storeu_si512(next, _mm512_maskz_compress_epi8(written, reinterpret_cast<__m512i>(slots)));
    // One mask bit stands for each character kept, so the count is the length of the text.
    next += _mm_popcnt_u64(written);
  }
  return write_texts_in_turn(byte, end, next);
}

bool by_sixteen() {
  // Worked out on the first call and remembered. write_texts_by_sixteen is compiled for these
  // instructions whatever the rest of the program targets, so it may run only where this answers
  // true.
  static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw") &&
                                                           __builtin_cpu_supports("avx512vbmi") &&
                                                           __builtin_cpu_supports("avx512vbmi2"));
  return supported;
}
#endif

// The texts of bytes [byte, end), each followed by a comma, from `next` on;
// the end of what was written.
char* write_byte_texts(const std::uint8_t* byte, const std::uint8_t* end, char* next) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (by_sixteen()) return write_texts_by_sixteen(byte, end, next);
#endif
  return write_texts_in_turn(byte, end, next);
}

// Commas between elements and members are the sink's business.
class TextSink final : public Sink {
 public:
  // Appends to the caller's string without clearing it. The levels start empty, so text already
  // there brings no comma before the first value.
  explicit TextSink(std::string& into) : out(into) {}
  std::string& out;

  void null() override { value_text("null"); }
  void boolean(bool value) override { value_text(value ? "true" : "false"); }
  void signed_integer(std::int64_t value) override {
    before_value();
    out += std::to_string(value);
  }
  void unsigned_integer(std::uint64_t value) override {
    before_value();
    out += std::to_string(value);
  }
  void floating(double value) override {
    before_value();
    append_double(out, value);
  }
  void string(std::string_view value) override {
    before_value();
    append_quoted(out, value);
  }
  void json(const nlohmann::json& value) override {
    before_value();
    append_json(out, value);
  }
  void begin_array() override {
    // Must come before the push: the comma, if one is due, belongs to the enclosing array, while
    // before_value looks at the innermost level.
    before_value();
    out.push_back('[');
    levels_.push_back({true, true});
  }
  void end_array() override {
    levels_.pop_back();
    out.push_back(']');
  }
  void begin_object() override {
    before_value();
    out.push_back('{');
    levels_.push_back({false, true});
  }
  void key(std::string_view name) override {
    Level& level = levels_.back();
    // The comma between members is written here and not by before_value, which does nothing inside
    // an object because the value follows its colon directly.
    if (!level.first) out.push_back(',');
    level.first = false;
    append_quoted(out, name);
    out.push_back(':');
  }
  void end_object() override {
    levels_.pop_back();
    out.push_back('}');
  }
  // Into room for "[", four characters a byte and "]", the last comma
  // dropped.
  void byte_array(std::span<const std::uint8_t> bytes) override {
    before_value();
    const std::size_t start = out.size();
    // The callback works on raw room and its return value becomes the string's length. For the
    // bytes 7 and 255 with an empty string, the room is 10 and "[7,255,]" loses its last comma, so
    // 7 is returned. Text before start is kept, even if the string moves to a larger buffer.
    out.resize_and_overwrite(start + 2 + 4 * bytes.size(), [&](char* text, std::size_t) {
      char* next = text + start;
      *next++ = '[';
      next = write_byte_texts(bytes.data(), bytes.data() + bytes.size(), next);
      // An empty span has no comma to drop; without the test this would step back over the opening
      // bracket.
      if (!bytes.empty()) --next;
      *next++ = ']';
      return static_cast<std::size_t>(next - text);
    });
  }

 private:
  struct Level {
    bool array;
    bool first;
  };

  void before_value() {
    // The root value and a member's value get no comma here.
    if (levels_.empty() || !levels_.back().array) return;
    if (!levels_.back().first) out.push_back(',');
    levels_.back().first = false;
  }
  void value_text(std::string_view text) {
    before_value();
    out += text;
  }

  std::vector<Level> levels_;
};

// Builds the tree in place: key only remembers the name, and the next value call finds its slot
// through place. Each value needs its own key call before it inside an object.
class ValueSink final : public Sink {
 public:
  explicit ValueSink(nlohmann::json& root) : root_(root) {}

  void null() override { place() = nullptr; }
  void boolean(bool value) override { place() = value; }
  void signed_integer(std::int64_t value) override { place() = value; }
  void unsigned_integer(std::uint64_t value) override { place() = value; }
  void floating(double value) override {
    // JSON has no spelling for infinities and NaN, so they become null, as they do in
    // ValueTextSink and in nlohmann's own dump.
    if (std::isfinite(value))
      place() = value;
    else
      place() = nullptr;
  }
  void string(std::string_view value) override { place() = value; }
  void json(const nlohmann::json& value) override { place() = value; }
  void begin_array() override { open(nlohmann::json::array()); }
  void end_array() override { open_.pop_back(); }
  void begin_object() override { open(nlohmann::json::object()); }
  void key(std::string_view name) override { key_.assign(name); }
  void end_object() override { open_.pop_back(); }

 private:
  // Where the next value goes. A container's slot stays put while it is
  // open: only the innermost open container grows.
  nlohmann::json& place() {
    if (open_.empty()) return root_;
    nlohmann::json& container = *open_.back();
    if (container.is_array()) return container.emplace_back();
    // A repeated name finds the slot it already has, so the last value holds.
    return container[key_];
  }
  void open(nlohmann::json container) {
    nlohmann::json& slot = place();
    slot = std::move(container);
    // The slot is stored after the container has been moved into it, and place reaches it through
    // this pointer until the matching end call.
    open_.push_back(&slot);
  }

  nlohmann::json& root_;
  std::vector<nlohmann::json*> open_;
  std::string key_;
};

// Writes as nlohmann's dump writes the value ValueSink would build, straight
// into the text: each object's members are written as they come, and only an
// object whose names do not come in byte order (or repeat) is rewritten
// when it closes, its members sorted by name, the last of a name holding.
class ValueTextSink final : public Sink {
 public:
  explicit ValueTextSink(std::string& out) : out_(out) {}

  void null() override { place() += "null"; }
  void boolean(bool value) override { place() += value ? "true" : "false"; }
  void signed_integer(std::int64_t value) override { place() += std::to_string(value); }
  void unsigned_integer(std::uint64_t value) override { place() += std::to_string(value); }
  void floating(double value) override {
    // Goes through a nlohmann value so that the digits are exactly those of its dump, which may
    // differ from what append_double writes.
    place() += std::isfinite(value) ? nlohmann::json(value).dump() : "null";
  }
  void string(std::string_view value) override { append_quoted(place(), value); }
  void json(const nlohmann::json& value) override { place() += value.dump(); }
  void begin_array() override { open(true); }
  void end_array() override {
    // The level is not removed, only stepped out of, so a later container at this depth reuses the
    // room its member list has already gained.
    --depth_;
    out_.push_back(']');
  }
  void begin_object() override { open(false); }
  void key(std::string_view name) override {
    Level& level = levels_[depth_ - 1];
    if (!level.members.empty()) {
      out_.push_back(',');
      // Strictly less, so a repeated name also clears the flag and leads to the rewrite that drops
      // the earlier member.
      level.in_order = level.in_order && level.members.back().name < name;
    }
    // Recorded after the comma, so begin is the offset of the name's opening quotation mark.
    level.members.push_back({name, out_.size()});
    append_quoted(out_, name);
    out_.push_back(':');
  }
  void end_object() override {
    Level& level = levels_[--depth_];
    // Runs before the brace is written, so the text from level.begin on holds nothing but this
    // object's members. Inner objects have already closed, and were put in order then if they
    // needed it.
    if (!level.in_order) sort_members(level);
    out_.push_back('}');
  }

 private:
  struct Member {
    // A view, not a copy: the characters passed to key have to stay alive until the object closes,
    // as later names are compared with them and sort_members orders by them.
    std::string_view name;
    std::size_t begin;  // of its quoted name in the text
  };
  struct Level {
    bool array = false;
    bool first = true;
    bool in_order = true;
    std::size_t begin = 0;  // just after the object's brace
    std::vector<Member> members;
  };

  // The text, after an element's comma.
  std::string& place() {
    if (depth_ > 0) {
      Level& level = levels_[depth_ - 1];
      if (level.array) {
        if (!level.first) out_.push_back(',');
        level.first = false;
      }
    }
    return out_;
  }
  void open(bool array) {
    place().push_back(array ? '[' : '{');
    // A level is added only when this depth is reached for the first time. Adding one can move the
    // others, so the reference is taken afterwards.
    if (depth_ == levels_.size()) levels_.emplace_back();
    Level& level = levels_[depth_++];
    level.array = array;
    level.first = true;
    level.in_order = true;
    // Reset by hand because the level may be left over from an earlier container. This has to
    // follow the bracket's push_back, so that the offset lies behind it.
    level.begin = out_.size();
    level.members.clear();
  }
  // Rewrites the open object's members in name order, the last of each name.
  void sort_members(Level& level) {
    // Copies the members' text out first, since out_ is cut back to level.begin and then refilled
    // from this copy.
    scratch_.assign(out_, level.begin);
    const std::size_t count = level.members.size();
    order_.resize(count);
    for (std::size_t i = 0; i < count; ++i) order_[i] = i;
    // Stable, so equal names stay in the order they came and the last of a run is the latest
    // written.
    std::ranges::stable_sort(order_, {}, [&](std::size_t i) { return level.members[i].name; });
    out_.resize(level.begin);
    for (std::size_t at = 0; at < count; ++at) {
      const std::size_t i = order_[at];
      // Skips a member when the next one in sorted order has the same name, which leaves just the
      // last of each run.
      if (at + 1 < count && level.members[order_[at + 1]].name == level.members[i].name) continue;
      // Offsets in members count from the start of out_, those in scratch_ from level.begin. For
      // "b":1,"a":2,"b":3 the members begin at 0, 6 and 12 and sort as 1, 0, 2; member 0 is
      // skipped, leaving "a":2,"b":3.
      const std::size_t begin = level.members[i].begin - level.begin;
      // A member's text ends at the comma before the next one written.
      const std::size_t end = i + 1 < count ? level.members[i + 1].begin - level.begin - 1 : scratch_.size();
      // Any text past level.begin means a member has already been put back, so a comma is due.
      if (out_.size() != level.begin) out_.push_back(',');
      out_.append(scratch_, begin, end - begin);
    }
  }

  std::string& out_;
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
  std::string scratch_;
  std::vector<std::size_t> order_;
};

}  // namespace

// The plain form, one value at a time, for sinks that do not override it; ValueSink and
// ValueTextSink use it. TextSink writes the same array in one go.
void Sink::byte_array(std::span<const std::uint8_t> bytes) {
  begin_array();
  for (const std::uint8_t byte : bytes) unsigned_integer(byte);
  end_array();
}

// The place comes from the concrete source: TextSource adds the cursor's position, while
// TreeSource adds nothing.
void Source::fail(ReadErrorKind kind, std::string_view message) { throw ReadError(std::string(message) + place(), kind); }

void Source::invalid_type(std::string_view expected) {
  std::string message = "invalid type: ";
  // Describing may consume the value, so this is for refusals only; the call below always throws.
  message.append(describe_next()).append(", expected ").append(expected);
  fail(ReadErrorKind::invalid_type, message);
}

namespace detail {

// finish comes after the read function, once the cursor has passed the whole value.
void read_text(std::string_view text, ReadFn read, void* out) {
  TextSource source(text);
  read(source, out);
  source.finish();
}

// False means only that the text was read but is spelled differently from the writer's form; out
// is filled all the same. Text that cannot be read throws. The answer is taken after finish, so
// whitespace up to the end of the text counts too.
bool read_text_as_written(std::string_view text, ReadFn read, void* out, WrittenNumbers numbers) {
  TextSource source(text, numbers);
  read(source, out);
  source.finish();
  return source.as_written();
}

// Has no finish step: a tree holds a single value, so nothing can follow it.
void read_value(const nlohmann::json& value, ReadFn read, void* out) {
  TreeSource<JsonTree> source(value);
  read(source, out);
}

void read_content(const Content& content, ReadFn read, void* out) {
  TreeSource<ContentTree> source(content);
  read(source, out);
}

std::string write_text(WriteFn write, const void* in) {
  std::string out;
  TextSink sink(out);
  write(sink, in);
  return out;
}

void append_text(WriteFn write, const void* in, std::string& out) {
  const std::size_t start = out.size();
  TextSink sink(out);
  try {
    write(sink, in);
  } catch (...) {
    // Cuts the string back to its former length, so a writer that throws leaves the caller's text
    // as it was.
    out.resize(start);
    throw;
  }
}

void write_value(WriteFn write, const void* in, nlohmann::json& out) {
  ValueSink sink(out);
  write(sink, in);
}

void append_value_text(WriteFn write, const void* in, std::string& out) {
  // The sink appends behind what out already holds and records its offsets from the start of that
  // string. Sorting an object rewrites only text behind its own brace, so the caller's earlier
  // text is not touched.
  const std::size_t start = out.size();
  ValueTextSink sink(out);
  try {
    write(sink, in);
  } catch (...) {
    out.resize(start);
    throw;
  }
}

}  // namespace detail

// Hands the whole value to the source. With TextSource this marks the text as not in the writer's
// form, so read_text_as_written answers false for a record with such a member.
void Codec<nlohmann::json>::read(Source& source, nlohmann::json& out) { source.read_json(out); }
void Codec<nlohmann::json>::write(Sink& sink, const nlohmann::json& value) { sink.json(value); }
bool Codec<nlohmann::json>::equal(const nlohmann::json& a, const nlohmann::json& b) { return json_equal(a, b); }

}  // namespace common

/*
 * Reads a binary call body piece by piece and turns a command's answer into an HTTP answer. The
 * reader is a state machine: room() exposes the unfilled part of the current field, the caller
 * writes there, and advance() calls next_field() once that field is full. next_field() decodes it
 * and prepares the next one, first all names and lengths, then the byte strings. feed() drives
 * this loop from a buffer, and take() hands over the result once the phase is done.
 */
#include "app/call_wire.hpp"

#include "memory/huge_pages.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace app {

namespace {

// Beyond any call the front end makes (its largest holds some 2,000 files),
// and small enough that the bookkeeping of a body stays small.
constexpr std::uint32_t max_byte_members = 256;
constexpr std::size_t max_byte_strings = 100'000;
constexpr std::uint32_t max_name_length = 1024;
constexpr std::uint32_t list_flag = 0x8000'0000U;

}  // namespace

// Compares with what remains rather than adding first. declared_ never passes limit_, so the
// subtraction cannot wrap: with a limit of 100 and 4 declared, 96 more pass and 97 throw,
// reporting 101.
void CallBodyReader::claim(std::size_t bytes) {
  if (bytes > limit_ - declared_) {
    throw CallBodyError(fmt::format("the body declares more than the {} bytes allowed", limit_), declared_ + bytes);
  }
  if (size_ && bytes > *size_ - declared_)
    throw CallBodyError(fmt::format("the body declares more than the {} bytes it holds", *size_));
  declared_ += bytes;
}

std::uint32_t CallBodyReader::number() const {
  // Each byte is widened before its shift, since a plain byte would become a signed int. The bytes
  // 01 02 00 00 give 513.
  return static_cast<std::uint32_t>(field_[0]) | static_cast<std::uint32_t>(field_[1]) << 8 |
         static_cast<std::uint32_t>(field_[2]) << 16 | static_cast<std::uint32_t>(field_[3]) << 24;
}

// The span points straight into the destination, already sized for the field. Ask for it again
// after each advance(), which may change the field or move the members.
std::span<std::uint8_t> CallBodyReader::room() {
  switch (phase_) {
    case Phase::text_length:
    case Phase::count:
    case Phase::name_length:
    case Phase::values:
    case Phase::lengths: return std::span<std::uint8_t>(field_).subspan(filled_);
    case Phase::text:
      return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text_.data()), text_.size()).subspan(filled_);
    case Phase::name: {
      std::string& key = members_.back().key;
      return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(key.data()), key.size()).subspan(filled_);
    }
    case Phase::bytes: return std::span<std::uint8_t>(members_[member_].values[value_]).subspan(filled_);
    case Phase::done: return {};
  }
  return {};
}

// A field may arrive in pieces: a number written as 1 byte and then 3 is decoded only after the
// second call.
void CallBodyReader::advance(std::size_t count) {
  if (count > room().size()) throw CallBodyError("more bytes than room for them");
  filled_ += count;
  if (room().empty() && phase_ != Phase::done) next_field();
}

void CallBodyReader::expect(Phase phase, std::size_t size) {
  claim(size);
  phase_ = phase;
  filled_ = 0;
}

// The field just filled is complete: read it and make room for the next.
// Fields of no length are passed over at once, so room() is empty only at
// the end.
void CallBodyReader::next_field() {
  for (;;) {
    switch (phase_) {
      case Phase::text_length: {
        const std::uint32_t length = number();
        expect(Phase::text, length);
        text_.resize(length);
        break;
      }
      case Phase::text: expect(Phase::count, 4); break;
      case Phase::count:
        members_left_ = number();
        if (members_left_ > max_byte_members)
          throw CallBodyError(fmt::format("{} byte members, more than the {} allowed", members_left_, max_byte_members));
        if (members_left_ == 0) {
          // Ends here directly, because next_descriptor() decrements members_left_ first and would
          // wrap from 0.
          phase_ = Phase::done;
          return;
        }
        expect(Phase::name_length, 4);
        break;
      case Phase::name_length: {
        const std::uint32_t length = number();
        if (length == 0 || length > max_name_length) throw CallBodyError("a byte member's name is empty or too long");
        expect(Phase::name, length);
        members_.emplace_back().key.resize(length);
        break;
      }
      case Phase::name: {
        const std::string& key = members_.back().key;
        // The newest member is already in the list and counts itself, so a repeat shows as 2.
        if (std::count_if(members_.begin(), members_.end(), [&key](const auto& other) { return other.key == key; }) > 1)
          throw CallBodyError("a byte member is given twice");
        expect(Phase::values, 4);
        break;
      }
      case Phase::values: {
        // The top bit marks a list and the rest is the count: 0x80000003 is a list of three,
        // 0x80000000 an empty list, and 1 a single byte string.
        const std::uint32_t flags = number();
        members_.back().list = (flags & list_flag) != 0;
        lengths_left_ = flags & ~list_flag;
        if (!members_.back().list && lengths_left_ != 1)
          throw CallBodyError("a byte member that is no list holds one byte string");
        // Lengths already read and those still pending both use up the allowance. After 99,990 of
        // them, a count of 10 passes and 11 is refused before any length is read.
        if (lengths_left_ > max_byte_strings - lengths_.size() - strings_pending_)
          throw CallBodyError(fmt::format("more than {} byte strings", max_byte_strings));
        strings_pending_ += lengths_left_;
        next_descriptor();
        break;
      }
      case Phase::lengths: {
        const std::uint32_t length = number();
        // The string's bytes are claimed now, though they come after all descriptors, so the total
        // is checked before the first byte string gets its buffer.
        claim(length);
        members_.back().values.emplace_back();
        lengths_.push_back(length);
        --lengths_left_;
        --strings_pending_;
        next_descriptor();
        break;
      }
      case Phase::bytes:
        ++value_;
        seek_string();
        break;
      case Phase::done: return;
    }
    // Only an empty text leaves no room at this point, since names must have a length and
    // seek_string() skips empty byte strings. The loop then goes round again to ask for the member
    // count.
    if (phase_ == Phase::done || !room().empty()) return;
  }
}

// After a member's count or one of its lengths: the next length, the next
// member, or the byte strings.
void CallBodyReader::next_descriptor() {
  if (lengths_left_ > 0) {
    expect(Phase::lengths, 4);
    return;
  }
  if (--members_left_ > 0) {
    expect(Phase::name_length, 4);
    return;
  }
  // Set without expect(): the strings were claimed with their lengths and would be counted twice.
  phase_ = Phase::bytes;
  member_ = 0;
  value_ = 0;
  next_length_ = 0;
  seek_string();
}

// From the byte string (member_, value_) on, the first that takes any room,
// made as large as declared; the end when there is none.
void CallBodyReader::seek_string() {
  filled_ = 0;
  while (member_ < members_.size()) {
    std::vector<shell::Bytes>& values = members_[member_].values;
    if (value_ == values.size()) {
      ++member_;
      value_ = 0;
      continue;
    }
    // lengths_ is one flat list across members, so the index moves on for empty strings too. With
    // lengths 0 and 5, the first value stays empty and the second gets 5 bytes.
    const std::size_t length = lengths_[next_length_++];
    if (length > 0) {
      memory::grow_in_huge_pages(values[value_], length);
      return;
    }
    ++value_;
  }
  phase_ = Phase::done;
}

void CallBodyReader::feed(std::span<const std::uint8_t> bytes) {
  // Each pass copies at most the rest of one field, so the input may be cut anywhere. Empty input
  // changes nothing.
  while (!bytes.empty()) {
    const std::span<std::uint8_t> space = room();
    if (space.empty()) throw CallBodyError("bytes after the end of the body");
    const std::size_t count = std::min(space.size(), bytes.size());
    std::memcpy(space.data(), bytes.data(), count);
    advance(count);
    bytes = bytes.subspan(count);
  }
}

shell::JsonText CallBodyReader::take() {
  if (!complete()) throw CallBodyError("the body ends early");
  // Moves the text and members out, so the reader gives its result once.
  return shell::JsonText(std::move(text_), std::move(members_));
}

shell::JsonText read_call_body(std::span<const std::uint8_t> body, std::size_t limit) {
  // Passing the real size makes a truncated body fail at the declaration that exceeds it; one
  // under 4 bytes already fails in the constructor when the limit is at least 4.
  CallBodyReader reader(limit, body.size());
  reader.feed(body);
  return reader.take();
}

HttpAnswer http_answer(shell::Answer answer) {
  using Form = shell::Answer::Form;
  switch (answer.form) {
    case Form::Value: return {200, json_call_type, std::move(answer.json), {}};
    case Form::Binary: return {200, "application/octet-stream", {}, std::move(answer.bytes)};
    // A failure's form does not tell a plain text from an object; the first character of its JSON
    // does. Parsing a quoted text strips the quotes and resolves the escapes.
    case Form::Failure: break;
  }
  // A plain text travels as text, the program's {code, message} as JSON.
  if (answer.json.starts_with('"'))
    return {400, "text/plain; charset=utf-8", nlohmann::json::parse(answer.json).get<std::string>(), {}};
  return {400, json_call_type, std::move(answer.json), {}};
}

}  // namespace app

// The error of the knowledge library: a budget overrun, or a failed check
// carrying one fixed French message shown as it stands.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace knowledge {

class Error {
 public:
  enum class Kind : std::uint8_t { budget, invalid };

  static Error budget() { return Error(Kind::budget, "Budget dépassé"); }
  /// `message` is a static text: the error keeps a view of it.
  static Error invalid(std::string_view message) { return Error(Kind::invalid, message); }

  Kind kind() const { return kind_; }
  /// What a user is shown: "Budget dépassé", or the check's message alone.
  std::string_view text() const { return text_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string_view text) : kind_(kind), text_(text) {}
  Kind kind_;
  std::string_view text_;
};

/// The answer of every check: success, or the first refusal.
using Checked = std::expected<void, Error>;

}  // namespace knowledge

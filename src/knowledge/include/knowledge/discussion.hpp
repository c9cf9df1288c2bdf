// The context of a follow-up question: the last exchanges of a conversation
// and the reference documents the user chose, and the rewriting of a
// follow-up ("Et le CDV 14B ?") into a question that stands alone.
//
//   if (auto checked = discussion.validate(); !checked) return refuse(checked.error().text());
//   const auto question = knowledge::discussion::resolve(query, discussion);  // "Quelle est la tension du CDV 14B"
//
// Lengths count bytes of UTF-8. Pure functions, safe on any thread.
#pragma once

#include "knowledge/error.hpp"

#include "common/record.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::discussion {

struct Turn {
  std::string question;  // as asked, not rewritten
  std::string answer;    // as shown, possibly cut by the sender

  static const common::Record<Turn>& record();
  friend bool operator==(const Turn& a, const Turn& b) { return common::record_equal(a, b); }
};

struct Document {
  std::string file_id;
  std::string source_hash;  // SHA-256 of the file, hexadecimal in either case
  std::string version;

  static const common::Record<Document>& record();
  friend bool operator==(const Document& a, const Document& b) { return common::record_equal(a, b); }
};

struct Discussion {
  std::vector<Turn> turns;  // oldest first
  std::vector<Document> documents;

  static const common::Record<Discussion>& record();
  friend bool operator==(const Discussion& a, const Discussion& b) { return common::record_equal(a, b); }

  /// At most 6 turns and 20 documents, then each turn, the total of the
  /// exchanges and each document within their limits; the first refusal.
  std::expected<void, Error> validate() const;
};

/// The trimmed question starts a follow-up: "et ", "qu'en est-il" (either
/// apostrophe) or "les autres", in any case.
bool is_follow(std::string_view question);

/// `question` rewritten with the subject's last designation replaced by the
/// question's, or dropped when it asks about "autres"; words joined by single
/// spaces, the subject's trailing "?", "." and "!" left out.
std::expected<std::string, Error> follow(std::string_view subject, std::string_view question);

/// The question to work with: the discussion checked, the raw question at
/// most 200 bytes and not blank, then trimmed, or for a follow-up rewritten
/// from the latest turn that is not one, replaying the newer turns.
std::expected<std::string, Error> resolve(std::string_view question, const Discussion& discussion);

}  // namespace knowledge::discussion

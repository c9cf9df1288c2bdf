/*
 * Rewrites a follow-up question into one that stands alone, using the recent turns as context.
 * resolve checks the discussion first, returns an ordinary question merely trimmed, and for a
 * follow-up goes back to the newest turn that is not itself a follow-up. It then replays the later
 * turns through follow, oldest first, and finally the new question. At each step follow replaces
 * or drops the last word of the current subject, and its result is the subject of the next step.
 * Where the reading is ambiguous, an error asks the user to be more precise.
 */
#include "knowledge/discussion.hpp"

#include "common/text.hpp"
#include "common/words.hpp"

#include <algorithm>
#include <array>
#include <ranges>

namespace knowledge::discussion {
namespace {

constexpr std::size_t max_turns = 6;
constexpr std::size_t max_documents = 20;
constexpr std::size_t max_question_bytes = 200;
constexpr std::size_t max_answer_bytes = 800;
// Equals max_turns times the two text limits, 6 × (200 + 800) = 6000, so these four constants
// should be changed together.
constexpr std::size_t max_exchange_bytes = 6000;
constexpr std::size_t max_file_id_bytes = 200;
constexpr std::size_t max_version_bytes = 100;

constexpr std::string_view too_wide = "Contexte ou sélection trop étendus";
// Quotes max_turns and max_exchange_bytes in words, as bad_question quotes max_question_bytes; the
// texts do not follow the constants by themselves.
constexpr std::string_view too_long = "Contexte limité à six échanges et 6000 octets";
constexpr std::string_view bad_selection = "Sélection documentaire invalide";
constexpr std::string_view bad_question = "Question limitée à 200 octets";
constexpr std::string_view no_subject = "Précisez le sujet : aucun échange récent utilisable.";
constexpr std::string_view several_subjects = "Plusieurs sujets possibles : précisez l’équipement concerné.";
constexpr std::string_view unclear_follow = "Précisez l’équipement ou le passage concerné par cette question de suivi.";
constexpr std::string_view rewritten_too_long = "Reformulez la question avec un contexte plus court.";

// Takes 64 hexadecimal digits in either case, and mixed case too, so two accepted digests may
// differ as text and still denote the same bytes.
bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Removes a whole run of marks, but not the space French puts before them: "P1 ?!" becomes "P1 ".
// The result is a view into the caller's text.
std::string_view without_trailing_punctuation(std::string_view text) {
  while (!text.empty() && (text.back() == '?' || text.back() == '.' || text.back() == '!')) text.remove_suffix(1);
  return text;
}

// The capital may stand anywhere in the word, so "xP1" counts. An empty word gives false, which
// follow relies on.
bool holds_capital(std::string_view word) {
  return std::ranges::any_of(common::to_code_points(word), common::is_uppercase);
}

// A designation that may replace the subject's: a capital, and nothing but
// letters, digits and hyphens.
bool usable_designation(std::string_view word) {
  // "P-102" passes, "p-102" lacks a capital and "P/102" holds a slash.
  const std::u32string code_points = common::to_code_points(word);
  return holds_capital(word) &&
         std::ranges::all_of(code_points, [](char32_t c) { return c == U'-' || common::is_alphanumeric(c); });
}

}  // namespace

const common::Record<Turn>& Turn::record() {
  static const common::Record<Turn> record{"Turn", {
      common::required("question", &Turn::question),
      common::required("answer", &Turn::answer),
  }};
  return record;
}

const common::Record<Document>& Document::record() {
  static const common::Record<Document> record{"Document", {
      common::required("fileId", &Document::file_id),
      common::required("sourceHash", &Document::source_hash),
      common::required("version", &Document::version),
  }};
  return record;
}

// Both lists may be left out of the payload, and validate accepts a discussion with neither turns
// nor documents.
const common::Record<Discussion>& Discussion::record() {
  static const common::Record<Discussion> record{"Discussion", {
      common::defaulted("turns", &Discussion::turns),
      common::defaulted("documents", &Discussion::documents),
  }};
  return record;
}

std::expected<void, Error> Discussion::validate() const {
  // Counts come first, so the loops below see at most 6 turns and 20 documents.
  if (turns.size() > max_turns || documents.size() > max_documents) return std::unexpected(Error::invalid(too_wide));
  std::size_t exchanged = 0;
  for (const Turn& turn : turns) {
    // An answer may be empty, a question may not. Sizes are in bytes, so an accented letter in
    // UTF-8 takes two or more.
    if (turn.question.empty() || turn.question.size() > max_question_bytes || turn.answer.size() > max_answer_bytes)
      return std::unexpected(Error::invalid(too_long));
    exchanged += turn.question.size() + turn.answer.size();
  }
  if (exchanged > max_exchange_bytes) return std::unexpected(Error::invalid(too_long));
  for (const Document& document : documents) {
    if (document.file_id.empty() || document.file_id.size() > max_file_id_bytes ||
        document.version.size() > max_version_bytes || !is_hex_digest(document.source_hash))
      return std::unexpected(Error::invalid(bad_selection));
  }
  return {};
}

// The opening "et " includes its space, so "Etat de P1" is not a follow-up while "Et P2 ?" is. The
// apostrophe is listed in both its straight and its typographic form.
bool is_follow(std::string_view question) {
  const std::string lowered = common::to_lower_full(common::trim_unicode_whitespace(question));
  constexpr std::array<std::string_view, 4> openings = {"et ", "qu'en est-il", "qu’en est-il", "les autres"};
  return std::ranges::any_of(openings, [&](std::string_view opening) { return lowered.starts_with(opening); });
}

std::expected<std::string, Error> follow(std::string_view subject, std::string_view question) {
  const std::string lowered_subject = common::to_lower_full(subject);
  // The spaces around the conjunctions keep words that merely contain them from matching. A
  // subject such as "Pression de P1 et P2" names two candidates, and replacing the last word would
  // silently keep the other.
  if (lowered_subject.contains(" ou ") || lowered_subject.contains(" et "))
    return std::unexpected(Error::invalid(several_subjects));

  // The words are views into subject and question, so both texts must stay alive until the
  // rewritten string is built.
  std::vector<std::string_view> words =
      common::unicode_words(without_trailing_punctuation(common::trim_unicode_whitespace(subject)));
  const std::string_view trimmed_question = common::trim_unicode_whitespace(question);
  const std::vector<std::string_view> question_words =
      common::unicode_words(without_trailing_punctuation(trimmed_question));
  // A second strip is needed because a mark can hide behind a space: "P1. ?" first becomes "P1. ",
  // whose last word still ends with a dot.
  const std::string_view old_designation = words.empty() ? "" : without_trailing_punctuation(words.back());
  const bool old_is_designation = holds_capital(old_designation);

  // With the subject "Pression de P1 ?", the question "Et P2 ?" gives "Pression de P2", and "Les
  // autres ?" gives "Pression de". An empty subject leaves old_is_designation false, so
  // words.back() is not reached on an empty list.
  if (!question_words.empty() && usable_designation(question_words.back()) && old_is_designation)
    words.back() = question_words.back();
  else if (common::to_lower_full(trimmed_question).contains("autres") && !words.empty() && old_is_designation)
    words.pop_back();
  else
    return std::unexpected(Error::invalid(unclear_follow));

  std::string rewritten;
  for (const std::string_view word : words) {
    if (!rewritten.empty()) rewritten += ' ';
    rewritten += word;
  }
  // Swapping in a longer designation can lengthen the subject, hence a check on the result as well
  // as on the inputs.
  if (rewritten.size() > max_question_bytes) return std::unexpected(Error::invalid(rewritten_too_long));
  return rewritten;
}

std::expected<std::string, Error> resolve(std::string_view question, const Discussion& discussion) {
  if (auto checked = discussion.validate(); !checked) return std::unexpected(checked.error());
  const std::string_view trimmed = common::trim_unicode_whitespace(question);
  // The limit applies to the question as received, surrounding whitespace included, whereas
  // emptiness is judged after trimming.
  if (question.size() > max_question_bytes || trimmed.empty()) return std::unexpected(Error::invalid(bad_question));
  if (!is_follow(trimmed)) return std::string(trimmed);

  const auto& turns = discussion.turns;
  const auto subject_turn =
      std::ranges::find_if(turns.rbegin(), turns.rend(), [](const Turn& turn) { return !is_follow(turn.question); });
  // Reached when there are no turns or when all of them are follow-ups.
  if (subject_turn == turns.rend()) return std::unexpected(Error::invalid(no_subject));
  std::string subject = subject_turn->question;
  // base() of the reverse iterator points just after the subject turn, so the loop starts at the
  // next newer one. With "Pression de P1 ?", "Et P2 ?" and the new question "Et P3 ?", the subject
  // passes from P1 to P2, and the final call yields "Pression de P3". A turn that cannot be
  // replayed ends the resolution with its error.
  for (auto newer = subject_turn.base(); newer != turns.end(); ++newer) {
    auto rewritten = follow(subject, newer->question);
    if (!rewritten) return rewritten;
    subject = std::move(*rewritten);
  }
  return follow(subject, question);
}

}  // namespace knowledge::discussion

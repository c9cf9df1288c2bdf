// Mentions: candidate extraction over a proof's text and the current entity
// of a resolution.
#include "knowledge/mentions.hpp"

#include "common/hash.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <string_view>

namespace knowledge::mentions {

namespace {

constexpr char32_t minus_sign = U'\u2212';

// Both minus forms count as signs. The text itself is not rewritten, so a literal keeps the
// character found in the proof.
bool is_sign(char32_t c) { return c == U'+' || c == U'-' || c == minus_sign; }
bool is_word_character(char32_t c) { return common::is_alphanumeric(c) || is_sign(c); }

// Whether a run of word characters is worth a mention: a letter, at most 64
// bytes, and a digit, a trailing sign or 2 to 12 letters all in capitals.
bool is_candidate(std::span<const common::CodePointAt> run, std::size_t byte_length) {
  std::size_t letters = 0;
  bool ascii_digit = false;
  bool all_capitals = true;
  for (const common::CodePointAt& c : run) {
    ascii_digit = ascii_digit || (c.value >= U'0' && c.value <= U'9');
    // Digits and signs do not affect the capitals test: "AB-CD" counts as four letters, all
    // capitals, and qualifies.
    if (!common::is_alphabetic(c.value)) continue;
    ++letters;
    all_capitals = all_capitals && common::is_uppercase(c.value);
  }
  if (byte_length > 64 || letters == 0) return false;
  // "PLC" passes on capitals, "q1" on its digit and "l+" on its sign; "Plc" and a lone "A" match
  // none of these. The letter test above also guarantees a non-empty run for back().
  return ascii_digit || is_sign(run.back().value) || (letters >= 2 && letters <= 12 && all_capitals);
}

// The id depends only on its inputs, so extracting again from an unchanged proof gives the same
// ids. Resolution::current_entity relies on this. Altering the prefix or the order of the parts
// would change every id.
std::string mention_id(std::string_view proof_id, std::uint64_t start, std::uint64_t end, std::string_view literal) {
  std::string hashed = "mentions-1:";
  hashed.append(proof_id).append(":").append(std::to_string(start)).append(":").append(std::to_string(end));
  hashed.append(":").append(literal);
  return common::sha256_hex(hashed);
}

}  // namespace

// Positions are byte offsets into proof.text with an exclusive end. In "Q1 ok" the run "Q1"
// becomes a mention with start 0 and end 2, and "ok" is rejected.
std::vector<Mention> candidates(const Proof& proof) {
  const std::vector<common::CodePointAt> points = common::code_points_at(proof.text);
  std::vector<Mention> found;
  // Each piece ends with a separator, which is then cut: a literal is a
  // maximal run of word characters.
  for (auto run_start = points.begin(); run_start != points.end();) {
    if (!is_word_character(run_start->value)) {
      ++run_start;
      continue;
    }
    const auto run_end = std::find_if_not(run_start, points.end(), [](const auto& c) { return is_word_character(c.value); });
    const std::size_t start = run_start->offset;
    // Adds the byte length of the last code point, which may exceed one: a trailing U+2212 takes
    // three bytes in UTF-8, so "L" followed by it spans four. The run holds at least one point
    // here, so std::prev is valid.
    const std::size_t end = std::prev(run_end)->offset + std::prev(run_end)->length;
    if (is_candidate({run_start, run_end}, end - start)) {
      std::string literal = proof.text.substr(start, end - start);
      found.push_back({mention_id(proof.id, start, end, literal), proof.id, start, end, std::move(literal)});
    }
    run_start = run_end;
  }
  return found;
}

// Gives the entity only while the decision still matches the data it was made on, and nullptr for
// every kind of refusal. The pointer refers into entities, so it lasts no longer than that map's
// element.
const Entity* Resolution::current_entity(const Access& access, const EntityMap& entities, const ProofMap& proofs) const {
  if (!entity_id) return nullptr;
  const auto entity = entities.find(*entity_id);
  const auto proof = proofs.find(mention.proof_id);
  if (entity == entities.end() || proof == proofs.end() || revision == 0 || actor.empty()) return nullptr;
  const Scope& proof_scope = proof->second.scope;
  const Scope& entity_scope = entity->second.scope;
  // Access to both scopes is not enough: proof and entity must also share the same scope.
  if (!access.permits(proof_scope) || !access.permits(entity_scope) || !(proof_scope == entity_scope)) return nullptr;
  if (!proof->second.validate() || !entity->second.validate()) return nullptr;
  // A proof edited since the decision has another fingerprint, which ends the resolution.
  if (proof->second.fingerprint() != proof_fingerprint) return nullptr;
  // Extraction is run again so that a stored mention the present rules would no longer produce is
  // not honoured, even when the proof is unchanged.
  const std::vector<Mention> found = candidates(proof->second);
  const bool still_found = std::ranges::any_of(found, [&](const Mention& m) {
    return m.id == mention.id && m.literal == mention.literal && m.start == mention.start && m.end == mention.end;
  });
  return still_found ? &entity->second : nullptr;
}

const common::Record<Mention>& Mention::record() {
  static const common::Record<Mention> declaration{"Mention", {
      common::required("id", &Mention::id),
      common::required("proofId", &Mention::proof_id),
      common::required("start", &Mention::start),
      common::required("end", &Mention::end),
      common::required("literal", &Mention::literal),
  }};
  return declaration;
}

const common::Record<Resolution>& Resolution::record() {
  static const common::Record<Resolution> declaration{"Resolution", {
      common::required("mention", &Resolution::mention),
      common::required("revision", &Resolution::revision),
      common::optional("entityId", &Resolution::entity_id).required_in_array(),
      common::required("proofFingerprint", &Resolution::proof_fingerprint),
      common::required("actor", &Resolution::actor),
      common::required("decidedAt", &Resolution::decided_at),
  }};
  return declaration;
}

}  // namespace knowledge::mentions

// The small values every procedure block carries: what the block is (Kind),
// how far its extraction was verified (Review), where it stands in the source
// PDF (Provenance) and the earlier branch choice it depends on (Condition).
//
// Kind and Review are read from their spelling or from an object holding one
// member named by a spelling and set to null, and always written as the
// spelling. A provenance reads as an object or as an array of two to four
// values (`page`, `text`, then `bounds` and `method`, which may be null or
// left off from the end) and is written as an object without its absent
// members; a condition reads as an object or a pair. Values are not judged
// here: the document validation does that.
#pragma once

#include "common/record.hpp"
#include "common/record_array.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace reference_protocol::procedures {

enum class Kind : std::uint8_t {
  rich_text,
  technical_step,
  safety_notice,
  prerequisite,
  image,
  annotated_figure,
  diagram,
  structured_table,
  measurement,
  check,
  branch,
  calculation,
  document_reference,
  observation,
  evidence_requirement,
  final_review,
};

constexpr common::Enumeration<Kind, 16> json_enumeration(Kind) {
  return {"Kind",
          {"rich_text", "technical_step", "safety_notice", "prerequisite", "image", "annotated_figure", "diagram",
           "structured_table", "measurement", "check", "branch", "calculation", "document_reference", "observation",
           "evidence_requirement", "final_review"}};
}

/// The figure kinds: a figure shows its image or a zone of a source page.
constexpr bool is_figure(Kind kind) {
  return kind == Kind::image || kind == Kind::annotated_figure || kind == Kind::diagram;
}

enum class Review : std::uint8_t { non_verifie, verifie, ambigu };

constexpr common::Enumeration<Review, 3> json_enumeration(Review) {
  return {"Review", {"non_verifie", "verifie", "ambigu"}};
}

struct Provenance {
  std::uint32_t page = 0;  // counted from 1
  std::string text;
  std::optional<std::array<double, 4>> bounds;  // left, top, right, bottom, as fractions of the page
  std::optional<std::string> method;

  static const common::Record<Provenance>& record();
  friend bool operator==(const Provenance& a, const Provenance& b) { return common::record_equal(a, b); }
};

struct Condition {
  std::string block_id;  // the branch block that decides
  std::string choice;    // the choice of that branch under which the block applies

  static const common::Record<Condition>& record();
  friend bool operator==(const Condition& a, const Condition& b) { return common::record_equal(a, b); }
};

}  // namespace reference_protocol::procedures

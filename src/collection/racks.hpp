// The CEP strips of one rack-front page, read two ways: from the Markdown
// text the documentary OCR returns (tables written with "|") and from the
// words and boxes of the on-device OCR. Both are pure and never fail.
//
//   auto [rack, strips] = collection::facade_ceps(markdown);
//   auto [word_rack, word_strips] = collection::facade_ceps_words(words);
#pragma once

#include "collection/text.hpp"
#include "platform/local_ocr.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace collection {

inline float word_top(const local_ocr::Word& w) { return w.box[1]; }
inline float word_height(const local_ocr::Word& w) { return w.box[3] - w.box[1]; }
inline float word_centre_x(const local_ocr::Word& w) { return (w.box[0] + w.box[2]) * 0.5F; }
inline float word_centre_y(const local_ocr::Word& w) { return (w.box[1] + w.box[3]) * 0.5F; }

/// The rack name of a page (possibly empty) and its strips in discovery order.
struct RackFront {
  std::string rack;
  std::vector<Cep> strips;
  friend bool operator==(const RackFront&, const RackFront&) = default;
};

/// The strips of the table rows of an OCR Markdown text.
RackFront facade_ceps(std::string_view markdown);

/// The strips of a page's on-device words, in reading order.
RackFront facade_ceps_words(const std::vector<local_ocr::Word>& words);

/// «PIP12-L3» (or «P1P12-L3», «PLP12-L3») → «12-L3»; nothing otherwise.
std::optional<std::string> pip_reference(std::string_view text);

/// A word's text trimmed, through `latin`, in ASCII capitals.
std::string normal_form(std::string_view text);

/// `prefix` then one or two ASCII digits (`any_digits`: one or more).
bool is_marker(std::string_view text, std::string_view prefix, bool any_digits = false);

}  // namespace collection

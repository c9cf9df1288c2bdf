// The rules on rich text runs and on images. An image's Base64 text is
// measured before it is decoded, and hashed only once its type and signature
// have passed, so an oversized or mistyped image costs no decoding or hashing.
#include "reference_protocol/procedures/validation.hpp"

#include "shared_rules.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace reference_protocol::procedures {
namespace {

using shared_rules::max_paragraphs;
using shared_rules::max_points;
using shared_rules::max_runs;
using shared_rules::within;

constexpr std::size_t max_href = 2'000;
constexpr std::size_t max_image_text = 2'000'000;  // Base64 characters
constexpr std::size_t max_image_bytes = 1'500'000;
constexpr std::size_t max_image_name = 500;
constexpr std::size_t max_image_provenance = 2'000;

constexpr std::array<std::string_view, 6> fonts{"Arial", "Calibri", "Verdana", "Georgia", "Courier New",
                                                "Times New Roman"};
constexpr std::array<std::uint8_t, 3> jpeg_signature{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// U+0000-U+001F and U+007F-U+009F; U+0080-U+009F are the two bytes C2 80 to C2 9F.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool valid_link(std::string_view href) {
  if (href.size() > max_href || has_control_character(href)) return false;
  return href.starts_with("https://") || href.starts_with("http://") || href.starts_with("mailto:");
}

bool valid_style(const Run& run) {
  if (run.font_family && std::ranges::find(fonts, *run.font_family) == fonts.end()) return false;
  if (run.font_size && !within(*run.font_size, 5, 72)) return false;
  if (run.color && !is_colour(*run.color)) return false;
  return !run.highlight || is_colour(*run.highlight);
}

template <std::size_t N>
bool begins_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& signature) {
  return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

}  // namespace

bool is_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::optional<std::string_view> validate_runs(const RichText& rich) {
  if (rich.size() > max_paragraphs ||
      std::ranges::any_of(rich, [](const std::vector<Run>& paragraph) { return paragraph.size() > max_runs; }))
    return "Texte riche trop volumineux";
  for (const std::vector<Run>& paragraph : rich)
    for (const Run& run : paragraph) {
      if (run.href && !valid_link(*run.href)) return "Lien invalide";
      if (!valid_style(run)) return "Style de texte invalide";
    }
  return std::nullopt;
}

namespace {

// Placement, dimensions and the caps on the texts, an image's Base64 text
// being `text_size` long: the rules before its bytes.
std::optional<std::string_view> before_bytes(const ImageAsset& image, std::size_t text_size) {
  if (image.page_position && !(within((*image.page_position)[0], 0, max_points) &&
                               within((*image.page_position)[1], 0, max_points)))
    return "Position image invalide";
  if ((image.width_pt && !within(*image.width_pt, 1, max_points)) ||
      (image.height_pt && !within(*image.height_pt, 1, max_points)))
    return "Dimensions image invalides";
  if (text_size > max_image_text || image.name.size() > max_image_name ||
      image.provenance.size() > max_image_provenance)
    return "Image trop volumineuse";
  return std::nullopt;
}

// The size, type and digest of the bytes, then the provenance; the digest is
// not taken again when the bytes are known to be the digest's.
std::optional<std::string_view> on_bytes(const ImageAsset& image, std::span<const std::uint8_t> bytes,
                                         bool digest_known) {
  if (bytes.size() > max_image_bytes) return "Image trop volumineuse";
  const bool typed = (image.mime == "image/jpeg" && begins_with(bytes, jpeg_signature)) ||
                     (image.mime == "image/png" && begins_with(bytes, png_signature));
  if (!typed) return "Type ou empreinte de l'image invalide";
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!digest_known && common::sha256_hex(view) != image.sha256) return "Type ou empreinte de l'image invalide";
  if (common::is_blank(image.provenance)) return "Provenance de l'image requise";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> validate_image(const ImageAsset& image) {
  if (const auto problem = before_bytes(image, image.data.size())) return problem;
  const auto bytes = common::base64_decode(image.data);
  if (!bytes) return "Image base64 invalide";
  return on_bytes(image, *bytes, false);
}

std::optional<std::string_view> validate_image(const ImageAsset& image, std::string_view bytes) {
  if (const auto problem = before_bytes(image, common::base64_length(bytes.size()))) return problem;
  return on_bytes(image, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true);
}

}  // namespace reference_protocol::procedures

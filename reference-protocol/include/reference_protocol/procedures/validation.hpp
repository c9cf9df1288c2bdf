// The rules a procedure document meets before it is stored or used.
//
// validate() applies them in one fixed order and answers the first broken
// one as a constant French text (none when the document is acceptable); a
// document without `publicationMode` is judged with the publication rules,
// an "editorial" one without them. Its caps bound one call: 2,000 sections,
// 30,000 blocks, 500 rows of 100 cells of at most 10,000 bytes, 10,000 rich
// cells and 50,000 merges per block, 1,000 paragraphs of 2,000 runs, images
// of 2,000,000 bytes of Base64, and 32 MiB of compact JSON, measured last.
//
// validate_runs() and validate_image() are the rules on one rich text and
// one image; validate() applies them to every rich text and image it meets.
// Given the bytes of detached images (empty `data`), validate() judges the
// document as it would stand with them filled in, without filling them.
#pragma once

#include "reference_protocol/procedures/document.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace reference_protocol::procedures {

std::optional<std::string_view> validate(const Document& document);

/// validate() with the publication rules on or off whatever the document's
/// `publicationMode` says (an unknown mode is still refused).
std::optional<std::string_view> validate(const Document& document, bool publication);

/// The bytes of a detached image by its `sha256`, bytes whose SHA-256 is that
/// digest; none for an image left detached.
using DetachedBytes = std::function<std::optional<std::string_view>(std::string_view sha256)>;

/// validate(document, publication) of the document with each detached image
/// that `detached` answers filled with the Base64 of its bytes: the same
/// rules in the same order, the same answer, without the Base64 written or
/// read, and those bytes' digests not taken again.
std::optional<std::string_view> validate(const Document& document, bool publication, const DetachedBytes& detached);

/// Whether the document draws a figure from its source PDF: it declares a
/// source and some figure block has no image.
bool requires_source_pdf(const Document& document);

/// Links, fonts, sizes and colours of the runs, after the paragraph and run counts.
std::optional<std::string_view> validate_runs(const RichText& rich);

/// Placement, size, the Base64 bytes with their type, signature and digest,
/// and the provenance of one image. The text caps come before decoding, the
/// digest after the signature.
std::optional<std::string_view> validate_image(const ImageAsset& image);

/// validate_image() of `image` with its `data` the Base64 of `bytes`, bytes
/// whose SHA-256 is the image's `sha256` (not taken again).
std::optional<std::string_view> validate_image(const ImageAsset& image, std::string_view bytes);

/// "#" and six hexadecimal digits of either case.
bool is_colour(std::string_view text);

}  // namespace reference_protocol::procedures

// The checks of one downloaded document package against its catalogue item,
// and of its images. Pure: reads bytes, writes nothing; every refusal is
// invalid(), whatever failed.
//
//   auto document = demand::package_document(bytes, item, revision_id, procedure_cache::key());
//   demand::ReceivedImages images;
//   for (const std::string& digest : demand::image_digests(document)) images.add(digest, ...);  // fetch each once
//   demand::check_with_images(document, images);
#pragma once

#include "procedure_cache/store.hpp"

#include <reference_protocol/procedures/document.hpp>
#include <common/verifying_key.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace procedure_cache::demand {

/// The largest image answer read.
inline constexpr std::size_t max_image_bytes = 1'500'000;

/// The document of `bytes`, the package as served: its SHA-256 and length
/// those of the item's "sha256" and "size"; signed (payload cap
/// package_payload_cap); kind "corvantile.procedure", integer schema 2, a
/// document read strictly whose revision is `revision_id` and whose
/// metadata equals the item's "document".
reference_protocol::procedures::Document package_document(std::string_view bytes, const nlohmann::json& item,
                                                          std::string_view revision_id,
                                                          const common::VerifyingKey& key);

/// package_document after the signature: the payload's JSON text.
reference_protocol::procedures::Document package_payload(std::string_view payload, const nlohmann::json& item,
                                                         std::string_view revision_id);

/// The distinct digests of the document's images in document order; an
/// image carrying its bytes inline or a malformed digest is refused.
std::vector<std::string> image_digests(const reference_protocol::procedures::Document& document);

/// The images received for a document, each held under the SHA-256 of its
/// bytes, taken once as it is added.
class ReceivedImages {
 public:
  /// Keeps `bytes` as the image of `digest`; bytes of another digest are refused.
  void add(const std::string& digest, std::string bytes);
  const procedure_cache::ImageBytes& bytes() const { return bytes_; }

 private:
  procedure_cache::ImageBytes bytes_;
};

/// `document` with its detached images filled with `images` must pass the
/// publication rules, judged without filling it (so an image not received is
/// refused).
void check_with_images(const reference_protocol::procedures::Document& document, const ReceivedImages& images);

}  // namespace procedure_cache::demand

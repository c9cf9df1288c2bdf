// The reserve photo record: its declaration, its validity test and the
// decoding of its picture.
#include "sync_protocol/cahier_vt/photo.hpp"

#include "sync_protocol/cahier_vt/fiche.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <array>

namespace sync_protocol::cahier_vt {
namespace {

// Builds a reserve photo record from raw picture bytes and checks one that was received. The
// picture is kept as base64 text beside the SHA-256 of its decoded bytes. Validity and the access
// to received bytes share checked_picture, so they accept the same records, and refill puts the
// picture back if it matches the stored hash.
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> jpeg_signature{0xFF, 0xD8, 0xFF};

// The size test must come first: std::equal would read past the end of a picture shorter than the
// signature.
template <std::size_t N>
bool starts_with(const std::vector<std::uint8_t>& picture, const std::array<std::uint8_t, N>& signature) {
  return picture.size() >= N && std::equal(signature.begin(), signature.end(), picture.begin());
}

// UTF-8 continuation bytes have the form 10xxxxxx. In "é", stored as C3 A9, A9 masked with C0
// gives 80.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A view without a copy, valid as long as the bytes are.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Cuts between whole UTF-8 characters, so the result can be shorter than name_bytes.
std::string CahierVtPhoto::cut_name(std::string_view name) {
  std::size_t end = 0;
  std::size_t characters = 0;
  while (end < name.size()) {
    std::size_t next = end + 1;
    while (next < name.size() && is_continuation(name[next])) ++next;
    // Tested before end moves, so a character that would pass either limit is left out entirely.
    if (characters == name_characters || next > name_bytes) break;
    ++characters;
    end = next;
  }
  return std::string(name.substr(0, end));
}

CahierVtPhoto CahierVtPhoto::make(const common::Uuid& cahier_id, std::string reserve_id, std::string_view name,
                                  std::string mime, std::span<const std::uint8_t> picture) {
  return {cahier_id,
          std::move(reserve_id),
          cut_name(name),
          std::move(mime),
          common::sha256_hex(as_text(picture)),
          common::base64_encode(picture)};
}

std::optional<std::vector<std::uint8_t>> CahierVtPhoto::bytes() const { return common::base64_decode(data); }

// The decoded picture when every test of `valid` passes.
std::optional<std::vector<std::uint8_t>> CahierVtPhoto::checked_picture() const {
  auto picture = bytes();
  if (!picture) return std::nullopt;
  if (mime == "image/png") {
    if (!starts_with(*picture, png_signature)) return std::nullopt;
  } else if (mime == "image/jpeg") {
    if (!starts_with(*picture, jpeg_signature)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Measures the decoded bytes, not the longer base64 text.
  if (picture->size() > max_picture_bytes) return std::nullopt;
  if (!id_ok(reserve_id)) return std::nullopt;
  if (common::is_blank(name) || !common::text_ok(name, name_bytes)) return std::nullopt;
  if (sha256 != common::sha256_hex(as_text(*picture))) return std::nullopt;
  return picture;
}

// Decodes and hashes the picture; a caller that also wants the bytes saves a second decoding with
// received_bytes.
bool CahierVtPhoto::valid() const { return checked_picture().has_value(); }

std::optional<std::vector<std::uint8_t>> CahierVtPhoto::received_bytes() const { return checked_picture(); }

// On a mismatch data is left as it was.
bool CahierVtPhoto::refill(std::span<const std::uint8_t> picture) {
  if (common::sha256_hex(as_text(picture)) != sha256) return false;
  data = common::base64_encode(picture);
  return true;
}

const common::Record<CahierVtPhoto>& CahierVtPhoto::record() {
  static const common::Record<CahierVtPhoto> record{"CahierVtPhoto", {
      common::required("cahierId", &CahierVtPhoto::cahier_id),
      common::required("reserveId", &CahierVtPhoto::reserve_id),
      common::required("name", &CahierVtPhoto::name),
      common::required("mime", &CahierVtPhoto::mime),
      common::required("sha256", &CahierVtPhoto::sha256),
      common::required("data", &CahierVtPhoto::data),
  }};
  return record;
}

}  // namespace sync_protocol::cahier_vt

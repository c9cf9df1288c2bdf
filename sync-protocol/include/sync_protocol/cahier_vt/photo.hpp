// The picture of one reserve photo, synchronised apart from its notebook as
// the payload kind "cahier_vt_photo". Photos are immutable: an annotated
// picture is a new photo under a new identifier. The picture travels as
// base64 (standard alphabet, canonical "=" padding, no line break).
#pragma once

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::cahier_vt {

struct CahierVtPhoto {
  /// The largest picture a photo may hold: 600 Ko.
  static constexpr std::size_t max_picture_bytes = 614'400;
  /// A photo's name keeps at most this many characters...
  static constexpr std::size_t name_characters = 120;
  /// ...and at most this many bytes.
  static constexpr std::size_t name_bytes = 200;

  common::Uuid cahier_id;
  std::string reserve_id;
  std::string name;
  std::string mime;    // "image/png" or "image/jpeg"
  std::string sha256;  // lower-case hex digest of the picture
  std::string data;    // the picture in base64

  /// The record for a picture received from the user: its name cut to fit,
  /// the picture encoded and hashed. Whether it may be kept is `valid`.
  static CahierVtPhoto make(const common::Uuid& cahier_id, std::string reserve_id, std::string_view name,
                            std::string mime, std::span<const std::uint8_t> picture);

  /// The first `name_characters` characters of `name`, cut further at a
  /// character boundary so that they fit `name_bytes` bytes.
  static std::string cut_name(std::string_view name);

  /// Whether the photo may be stored and synchronised: the picture decodes,
  /// is a PNG or a JPEG as declared (by its first bytes), holds at most
  /// `max_picture_bytes` bytes, the reserve identifier and the name are
  /// sound and `sha256` is the picture's digest. Decodes and hashes once.
  bool valid() const;

  /// The decoded picture, or nothing when `data` is not canonical base64.
  /// Checks neither type, size nor digest.
  std::optional<std::vector<std::uint8_t>> bytes() const;

  /// The picture of a photo received from the server, or nothing when the
  /// photo is not `valid`: a received photo is held to the rules of a local one.
  std::optional<std::vector<std::uint8_t>> received_bytes() const;

  /// Fills `data` again, for an operation kept lightened (with an empty
  /// `data`), from the picture of the stored photo row; false, and nothing
  /// changed, when that picture is not the one `sha256` names.
  bool refill(std::span<const std::uint8_t> picture);

  static const common::Record<CahierVtPhoto>& record();
  friend bool operator==(const CahierVtPhoto& a, const CahierVtPhoto& b) { return common::record_equal(a, b); }

 private:
  std::optional<std::vector<std::uint8_t>> checked_picture() const;
};

}  // namespace sync_protocol::cahier_vt

// The PNG check of company logos, with libpng's simplified reader: the
// only file that includes png.h. Kept apart from the logo store so that its
// fuzz target compiles it alone.
#include "projects/png_check.hpp"

#include "domain/app_error.hpp"

#include <png.h>

#include <cstring>
#include <vector>

namespace projects {
namespace {

using domain::AppError;

constexpr std::uint32_t largest_side = 2048;
constexpr std::uint64_t largest_decoded = 32'000'000;

// Owns the simplified reader's state.
struct PngImage {
  png_image image;
  PngImage() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

void validate_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > 5'000'000) throw AppError::validation("Le logo doit faire moins de 5 Mo.");
  PngImage png;
  if (png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()) == 0)
    throw AppError::validation("Choisissez une image PNG valide.");
  if (png.image.width < 1 || png.image.width > largest_side || png.image.height < 1 ||
      png.image.height > largest_side)
    throw AppError::validation("Le logo doit mesurer au maximum 2048 × 2048 pixels.");
  // The components as the reader delivers them, without a colour map:
  // palettes become their colours, 16-bit components stay 16-bit.
  png.image.format &= ~static_cast<png_uint_32>(PNG_FORMAT_FLAG_COLORMAP);
  const std::uint64_t decoded = PNG_IMAGE_SIZE(png.image);
  if (decoded > largest_decoded) throw AppError::validation("Image trop grande.");
  std::vector<std::uint8_t> pixels(decoded);
  if (png_image_finish_read(&png.image, nullptr, pixels.data(), 0, nullptr) == 0)
    throw AppError::validation("Le fichier PNG est endommagé.");
}

}  // namespace projects

// The drawing call of the on-device recognition over poppler-glib: pages
// drawn by cairo into an RGB image of the tile's pixel size, then reduced
// to the gray bitmap. Poppler applies the page's rotation and crop box
// itself, drawing the displayed page with its origin at the top-left.
// glib's and cairo's headers stay in this one file.
#include "platform/pdf_drawing.hpp"

#include <cairo.h>
#include <poppler.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace local_ocr {

namespace {

template <class Object>
struct GObjectHandle {
  Object* object = nullptr;
  GObjectHandle() = default;
  explicit GObjectHandle(Object* owned) : object(owned) {}
  GObjectHandle(const GObjectHandle&) = delete;
  GObjectHandle& operator=(const GObjectHandle&) = delete;
  ~GObjectHandle() {
    if (object != nullptr) g_object_unref(object);
  }
};

class PopplerPageDrawing final : public PageDrawing {
 public:
  explicit PopplerPageDrawing(PopplerPage* page) : page_(page) {
    PopplerRectangle crop{};
    poppler_page_get_crop_box(page, &crop);
    crop_width_ = std::fabs(crop.x2 - crop.x1);
    crop_height_ = std::fabs(crop.y2 - crop.y1);
    // poppler-glib gives the displayed size, not the angle: sides swapped
    // are a quarter turn, which is all the size depends on (poppler turns
    // the drawing itself).
    double shown_width = 0;
    double shown_height = 0;
    poppler_page_get_size(page, &shown_width, &shown_height);
    quarter_turned_ = crop_width_ != crop_height_ && shown_width == crop_height_ && shown_height == crop_width_;
  }

  double crop_width() const override { return crop_width_; }
  double crop_height() const override { return crop_height_; }
  int rotation() const override { return quarter_turned_ ? 90 : 0; }

  bool draw(const Tile& tile, double page_height, GrayBitmap& bitmap) override {
    if (bitmap.width > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4) ||
        bitmap.height > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return false;
    const int width = static_cast<int>(bitmap.width);
    const int height = static_cast<int>(bitmap.height);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (stride <= 0) return false;
    std::vector<unsigned char> rgb;
    try {
      rgb.resize(static_cast<std::size_t>(stride) * bitmap.height);
    } catch (const std::bad_alloc&) {
      return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(rgb.data(), CAIRO_FORMAT_RGB24, width, height, stride);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_paint(cairo);
    // Drawing coordinates have y up from the page's bottom; the image's top
    // row lies at y + height / scale of them, poppler's y runs down from
    // the page's top.
    cairo_scale(cairo, drawing_scale, drawing_scale);
    cairo_translate(cairo, -tile.x, -(page_height - tile.y - static_cast<double>(height) / drawing_scale));
    poppler_page_render(page_.object, cairo);
    const bool drawn = cairo_status(cairo) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!drawn) return false;
    for (std::size_t row = 0; row < bitmap.height; ++row) {
      const unsigned char* from = rgb.data() + row * static_cast<std::size_t>(stride);
      std::uint8_t* to = bitmap.pixels.data() + row * bitmap.width;
      for (std::size_t column = 0; column < bitmap.width; ++column, from += 4) {
        // Native-endian 0x00RRGGBB words.
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, from, 4);
        const std::uint32_t red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
        to[column] = static_cast<std::uint8_t>((red * 299 + green * 587 + blue * 114 + 500) / 1000);
      }
    }
    return true;
  }

 private:
  GObjectHandle<PopplerPage> page_;
  double crop_width_ = 0;
  double crop_height_ = 0;
  bool quarter_turned_ = false;
};

class PopplerDocumentDrawing final : public DocumentDrawing {
 public:
  PopplerDocumentDrawing(GBytes* bytes, PopplerDocument* document) : bytes_(bytes), document_(document) {}
  ~PopplerDocumentDrawing() override {
    g_object_unref(document_.object);
    document_.object = nullptr;
    g_bytes_unref(bytes_);
  }

  std::uint32_t page_count() const override {
    const int count = poppler_document_get_n_pages(document_.object);
    return count > 0 ? static_cast<std::uint32_t>(count) : 0;
  }

  std::unique_ptr<PageDrawing> page(std::uint32_t number) override {
    if (number == 0 || number > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return nullptr;
    PopplerPage* page = poppler_document_get_page(document_.object, static_cast<int>(number - 1));
    if (page == nullptr) return nullptr;
    return std::make_unique<PopplerPageDrawing>(page);
  }

 private:
  GBytes* bytes_;
  GObjectHandle<PopplerDocument> document_;
};

class PopplerDrawing final : public Drawing {
 public:
  std::unique_ptr<DocumentDrawing> open(std::span<const std::uint8_t> pdf) override {
    // The caller's bytes, not copied: they outlive the document.
    GBytes* bytes = g_bytes_new_static(pdf.data(), pdf.size());
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    if (document == nullptr) {
      g_bytes_unref(bytes);
      return nullptr;
    }
    return std::make_unique<PopplerDocumentDrawing>(bytes, document);
  }
};

}  // namespace

std::unique_ptr<Drawing> pdf_drawing() { return std::make_unique<PopplerDrawing>(); }

}  // namespace local_ocr

// The on-device recognition through this system's pair: poppler-glib draws,
// Tesseract recognises.
#include "platform/local_ocr.hpp"
#include "platform/pdf_drawing.hpp"
#include "platform/text_recognition.hpp"

namespace local_ocr::imp {

std::vector<PageResult> pages(std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> numbers) {
  const std::unique_ptr<Drawing> drawing = pdf_drawing();
  const std::unique_ptr<Recognition> recognition = text_recognition();
  return local_ocr::pages(pdf, numbers, *drawing, *recognition);
}

}  // namespace local_ocr::imp

// The drawing call of the on-device recognition on this system: poppler-glib.
#pragma once

#include "platform/local_ocr.hpp"

#include <memory>

namespace local_ocr {

/// PDF pages drawn by poppler-glib into gray bitmaps.
std::unique_ptr<Drawing> pdf_drawing();

}  // namespace local_ocr

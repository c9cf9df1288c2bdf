// The recognition call of the on-device recognition on this system:
// Tesseract with its French data.
#pragma once

#include "platform/local_ocr.hpp"

#include <memory>

namespace local_ocr {

/// A Tesseract engine for French, loaded on its first bitmap; it fails
/// every bitmap when the engine or its data cannot be loaded.
std::unique_ptr<Recognition> text_recognition();

}  // namespace local_ocr

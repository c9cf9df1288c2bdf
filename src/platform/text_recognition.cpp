// The recognition call of the on-device recognition over Tesseract, French
// data, dictionaries off (no language correction), sparse text as on a
// drawing; each word's box normalised to the bitmap, origin bottom-left.
// Tesseract's headers stay in this one file.
#include "platform/text_recognition.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <limits>
#include <string>
#include <vector>

namespace local_ocr {

namespace {

class TesseractRecognition final : public Recognition {
 public:
  ~TesseractRecognition() override {
    if (loaded_) engine_.End();
  }

  std::optional<std::vector<Observation>> recognise(const GrayBitmap& bitmap) override {
    if (!load()) return std::nullopt;
    constexpr auto int_max = static_cast<std::size_t>(std::numeric_limits<int>::max());
    // Zero is ruled out before the division. The last test keeps width * height within int without
    // computing a product that could overflow: at width 50000 the quotient is 42949, so a height
    // of 42950 is refused.
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > int_max || bitmap.height > int_max / bitmap.width)
      return std::nullopt;
    const int width = static_cast<int>(bitmap.width);
    const int height = static_cast<int>(bitmap.height);
    // One byte per pixel and `width` bytes per row: the rows must follow each other without
    // padding. The resolution is set afterwards because Tesseract attaches it to the current
    // image.
    engine_.SetImage(bitmap.pixels.data(), width, height, 1, width);
    engine_.SetSourceResolution(static_cast<int>(72 * drawing_scale));
    if (engine_.Recognize(nullptr) != 0) return std::nullopt;
    std::vector<Observation> seen;
    tesseract::ResultIterator* words = engine_.GetIterator();
    if (words != nullptr && !words->Empty(tesseract::RIL_WORD)) {
      do {
        int left = 0, top = 0, right = 0, bottom = 0;
        // `continue` in a do-while goes to the condition, so Next still moves on to the following
        // word.
        if (!words->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        char* text = words->GetUTF8Text(tesseract::RIL_WORD);
        if (text == nullptr) continue;
        const double w = width, h = height;
        // Tesseract counts rows from the top, hence the flip: in a bitmap 200 high, top 20 and
        // bottom 50 give y = 150 / 200 = 0.75 and height 0.15.
        seen.push_back({text, left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h});
        delete[] text;
      } while (words->Next(tesseract::RIL_WORD));
    }
    // The iterator reads the engine's results, so it goes before Clear drops them.
    delete words;
    engine_.Clear();
    return seen;
  }

 private:
  bool load() {
    if (!tried_) {
      // Set before Init, so that a failed load is remembered and not repeated for each bitmap.
      tried_ = true;
      const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
      const std::vector<std::string> values{"0", "0"};
      loaded_ = engine_.Init(nullptr, "fra", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
      if (loaded_) engine_.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    }
    return loaded_;
  }

  tesseract::TessBaseAPI engine_;
  bool tried_ = false;
  bool loaded_ = false;
};

}  // namespace

std::unique_ptr<Recognition> text_recognition() { return std::make_unique<TesseractRecognition>(); }

}  // namespace local_ocr

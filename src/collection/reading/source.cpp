// The opened PDF of a collection reading (see source.hpp).
#include "collection/reading/source.hpp"

#include "domain/app_error.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>

namespace collection {

using domain::AppError;

// Heap-held through a shared_ptr, so copies of a Source share one parsed model and one mutex. The
// library reads from `bytes` for as long as `pdf` is used, because processMemoryFile does not copy
// the buffer. `bytes` must therefore stay unchanged after load and stay declared before `pdf`, so
// that it is destroyed after it. extract_tiles parses the same bytes again.
struct Source::Document {
  std::string bytes;
  mutable std::mutex lock;  // the model resolves objects lazily
  QPDF pdf;
};

namespace {

constexpr std::string_view unreadable = "PDF illisible : la lecture de la collection est impossible.";

// Parses in place, so `bytes` must outlive `pdf`. Library errors become French validation errors
// here, which lets load and extract_tiles share the same wording.
void open(QPDF& pdf, const std::string& bytes) {
  pdf.setSuppressWarnings(true);
  try {
    pdf.processMemoryFile("collection", bytes.data(), bytes.size());
  } catch (const QPDFExc& error) {
    // Raised when the empty password does not open the file. A file that does open with it passes
    // this point and is refused by the isEncrypted test in load.
    if (error.getErrorCode() == qpdf_e_password) {
      throw AppError::validation("PDF protégé par mot de passe : la lecture de la collection est impossible.");
    }
    throw AppError::validation(std::string(unreadable));
  } catch (const std::exception&) {
    throw AppError::validation(std::string(unreadable));
  }
}

// Turns a stored box into ordered corners, since a PDF may give any two opposite ones: [612 792 0
// 0] becomes 0, 0, 612, 792. Items that are not finite numbers are skipped, and exactly four must
// remain.
std::optional<Rect> box(std::optional<QPDFObjectHandle> value) {
  if (!value || !value->isArray()) return std::nullopt;
  std::vector<float> numbers;
  for (int i = 0; i < value->getArrayNItems(); ++i) {
    if (const auto n = number(value->getArrayItem(i))) numbers.push_back(*n);
  }
  if (numbers.size() != 4) return std::nullopt;
  return Rect{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]), std::max(numbers[0], numbers[2]),
              std::max(numbers[1], numbers[3])};
}

// Number of tiles along one side, with 20 points of tolerance so that a slightly larger page is
// not split for a sliver. At size 842, an extent of 862 gives 1 and 863 gives 2.
std::size_t cells(float extent, float size) {
  const double count = std::ceil((static_cast<double>(extent) - 20.0) / static_cast<double>(size));
  // Written as a negation so that a NaN also ends as one tile, like a zero or negative count.
  if (!(count >= 1.0)) return 1;
  // Clamped before the cast, because converting a double too large for size_t is undefined. One
  // above the maximum is enough for tiles to see that the limit is exceeded.
  return count > static_cast<double>(max_tiles_per_page) ? max_tiles_per_page + 1 : static_cast<std::size_t>(count);
}

// Columns and rows of an area at a tile side, each at least 1.
std::pair<std::size_t, std::size_t> grid(const Rect& area, float size) {
  return {cells(area[2] - area[0], size), cells(area[3] - area[1], size)};
}

// Divides the area into equal cells, then widens each by a margin so that text on a cut line is
// whole in one tile or the other. An area of 1684 by 1191 at size 842 gives 2 by 2 cells of 842 by
// 595.5. The margins are 40 points across (6% would be 50.5) and about 35.7 up, and tiles are
// clamped to the area.
std::vector<Rect> cut(const Rect& area, float size) {
  const auto [x0, y0, x1, y1] = area;
  const auto [columns, rows] = grid(area, size);
  std::vector<Rect> out;
  const float cw = (x1 - x0) / static_cast<float>(columns);
  const float ch = (y1 - y0) / static_cast<float>(rows);
  const float mx = std::min(0.06F * cw, 40.0F);
  const float my = std::min(0.06F * ch, 40.0F);
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::size_t k = 0; k < columns; ++k) {
      const float left = x0 + static_cast<float>(k) * cw;
      const float bottom = y0 + static_cast<float>(j) * ch;
      out.push_back({std::max(x0, left - mx), std::max(y0, bottom - my), std::min(x1, left + cw + mx),
                     std::min(y1, bottom + ch + my)});
    }
  }
  return out;
}

QPDFObjectHandle real_array(const Rect& r) {
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  for (const float v : r) array.appendItem(QPDFObjectHandle::newReal(static_cast<double>(v), 4));
  return array;
}

}  // namespace

// The finite test comes after the narrowing, so a number too large for a float is refused too.
std::optional<float> number(QPDFObjectHandle object) {
  if (!object.isNumber()) return std::nullopt;
  const auto value = static_cast<float>(object.getNumericValue());
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<QPDFObjectHandle> inherited(QPDF& pdf, std::pair<int, int> id, std::string_view key) {
  const std::string name(key.starts_with('/') ? std::string(key) : "/" + std::string(key));
  QPDFObjectHandle object = pdf.getObjectByID(id.first, id.second);
  // The bound ends the walk on a file whose /Parent links form a loop.
  for (int step = 0; step < 64; ++step) {
    if (!object.isDictionary()) return std::nullopt;
    // The library reports a key holding null as absent, so such an entry does not hide a parent's
    // value.
    if (object.hasKey(name)) return object.getKey(name);
    QPDFObjectHandle parent = object.getKey("/Parent");
    // A missing /Parent reads as a null object, which is not indirect, so the walk also ends here
    // at the top of the tree.
    if (!parent.isIndirect()) return std::nullopt;
    object = parent;
  }
  return std::nullopt;
}

Source::Source(std::shared_ptr<Document> document, std::vector<std::pair<int, int>> pages)
    : document_(std::move(document)), pages_(std::move(pages)) {}

// Copies the caller's bytes first, because the model goes on reading them after this call returns.
Source Source::load(std::span<const std::uint8_t> bytes) {
  auto document = std::make_shared<Document>();
  document->bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  open(document->pdf, document->bytes);
  if (document->pdf.isEncrypted()) {
    throw AppError::validation("PDF protégé par mot de passe : la lecture de la collection est impossible.");
  }
  std::vector<std::pair<int, int>> pages;
  try {
    // Keeps object identifiers rather than handles, since a handle belongs to one parsed model and
    // extract_tiles must find the pages again in its own.
    for (const QPDFObjectHandle& page : document->pdf.getAllPages()) {
      pages.emplace_back(page.getObjectID(), page.getGeneration());
    }
  } catch (const std::exception&) {
    throw AppError::validation(std::string(unreadable));
  }
  if (pages.empty()) throw AppError::validation("PDF sans page.");
  return Source(std::move(document), std::move(pages));
}

std::pair<int, int> Source::page(std::uint32_t number) const {
  // Pages count from 1. Zero is refused before the subtraction, which would otherwise wrap around.
  if (number < 1 || number > pages_.size()) throw AppError::validation("Page hors du document.");
  return pages_[number - 1];
}

Rect Source::area(std::uint32_t number) const {
  // Looked up before the lock: pages_ is not part of the lazy model, and an empty Source throws
  // here before its null document_ is touched.
  const auto id = page(number);
  const std::lock_guard guard(document_->lock);
  QPDF& pdf = document_->pdf;
  try {
    const auto media = box(inherited(pdf, id, "MediaBox"));
    if (!media) throw AppError::validation("Page PDF sans dimensions.");
    const auto crop = box(inherited(pdf, id, "CropBox"));
    // An absent, empty or flat CropBox is ignored and the whole MediaBox counts.
    if (!crop || !((*crop)[0] < (*crop)[2]) || !((*crop)[1] < (*crop)[3])) return *media;
    // The intersection of both boxes: a MediaBox of 0, 0, 612, 792 with a CropBox of 50, 50, 700,
    // 742 gives 50, 50, 612, 742.
    return {std::max((*media)[0], (*crop)[0]), std::max((*media)[1], (*crop)[1]), std::min((*media)[2], (*crop)[2]),
            std::min((*media)[3], (*crop)[3])};
  } catch (const AppError&) {
    // Keeps the message of a validation error raised above; other exceptions get the general one
    // below.
    throw;
  } catch (const std::exception&) {
    throw AppError::validation("Page PDF sans dimensions.");
  }
}

// Enlarges the tile side by a quarter until the grid fits the limit, and returns the side reached.
// For an area of 1684 by 1191, size 842 and a maximum of 2, sides 842 and 1052.5 both give 4
// tiles, then about 1315.6 gives 2 by 1 and is accepted. The lock is held only inside area; the
// rest is arithmetic.
std::pair<std::vector<Rect>, float> Source::tiles(std::uint32_t number, std::optional<std::size_t> max_count,
                                                  float size) const {
  const Rect whole = area(number);
  const std::size_t limit = std::min(max_count.value_or(max_tiles_per_page), max_tiles_per_page);
  for (;;) {
    const auto [columns, rows] = grid(whole, size);
    const std::size_t count = columns * rows;
    // A grid has at least one tile, so a maximum of 0 could never be met. Past a side of 20,000
    // the caller's maximum is dropped and only the general one holds, which ends the loop.
    if ((size > 20'000.0F && count <= max_tiles_per_page) || count <= limit) return {cut(whole, size), size};
    size *= 1.25F;
  }
}

std::string Source::extract_tiles(const std::vector<std::pair<std::uint32_t, Rect>>& pairs) const {
  QPDF copy;
  // The page tree is rebuilt destructively below, so the work is done on a private parse. The
  // shared model stays as it was and its lock is not needed.
  open(copy, document_->bytes);
  try {
    QPDFObjectHandle trailer = copy.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!root.isIndirect() || !root.isDictionary()) throw AppError::validation("PDF sans catalogue.");
    QPDFObjectHandle tree = root.getKey("/Pages");
    // Every new page refers back to this object as its /Parent, so it has to be a reference.
    if (!tree.isIndirect()) throw AppError::validation("PDF sans arbre de pages.");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const auto& [number, rect] : pairs) {
      const auto id = page(number);
      QPDFObjectHandle original = copy.getObjectByID(id.first, id.second);
      if (!original.isDictionary()) throw AppError::validation("Page PDF illisible.");
      // Two tiles of one page need their own dictionaries with different windows; the shallow copy
      // still shares content and resources between them.
      QPDFObjectHandle dictionary = original.shallowCopy();
      for (const char* key : {"/MediaBox", "/CropBox", "/Resources", "/Rotate"}) {
        // New pages hang directly under the root of the tree, so whatever they inherited from
        // nodes in between must be written into them first.
        if (auto value = inherited(copy, id, key)) dictionary.replaceKey(key, *value);
      }
      // Must follow the loop above, which has just put the full MediaBox there.
      dictionary.replaceKey("/MediaBox", real_array(rect));
      // A leftover CropBox would narrow the window again. The other boxes, annotations, article
      // beads and structure index describe the original page.
      for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox", "/Annots", "/B", "/StructParents"}) {
        dictionary.removeKey(key);
      }
      dictionary.replaceKey("/Parent", tree);
      kids.appendItem(copy.makeIndirectObject(dictionary));
    }
    if (!tree.isDictionary()) throw AppError::validation("PDF sans arbre de pages.");
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pairs.size())));
    tree.removeKey("/Parent");
    // Outlines, forms, names and other catalogue entries can refer to original pages, and the
    // writer outputs whatever is still reachable. getKeys returns a copy, so keys can be removed
    // during the loop.
    for (const std::string& key : root.getKeys()) {
      if (key != "/Type" && key != "/Pages") root.removeKey(key);
    }
    trailer.removeKey("/Info");
    // The tree was edited directly, so the library's own page list has to be rebuilt before
    // writing.
    copy.updateAllPagesCache();
    QPDFWriter writer(copy);
    writer.setOutputMemory();
    writer.setSuppressOriginalObjectIDs(true);
    writer.write();
    // getBuffer hands ownership to the caller; the returned string copies the data before the
    // buffer is freed.
    const std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
  } catch (const AppError&) {
    throw;
  } catch (const std::exception&) {
    throw AppError::validation("Découpe du PDF impossible.");
  }
}

}  // namespace collection

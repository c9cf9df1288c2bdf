// The PDF acceptance check over qpdf's object model. Written in C++17: the
// fuzz preset's compiler builds qpdf's headers in no later standard.
//
// qpdf refuses to load a file whose open password is not the empty one; we
// then load it again in qpdf's raw-key mode, which skips the password check,
// so that the file is still read undecrypted: the check reads only what is
// never encrypted (the trailer, the encryption dictionary and the
// cross-reference entries) before it refuses such a file.
//
// Old protection: an encryption dictionary of version 1, revision 2 that
// states a 40-bit key length is read from a copy of the file in which that
// one "/Length" key is renamed in place to "/CvLenX" (same length, so every
// offset of the cross-reference data stays valid); version 1 then falls back
// on its standard 40-bit key. The key must occur exactly once with the value
// 40 in the dictionary's source text, otherwise the rewrite would be a guess.
#include "pdf/acceptance.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace reference_protocol::pdf {
namespace {

constexpr std::uint32_t max_pages = 10'000;
constexpr std::string_view length_key = "/Length";
constexpr std::string_view renamed_key = "/CvLenX";
static_assert(length_key.size() == renamed_key.size());

struct Loaded {
  std::unique_ptr<QPDF> document;
  bool password_accepted = false;  // the empty password opened it (meaningful when encrypted)
};

// `bytes` must outlive the document: qpdf reads them in place.
std::unique_ptr<QPDF> process(std::string_view bytes, bool raw_key) {
  auto document = std::make_unique<QPDF>();
  document->setSuppressWarnings(true);
  document->setPasswordIsHexKey(raw_key);
  document->processMemoryFile("PDF", bytes.data(), bytes.size(), "");
  return document;
}

std::optional<Loaded> load(std::string_view bytes) {
  try {
    return Loaded{process(bytes, false), true};
  } catch (const QPDFExc& error) {
    if (error.getErrorCode() != qpdf_e_password) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  try {
    return Loaded{process(bytes, true), false};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_integer(QPDFObjectHandle object, long long value) {
  return object.isInteger() && object.getIntValue() == value;
}

bool is_pdf_white_space(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// Where "/Length" is followed by white space and the value 40 in `source`,
// when it is so exactly once.
std::optional<std::size_t> only_length_40(std::string_view source) {
  std::optional<std::size_t> found;
  int count = 0;
  for (std::size_t at = source.find(length_key); at != std::string_view::npos;
       at = source.find(length_key, at + 1)) {
    std::size_t next = at + length_key.size();
    while (next < source.size() && is_pdf_white_space(source[next])) ++next;
    if (source.substr(next, 2) != "40") continue;
    next += 2;
    if (next < source.size() && is_digit(source[next])) continue;  // the end of the text is "endobj"
    found = at;
    ++count;
  }
  if (count != 1) return std::nullopt;
  return found;
}

Acceptance refused(std::string_view message) { return Acceptance{0, message}; }

// The steps after loading; qpdf reads objects lazily, so they may still
// meet damage (an exception).
Acceptance check_loaded(std::string_view bytes, Loaded loaded, std::string& copy) {
  QPDFObjectHandle encrypt = loaded.document->getTrailer().getKey("/Encrypt");
  if (encrypt.isIndirect()) {
    QPDFObjectHandle dictionary = loaded.document->getObjectByObjGen(encrypt.getObjGen());
    if (!dictionary.isDictionary()) return refused("Protection PDF invalide.");
    if (is_integer(dictionary.getKey("/V"), 1) && is_integer(dictionary.getKey("/R"), 2) &&
        is_integer(dictionary.getKey("/Length"), 40)) {
      const auto& table = loaded.document->getXRefTable();
      const int number = encrypt.getObjGen().getObj();
      const auto entry = table.lower_bound(QPDFObjGen(number, 0));
      if (entry == table.end() || entry->first.getObj() != number || entry->second.getType() != 1)
        return refused("Dictionnaire de protection PDF non pris en charge.");

      const auto offset = static_cast<std::uint64_t>(entry->second.getOffset());
      if (offset > bytes.size()) return refused("PDF tronqué.");
      const std::size_t end = bytes.find("endobj", offset);
      if (end == std::string_view::npos) return refused("PDF tronqué.");
      const auto length = only_length_40(bytes.substr(offset, end - offset));
      if (!length) return refused("Protection PDF ambiguë.");

      copy.assign(bytes);
      copy.replace(offset + *length, renamed_key.size(), renamed_key);
      auto reloaded = load(copy);
      if (!reloaded) return refused("PDF protégé illisible.");
      loaded = std::move(*reloaded);
    }
  }

  if (loaded.document->isEncrypted() && !loaded.password_accepted)
    return refused("PDF protégé par un mot de passe de lecture : fournissez une copie accessible autorisée.");

  const std::size_t pages = QPDFPageDocumentHelper(*loaded.document).getAllPages().size();
  if (pages == 0 || pages > max_pages) return refused("Nombre de pages PDF invalide.");
  return Acceptance{static_cast<std::uint32_t>(pages), {}};
}

}  // namespace

Acceptance accept(std::string_view bytes) {
  if (bytes.substr(0, 5) != "%PDF-") return refused("Ce fichier n’est pas un PDF.");
  auto loaded = load(bytes);
  if (!loaded) return refused("PDF corrompu ou protégé : import refusé.");
  std::string copy;  // the rewritten file, read in place by the document that replaces the first one
  try {
    return check_loaded(bytes, std::move(*loaded), copy);
  } catch (const std::exception&) {
    return refused("PDF corrompu ou protégé : import refusé.");
  }
}

}  // namespace reference_protocol::pdf

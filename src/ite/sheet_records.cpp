// The sheet records' declarations and the encoding of a sheet row's texts.
#include "ite/sheet_records.hpp"

#include "domain/app_error.hpp"

#include <new>

namespace ite::sheets {

// Built at the first call and shared afterwards. The entries follow the order of the struct's
// fields, so a new field needs a line here as well as in the struct.
const common::Record<Sheet>& Sheet::record() {
  static const common::Record<Sheet> record{"Sheet",
                                            {
                                                common::optional("projectId", &Sheet::project_id),
                                                common::optional("completedAt", &Sheet::completed_at),
                                                common::required("id", &Sheet::id),
                                                common::required("title", &Sheet::title),
                                                common::required("inputs", &Sheet::inputs),
                                                common::required("result", &Sheet::result),
                                                common::required("revision", &Sheet::revision),
                                                common::required("updatedAt", &Sheet::updated_at),
                                            },
                                            common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

// Carries neither inputs nor result, so list can fill it straight from five columns without
// decoding any stored JSON.
const common::Record<Summary>& Summary::record() {
  static const common::Record<Summary> record{"Summary",
                                              {
                                                  common::optional("completedAt", &Summary::completed_at),
                                                  common::required("id", &Summary::id),
                                                  common::required("title", &Summary::title),
                                                  common::required("revision", &Summary::revision),
                                                  common::required("updatedAt", &Summary::updated_at),
                                              },
                                              common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

// Has no row id: within a sheet the version number identifies the entry, and that number is what
// remove_version takes.
const common::Record<Version>& Version::record() {
  static const common::Record<Version> record{"Version",
                                              {
                                                  common::required("version", &Version::version),
                                                  common::required("inputs", &Version::inputs),
                                                  common::required("result", &Version::result),
                                                  common::required("createdAt", &Version::created_at),
                                                  common::required("author", &Version::author),
                                              },
                                              common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

namespace {

// Shared by both encode overloads, so a value that cannot be written gives the same Validation
// error whichever type it had.
template <class T>
std::string encoded(const T& value) {
  try {
    return common::to_text(value);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler must come first; otherwise running
    // out of memory would be reported as invalid data.
    throw;
  } catch (const std::exception&) {
    throw domain::AppError::validation("Données ITE invalides.");
  }
}

// Whether the text's first byte after JSON white space opens an object.
bool opens_object(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  // Empty or blank text gives npos, which is tested before the index is used.
  return first != std::string_view::npos && text[first] == '{';
}

}  // namespace

std::string encode(const Inputs& inputs) { return encoded(inputs); }
std::string encode(const Calculation& calculation) { return encoded(calculation); }

// The size test comes first, so an overlong text is not even scanned. Too long, not an object and
// unreadable all give the same message. Only ReadError is translated; another exception, such as
// bad_alloc, passes through unchanged.
template <class T>
T decode(std::string_view text) {
  // The calculation's record also reads the array form, which no sheet stores.
  if (text.size() > max_stored_bytes || !opens_object(text))
    throw domain::AppError::storage(std::string(unreadable_message));
  try {
    return common::from_text<T>(text);
  } catch (const common::ReadError&) {
    throw domain::AppError::storage(std::string(unreadable_message));
  }
}

// The template's body is visible only in this source file, so other files can link against these
// two types alone. Decoding a further type needs its own line here.
template Inputs decode<Inputs>(std::string_view text);
template Calculation decode<Calculation>(std::string_view text);

}  // namespace ite::sheets

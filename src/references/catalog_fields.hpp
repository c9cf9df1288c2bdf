// The field rules of the catalogue editor, on members of payloads that come
// from the page (outside JSON):
//
//   const std::string title = references::catalog::required(data, "title");
//   nlohmann::json checked = references::catalog::metadata(data["metadata"]);
//
// Pure functions: no database, no clock.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace references::catalog {

/// The most characters a required field holds, and the most UTF-8 bytes of a
/// text member of an edition's metadata.
inline constexpr std::size_t max_field_characters = 4000;

/// The member's string when `value` is an object holding one; otherwise "".
std::string text(const nlohmann::json& value, std::string_view key);

/// text() with CR LF and CR made LF and TAB a space, not trimmed; Validation
/// "Le champ <key> est obligatoire." (blank), "… dépasse 4 000 caractères."
/// or "… contient un caractère non pris en charge." (a C0 control other than
/// LF, or U+007F–U+009F).
std::string required(const nlohmann::json& value, std::string_view key);

/// An edition's metadata object, checked and returned unchanged: only the 23
/// known members, indicators true, false or null, texts of at most 4,000
/// bytes, the application mode and the two AAAA-MM-JJ dates; the first
/// failing member by name decides the Validation message.
nlohmann::json metadata(const nlohmann::json& value);

}  // namespace references::catalog

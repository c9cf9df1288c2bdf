// The names proposed to the save dialog and given to imported files: each
// control character and each character a file system refuses becomes "_".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace doors::file_names {

/// `text` with each control character and each of / \ : * ? " < > | turned
/// into "_", code point by code point; a byte that is no UTF-8 becomes U+FFFD.
std::string replace_unsafe(std::string_view text);

/// The first `count` code points of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count);

/// A PDF file name from the front end's hint: unsafe characters replaced,
/// trimmed, leading dots dropped, at most 150 characters, `fallback` when
/// nothing is left, ".pdf" appended unless it ends so (in any case).
std::string pdf_file_name(std::string_view hint, std::string_view fallback);

/// The suggested name of an exported notebook file: every character but a
/// letter, a number, a space, "-", "_" or "." becomes "_" (a byte that is no
/// UTF-8 too), "." and `extension` appended unless it ends so (in any case),
/// and a name over 255 bytes cut on a character boundary before that ending.
std::string export_file_name(std::string_view hint, std::string_view extension);

}  // namespace doors::file_names

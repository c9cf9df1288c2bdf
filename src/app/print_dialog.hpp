// PDF bytes printed through GTK's print dialog, each page drawn by poppler
// scaled to fit the paper and turned when its orientation differs; the dialog
// offers the copies, the page range, the paper, the orientation and the scale.
// GTK and poppler stay inside print_dialog.cpp. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace app {

/// Shows the modal print dialog over `parent` (may be null) and prints what
/// the user chooses. Bytes that do not open as a PDF show nothing.
void run_print_dialog(GtkWindow* parent, std::vector<std::uint8_t> bytes);

/// The same pages printed without a dialog into the PDF file `path`, as GTK
/// exports a print; the number of pages, none when the bytes are no PDF or
/// the print fails.
std::optional<int> print_to_file(std::vector<std::uint8_t> bytes, const std::filesystem::path& path);

}  // namespace app

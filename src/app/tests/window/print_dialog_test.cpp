// The window host's printing without its dialog: the pages poppler draws into
// GTK's print operation, exported to a PDF file and read back by poppler.
#include "app/print_dialog.hpp"

#include "ite/maintenance_pdf.hpp"
#include "tests/ite/reference_zone.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <filesystem>

namespace print_dialog_test {

// Renders a sheet for one zone, prints its bytes to a file through app::print_to_file, and opens
// that file with poppler to check the page count and the text, so the returned count of 2 is
// confirmed by the file itself. A second print, of bytes that merely begin like a PDF, must give
// no count and no file.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PrintDialog, PrintsEveryPageOfThePdfAndNothingElse) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "corvantile-print-test.pdf";
  const ite::Inputs zone = ite_testing::reference_zone();
  const std::string sheet = ite::maintenance_pdf::render_collection({{zone, ite::calculate(zone)}});
  EXPECT_EQ(app::print_to_file(bytes(sheet), out), 2);

  GError* error = nullptr;
  const std::string uri = "file://" + out.string();
  PopplerDocument* printed = poppler_document_new_from_file(uri.c_str(), nullptr, &error);
  ASSERT_NE(printed, nullptr) << (error ? error->message : "");
  EXPECT_EQ(poppler_document_get_n_pages(printed), 2);
  PopplerPage* first = poppler_document_get_page(printed, 0);
  char* words = poppler_page_get_text(first);
  EXPECT_NE(std::string(words).find("Z12"), std::string::npos) << "the sheet's own text, drawn by poppler";
  g_free(words);
  g_object_unref(first);
  g_object_unref(printed);
  // The first print's file has to go before the refused one: both use the same path, and the last
  // check expects nothing there.
  std::filesystem::remove(out);

  EXPECT_EQ(app::print_to_file(bytes("%PDF-1.4 nothing else"), out), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace print_dialog_test

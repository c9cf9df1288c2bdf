#include "app/print_dialog.hpp"

#include "domain/log.hpp"

#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace app {
namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Document = std::unique_ptr<PopplerDocument, Unref>;

Document open(std::vector<std::uint8_t> bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, &error);
  g_bytes_unref(data);
  if (document == nullptr) {
    domain::logger()->warn("Print: the bytes do not open as a PDF: {}", error ? error->message : "");
    if (error) g_error_free(error);
  }
  return Document(document);
}

void begin_print(GtkPrintOperation* operation, GtkPrintContext*, gpointer data) {
  gtk_print_operation_set_n_pages(operation, poppler_document_get_n_pages(static_cast<PopplerDocument*>(data)));
}

// The page scaled to fit the printable area, centred, turned a quarter when
// it is landscape on portrait paper or the reverse.
void draw_page(GtkPrintOperation*, GtkPrintContext* context, gint number, gpointer data) {
  std::unique_ptr<PopplerPage, Unref> page(poppler_document_get_page(static_cast<PopplerDocument*>(data), number));
  if (!page) return;
  double width = 0;
  double height = 0;
  poppler_page_get_size(page.get(), &width, &height);
  if (width <= 0 || height <= 0) return;
  cairo_t* cairo = gtk_print_context_get_cairo_context(context);
  const double paper_width = gtk_print_context_get_width(context);
  const double paper_height = gtk_print_context_get_height(context);
  const bool turn = (width > height) != (paper_width > paper_height);
  const double placed_width = turn ? height : width;
  const double placed_height = turn ? width : height;
  const double scale = std::min(paper_width / placed_width, paper_height / placed_height);
  cairo_save(cairo);
  cairo_translate(cairo, (paper_width - placed_width * scale) / 2, (paper_height - placed_height * scale) / 2);
  cairo_scale(cairo, scale, scale);
  if (turn) {
    cairo_translate(cairo, height, 0);
    cairo_rotate(cairo, M_PI / 2);
  }
  poppler_page_render_for_printing(page.get(), cairo);
  cairo_restore(cairo);
}

std::unique_ptr<GtkPrintOperation, Unref> operation_for(PopplerDocument* document) {
  std::unique_ptr<GtkPrintOperation, Unref> operation(gtk_print_operation_new());
  gtk_print_operation_set_embed_page_setup(operation.get(), TRUE);
  gtk_print_operation_set_unit(operation.get(), GTK_UNIT_POINTS);
  g_signal_connect(operation.get(), "begin-print", G_CALLBACK(begin_print), document);
  g_signal_connect(operation.get(), "draw-page", G_CALLBACK(draw_page), document);
  return operation;
}

}  // namespace

void run_print_dialog(GtkWindow* parent, std::vector<std::uint8_t> bytes) {
  const Document document = open(std::move(bytes));
  if (!document) return;
  auto operation = operation_for(document.get());
  GError* error = nullptr;
  gtk_print_operation_run(operation.get(), GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent, &error);
  if (error) {
    domain::logger()->warn("Print: {}", error->message);
    g_error_free(error);
  }
}

std::optional<int> print_to_file(std::vector<std::uint8_t> bytes, const std::filesystem::path& path) {
  const Document document = open(std::move(bytes));
  if (!document) return std::nullopt;
  auto operation = operation_for(document.get());
  gtk_print_operation_set_export_filename(operation.get(), path.c_str());
  GError* error = nullptr;
  const GtkPrintOperationResult result =
      gtk_print_operation_run(operation.get(), GTK_PRINT_OPERATION_ACTION_EXPORT, nullptr, &error);
  if (error) g_error_free(error);
  if (result != GTK_PRINT_OPERATION_RESULT_APPLY) return std::nullopt;
  return poppler_document_get_n_pages(document.get());
}

}  // namespace app

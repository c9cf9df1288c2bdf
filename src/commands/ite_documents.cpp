// The published ITE document commands: list_ite_documents and
// read_ite_document hold the store for their whole work (the read answers
// the stored PDF on the byte road after its integrity check);
// publish_ite_document, preview_ite_document (unless the render cache holds
// the preview) and export_ite_document run on the blocking pool and take the
// store themselves (documents/published.hpp,
// documents/reading.hpp); the export's save dialog waits without it. A pool
// task that ends otherwise than with an AppError is the document failure.
#include "documents/failure.hpp"
#include "documents/published.hpp"
#include "documents/reading.hpp"
#include "doors/gate.hpp"
#include "doors/save_file.hpp"
#include "doors/sheet_files.hpp"
#include "platform/opener.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <exception>
#include <functional>

namespace commands::documents {
namespace {

std::vector<::documents::Artifact> list_ite_documents(shell::AppState& state, const std::string& project_id,
                                                    const std::optional<std::string>& sheet_id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    return ::documents::list(store.connection, project_id, sheet_id, store.clock().unix_seconds());
  });
}

shell::RawBytes read_ite_document(shell::AppState& state, const std::string& id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const std::string pdf = ::documents::archived(store.connection, id, store.clock().unix_seconds());
    return shell::RawBytes{shell::Bytes(pdf.begin(), pdf.end())};
  });
}

// `work` on the blocking pool; anything but an AppError is the document
// failure. The callers name their job and nothing is thrown inside a
// handler: GCC 12 mishandles both in coroutines.
template <class T>
asio::awaitable<T> on_pool(shell::App& app, std::function<T()> work) {
  std::string failure = "task ended abnormally";
  try {
    co_return co_await shell::blocking(app.runtime(), std::move(work));
  } catch (const domain::AppError&) {
    throw;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
  }
  throw ::documents::fail(failure);
}

asio::awaitable<::documents::Artifact> publish_ite_document(shell::App& app, std::string sheet_id,
                                                          std::int64_t revision) {
  shell::AppState& state = doors::sheet_files::state_of(app);
  std::function<::documents::Artifact()> work = [&state, sheet_id, revision] {
    return ::documents::publish_document(state, sheet_id, revision);
  };
  co_return co_await on_pool(app, std::move(work));
}

// A preview the cache holds is answered from the task; only a drawing goes
// to the blocking pool.
asio::awaitable<::documents::Preview> preview_ite_document(shell::App& app, std::string sheet_id,
                                                         std::optional<std::int64_t> version) {
  shell::AppState& state = doors::sheet_files::state_of(app);
  ::documents::PreviewSource source = ::documents::preview_source(state, sheet_id, version);
  std::optional<::documents::Preview> hit = ::documents::cached_preview(state, source);
  if (hit) co_return std::move(*hit);
  std::function<::documents::Preview()> work = [&state, source = std::move(source)] {
    return ::documents::drawn_preview(state, source);
  };
  co_return co_await on_pool(app, std::move(work));
}

asio::awaitable<std::optional<std::string>> export_ite_document(shell::App& app, std::optional<std::string> sheet_id,
                                                                std::optional<std::int64_t> version,
                                                                std::optional<std::string> artifact_id,
                                                                bool open_after) {
  shell::AppState& state = doors::sheet_files::state_of(app);
  std::function<std::optional<std::string>()> work = [&]() -> std::optional<std::string> {
    const ::documents::ExportSource source = ::documents::export_source(state, sheet_id, version, artifact_id);
    shell::SaveDialog dialog;
    dialog.title = "Exporter PDF";
    dialog.filter_name = "PDF";
    dialog.extensions = {"pdf"};
    dialog.file_name = source.file_name;
    const std::optional<std::string> chosen = app.ask_save_path(std::move(dialog));
    if (!chosen) return std::nullopt;
    const std::optional<std::filesystem::path> path = doors::sheet_files::file_system_path(*chosen);
    if (!path) throw ::documents::fail("the chosen file is no local path");
    if (!doors::save_file::ends_with_extension(*path, "pdf"))
      throw domain::AppError::validation("Choisissez un fichier .pdf.");
    ::documents::save_export(state, source, *path);
    if (open_after) {
      try {
        platform::opener::open(path->string());
      } catch (const std::exception& error) {
        throw ::documents::fail(error.what());
      }
    }
    return doors::sheet_files::path_text(*path);
  };
  co_return co_await on_pool(app, std::move(work));
}

}  // namespace
}  // namespace commands::documents

namespace commands {

void register_ite_documents(shell::Registry& registry) {
  registry.serve("list_ite_documents", &documents::list_ite_documents);
  registry.serve("read_ite_document", &documents::read_ite_document);
  registry.serve("publish_ite_document", &documents::publish_ite_document);
  registry.serve("preview_ite_document", &documents::preview_ite_document);
  registry.serve("export_ite_document", &documents::export_ite_document);
}

}  // namespace commands

// The maintenance and cable sheet files the front end drew: one PDF or the
// workbooks saved where the user chooses, or every PDF of a list written
// into a chosen folder. The content is checked before the store is taken;
// the store is held only for the membership check; the dialog and the
// writes run on the blocking pool.
#include "doors/sheet_files.hpp"
#include "shell/registry.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <set>
#include <string>

namespace commands {
namespace {

using domain::AppError;
using doors::sheet_files::NamedFile;

// What sets the two kinds of sheet apart, so that one export and one save serve both. The views
// own nothing: they must point at text that lives as long as the program, as the literals below
// do.
struct PdfKind {
  std::size_t max_bytes;
  std::string_view fallback;
  std::string_view invalid_pdf;
  std::string_view no_file;
  std::string_view folder_title;
  std::string_view save_title;
};

// The values go by position. Four of the members are texts of the same type, so a swapped pair
// would still compile and show the wrong message.
constexpr PdfKind maintenance{doors::sheet_files::max_maintenance_pdf_bytes,
                              doors::sheet_files::maintenance_fallback,
                              "PDF de fiche de maintenance invalide.",
                              "Aucune fiche de maintenance à enregistrer.",
                              "Dossier où enregistrer les fiches de maintenance",
                              "Enregistrer la fiche de maintenance"};
constexpr PdfKind cable{doors::sheet_files::max_cable_pdf_bytes,
                        doors::sheet_files::cable_fallback,
                        "PDF de fiche câble invalide.",
                        "Aucun dossier câble à enregistrer.",
                        "Dossier où enregistrer les fiches câbles",
                        "Enregistrer la fiche câble"};

// Used twice, by the cap at registration and by the check in export_pdfs, so that both agree.
constexpr std::size_t max_folder_files = 2000;
constexpr std::size_t max_workbooks = 4;

// Returns the error instead of throwing it, because registration needs it as a value for the cap
// while export_pdfs throws it.
AppError no_file(const PdfKind& kind) { return AppError::validation(std::string(kind.no_file)); }

// Tests the PDF signature together with the size limit of the kind; either failure gives the same
// message.
void check_pdf(const PdfKind& kind, const shell::Bytes& pdf) {
  if (!doors::sheet_files::signed_content(pdf, doors::sheet_files::pdf_signature, kind.max_bytes))
    throw AppError::validation(std::string(kind.invalid_pdf));
}

// The files' cleaned names, one file each: a name an earlier file took (ASCII
// case aside, as on the drives of other systems) gets " (2)", " (3)", …
std::vector<std::string> distinct_pdf_names(const std::vector<NamedFile>& files, std::string_view fallback) {
  const auto folded = [](std::string name) {
    // A byte of an accented letter can be negative as a char, and std::tolower is undefined for
    // such values, hence the cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  // Holds the folded forms, for comparison only; names keeps the spelling that is written to disk.
  std::set<std::string> taken;
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const NamedFile& file : files) {
    const std::string name = doors::sheet_files::pdf_name(file.name, fallback);
    std::string chosen = name;
    // Relies on pdf_name ending its result in ".pdf": "Fiche.pdf" gives the stem "Fiche".
    const std::string stem = name.substr(0, name.size() - std::string_view(".pdf").size());
    // Counts up until the folded name is free. "A.pdf", "a.pdf", "A (2).pdf" become "A.pdf", "a
    // (2).pdf", "A (2) (2).pdf": the third meets the name just made for the second.
    for (int copy = 2; taken.contains(folded(chosen)); ++copy) chosen = stem + " (" + std::to_string(copy) + ").pdf";
    taken.insert(folded(chosen));
    // One name is added for each file, in the same order, so names[k] belongs to files[k] in the
    // export.
    names.push_back(std::move(chosen));
  }
  return names;
}

// The refusal of a folder export stopped at a file: the files written before
// it stay, and the user is told how many.
std::string folder_refusal(std::size_t written, std::size_t total) {
  std::string text = "Écriture d’un PDF impossible dans ce dossier. ";
  // Zero has its own sentence. With 5 files in total, 1 written gives "1 fichier sur 5
  // enregistré." and 3 written give "3 fichiers sur 5 enregistrés."
  if (written == 0) return text + "Aucun fichier enregistré.";
  const bool several = written > 1;
  return text + std::to_string(written) + (several ? " fichiers sur " : " fichier sur ") + std::to_string(total) +
         (several ? " enregistrés." : " enregistré.");
}

// The parameters are references kept across suspension. The commands below own the values in their
// coroutine frames and await this call, so these outlive it; a caller that did not await it would
// leave them dangling.
asio::awaitable<std::optional<nlohmann::json>> export_pdfs(const PdfKind& kind, shell::App& app,
                                                           const std::string& project_id,
                                                           const std::vector<NamedFile>& files) {
  // The empty list is refused here, as the cap at registration only bounds the count from above.
  if (files.empty() || files.size() > max_folder_files) throw no_file(kind);
  // The whole list is checked before the dialog opens, so a bad fifth PDF cannot leave four files
  // in the folder.
  for (const NamedFile& file : files) check_pdf(kind, file.bytes);
  doors::sheet_files::require_member(app, project_id);
  // Capturing by reference works because this coroutine stays suspended until the job ends. The
  // return type is spelled out since the lambda returns both nullopt and a JSON value.
  co_return co_await doors::sheet_files::on_blocking_pool(app, [&app, &kind, &files]() -> std::optional<nlohmann::json> {
    const std::optional<std::filesystem::path> folder = doors::sheet_files::choose_folder(app, std::string(kind.folder_title));
    // Without a chosen folder the answer is empty, not an error, and nothing is written.
    if (!folder) return std::nullopt;
    // Names are settled over the full list before the first write. Otherwise two files of the same
    // name would replace one another in the folder.
    const std::vector<std::string> names = distinct_pdf_names(files, kind.fallback);
    // At a failure k is also the number of files already written: a stop at index 3 of 5 reports
    // three.
    for (std::size_t k = 0; k < files.size(); ++k)
      if (!doors::sheet_files::write_replacing(*folder / names[k], files[k].bytes))
        throw AppError::validation(folder_refusal(k, files.size()));
    // A failed write throws above, so reaching this line means the full count was written.
    return nlohmann::json{{"count", files.size()}, {"folder", doors::sheet_files::path_text(*folder)}};
  });
}

asio::awaitable<std::optional<std::string>> save_pdf(const PdfKind& kind, shell::App& app,
                                                     const std::string& project_id, const shell::Bytes& pdf,
                                                     const std::string& file_name) {
  // Content comes first, then membership, then the dialog: a user is not asked for a place for a
  // file that would be refused.
  check_pdf(kind, pdf);
  doors::sheet_files::require_member(app, project_id);
  shell::SaveDialog dialog{std::string(kind.save_title), "Document PDF", {"pdf"},
                           doors::sheet_files::pdf_name(file_name, kind.fallback)};
  // The dialog is captured by reference, which lets the lambda move it out without being mutable.
  co_return co_await doors::sheet_files::on_blocking_pool(app, [&app, &dialog, &pdf] {
    return doors::sheet_files::save_where_chosen(app, std::move(dialog), pdf, "Écriture du PDF impossible.");
  });
}

// Takes the project and the files by value: this frame owns them while export_pdfs works through
// references.
asio::awaitable<std::optional<nlohmann::json>> maintenance_export_pdfs(shell::App& app, std::string project_id,
                                                                       std::vector<NamedFile> files) {
  co_return co_await export_pdfs(maintenance, app, project_id, files);
}

asio::awaitable<std::optional<nlohmann::json>> cable_export_pdfs(shell::App& app, std::string project_id,
                                                                 std::vector<NamedFile> files) {
  co_return co_await export_pdfs(cable, app, project_id, files);
}

// Owns the PDF and the names for save_pdf in the same way.
asio::awaitable<std::optional<std::string>> maintenance_save_pdf(shell::App& app, std::string project_id,
                                                                 shell::Bytes pdf, std::string file_name) {
  co_return co_await save_pdf(maintenance, app, project_id, pdf, file_name);
}

asio::awaitable<std::optional<std::string>> cable_save_pdf(shell::App& app, std::string project_id, shell::Bytes pdf,
                                                           std::string file_name) {
  co_return co_await save_pdf(cable, app, project_id, pdf, file_name);
}

// The user places the first workbook; the others go beside it under their
// own names, replacing what has the same name.
AppError invalid_workbook() { return AppError::validation("Classeur Excel de fiche de maintenance invalide."); }

asio::awaitable<std::optional<std::string>> maintenance_save_xlsx(shell::App& app, std::string project_id,
                                                                  std::vector<NamedFile> files) {
  if (files.empty() || files.size() > max_workbooks) throw invalid_workbook();
  // An xlsx workbook is a ZIP archive, so the ZIP signature is what can be tested here. Each
  // workbook is tested before the first is written.
  for (const NamedFile& file : files)
    if (!doors::sheet_files::signed_content(file.bytes, doors::sheet_files::zip_signature, doors::sheet_files::max_workbook_bytes))
      throw invalid_workbook();
  doors::sheet_files::require_member(app, project_id);
  shell::SaveDialog dialog{"Enregistrer la fiche de maintenance (Excel)", "Classeur Excel", {"xlsx"},
                           doors::sheet_files::xlsx_name(files.front().name)};
  co_return co_await doors::sheet_files::on_blocking_pool(app, [&app, &dialog, &files]() -> std::optional<std::string> {
    // The dialog is seeded with the first workbook's name and asks once, however many workbooks
    // there are.
    const std::optional<std::filesystem::path> path = doors::sheet_files::choose_file(app, std::move(dialog));
    if (!path) return std::nullopt;
    // Throws at the first failure; workbooks written before it stay where they are.
    const auto write = [](const std::filesystem::path& at, const shell::Bytes& bytes) {
      if (!doors::sheet_files::write_replacing(at, bytes)) throw AppError::validation("Écriture du classeur impossible.");
    };
    write(*path, files.front().bytes);
    const std::filesystem::path folder = path->parent_path();
    if (folder.empty()) throw AppError::validation("Chemin invalide.");
    // Starts at 1 because the first workbook is already at the chosen path, under the name the
    // user gave it.
    for (std::size_t i = 1; i < files.size(); ++i) write(folder / doors::sheet_files::xlsx_name(files[i].name), files[i].bytes);
    // Only the path of the first workbook is answered, though up to four were written.
    return doors::sheet_files::path_text(*path);
  });
}

}  // namespace

void register_sheet_exports(shell::Registry& registry) {
  // The counts of files are refused while the call is read, before a file is built.
  registry.serve("maintenance_export_pdfs", &maintenance_export_pdfs,
                 {shell::Cap{"files", max_folder_files, no_file(maintenance)}});
  registry.serve("maintenance_save_pdf", &maintenance_save_pdf);
  // Reuses the error of the command itself, so a list that is too long gets the same answer at
  // either check.
  registry.serve("maintenance_save_xlsx", &maintenance_save_xlsx,
                 {shell::Cap{"files", max_workbooks, invalid_workbook()}});
  registry.serve("cable_export_pdfs", &cable_export_pdfs,
                 {shell::Cap{"files", max_folder_files, no_file(cable)}});
  registry.serve("cable_save_pdf", &cable_save_pdf);
}

}  // namespace commands

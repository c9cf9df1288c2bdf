// The anomaly sheet files: fa_save_pdf writes the PDF the front end drew
// where the manager chooses; fa_mail_draft and fa_mail_batch write .eml
// drafts into the cache's "fa-mail" folder and open them in the mail
// program. Each checks the bytes before taking the store and releases the
// store before a dialog or the opener.
#include "fiches_anomalie/fa_mail.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/sheet_files.hpp"
#include "database/audit.hpp"
#include "platform/folders.hpp"
#include "platform/opener.hpp"
#include "doors/project_access.hpp"
#include "shell/paths.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <common/text.hpp>

#include <ctime>
#include <filesystem>
#include <system_error>

namespace commands::fiches_anomalie {
namespace {

using domain::AppError;
using ::fiches_anomalie::FicheAnomalie;
namespace fa_mail = ::fiches_anomalie::fa_mail;
using doors::sheet_files::NamedFile;

constexpr std::string_view pdf_type = "application/pdf";

// Gives signed_content the PDF signature and the size cap. The PDF is not parsed here, and a
// refusal does not say which of the two tests failed.
void check_sheet_pdf(const shell::Bytes& pdf) {
  if (!doors::sheet_files::signed_content(pdf, doors::sheet_files::pdf_signature, doors::sheet_files::max_fa_pdf_bytes))
    throw AppError::validation("PDF de la FA invalide.");
}

// Refuses the agent authority and lets the other values through. The two mail commands use it,
// whereas fa_save_pdf goes through require_manager.
void require_authority(const sqlite::Connection& db, std::string_view project_id, bool administrator,
                       std::int64_t now) {
  if (project_access::authority(db, project_id, administrator, now) == project_access::agent)
    throw AppError::forbidden(std::string(project_access::manager_message));
}

// "%Y%m%d-%H%M%S" of now, in UTC or local time.
std::string stamp(bool utc) {
  // Reads the system clock, not the store's clock that the access checks use.
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (utc) gmtime_r(&now, &parts);
  else localtime_r(&now, &parts);
  char text[32];
  // strftime returns the number of characters written, which becomes the string's length. A stamp
  // such as "20250131-142530" takes 15 characters, well within the buffer.
  return std::string(text, std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts));
}

std::filesystem::path drafts_folder(shell::App& app) {
  const shell::AppPaths* paths = app.states().find<shell::AppPaths>();
  // Missing paths and a missing cache folder get the same message, since the caller can do nothing
  // different about either.
  if (paths == nullptr || !paths->cache_dir) throw AppError::validation("Dossier temporaire indisponible.");
  std::filesystem::path folder = *paths->cache_dir / "fa-mail";
  // A link on the way would take the drafts, and their clean-up, elsewhere:
  // from the data folder when the cache lies in it, else from the cache.
  const std::filesystem::path relative = paths->cache_dir->lexically_relative(paths->data_dir);
  // With data in /u/app and the cache in /u/app/cache, the relative path is "cache" and the data
  // folder is the base. With the cache in /u/cache it is "../cache", so the cache itself is the
  // base. An empty path means that no relative path exists, and also selects the cache.
  const bool in_data = !relative.empty() && *relative.begin() != "..";
  std::error_code failed;
  platform::make_folders_below(in_data ? paths->data_dir : *paths->cache_dir, folder, failed);
  if (failed) throw AppError::validation("Dossier temporaire indisponible.");
  return folder;
}

void write_draft(const std::filesystem::path& path, std::string_view message) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  if (!doors::sheet_files::write_replacing(path, bytes)) throw AppError::validation("Écriture du brouillon impossible.");
}

// The earlier drafts of one sheet: regular files (a link is left alone)
// whose names begin with the prefix and "." or "-"; what cannot be listed
// or removed is passed over.
void remove_earlier_drafts(const std::filesystem::path& folder, std::string_view prefix) {
  std::error_code failed;
  // With an error code the constructor does not throw, so a folder that cannot be opened ends the
  // clean-up quietly and the new draft is still written.
  std::filesystem::directory_iterator entries(folder, failed);
  if (failed) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    // The size test comes first because the next character is read at prefix.size(). That
    // character keeps similar numbers apart: the prefix "FA-VT-12-P2" matches
    // "FA-VT-12-P2-20250131-142530.eml" but not "FA-VT-12-P20-20250131-142530.eml", where a "0"
    // follows.
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        (name[prefix.size()] == '.' || name[prefix.size()] == '-') &&
        entry.symlink_status(failed).type() == std::filesystem::file_type::regular) {
      // A failed removal is ignored and the loop goes on to the next entry.
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

std::vector<std::string> project_recipients(const sqlite::Connection& db, std::string_view project_id) {
  const nlohmann::json project_details = ::fiches_anomalie::details(db, project_id);
  const auto found = project_details.find("faRecipients");
  // A missing or non-string "faRecipients" is read as an empty text, so it raises no type error
  // here.
  return fa_mail::recipients(found != project_details.end() && found->is_string() ? found->get<std::string>() : "");
}

// The accented label is for text that people read; the tag below is its unaccented form for file
// names. Both treat a series other than "controles" as VT.
std::string series_label(const FicheAnomalie& fa) { return fa.series() == "controles" ? "contrôles" : "VT"; }
std::string series_tag(const FicheAnomalie& fa) { return fa.series() == "controles" ? "Controles" : "VT"; }

// Empty parts are skipped, so the dash appears only between two filled ones: "Poste A" and "TGBT"
// give "Poste A – TGBT", "TGBT" alone stays as it is, and two empty parts give an empty text.
std::string location(const FicheAnomalie& fa) {
  std::string joined;
  for (const std::string* part : {&fa.poste, &fa.installation_name}) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += " – ";
    joined += *part;
  }
  return joined;
}

// The subject and body of a sheet's draft.
struct Draft {
  std::string subject;
  std::string body;
};

// Builds the text from the sheet and project names alone, without touching the store or the disk.
// `signer` counts only while the sheet has not been sent.
Draft sheet_draft(const FicheAnomalie& fa, const ::fiches_anomalie::ProjectNames& project, const std::optional<std::string>& signer) {
  const std::string label = series_label(fa);
  const std::string number = std::to_string(fa.number);
  const std::string place = location(fa);
  Draft draft;
  draft.subject = "FA " + label + " n°" + number + " – " + project.number + " – " + place + " – " + fa.subject;
  // A sent sheet is signed with the name and function recorded at sending, whatever signer the
  // call gives. An unsent one without a signer leaves the signature empty.
  const std::string signature = fa.sent ? fa.sent->name + "\n" + fa.sent->function : signer.value_or("");
  // Both are needed: a reprise without a closure is treated as an open sheet and still asks for a
  // decision.
  const bool closed_reprise = fa.reprise && fa.closure;
  // Proposals made only of whitespace count as none. The view points into `fa`, which outlives it.
  const std::string_view proposals = common::trim_unicode_whitespace(fa.proposals);
  // Each variant ends with its own line break, so an empty note leaves no extra blank line in the
  // body. A closed reprise takes precedence: its closure observation is shown and its proposals
  // are not.
  std::string note;
  if (closed_reprise)
    note = "Reprise déjà réalisée par nos équipes " + label + ", transmise pour information : " +
           fa.closure->observation + "\n";
  else if (!proposals.empty())
    note = "Proposition : " + std::string(proposals) + "\n";
  const std::string decision =
      closed_reprise ? "Aucune décision n’est attendue : la fiche est clôturée de notre côté."
                     : "Merci de nous retourner votre décision (accord études nécessaire, décision MOE) en complétant "
                       "la partie « Décision MOE » de la fiche.";
  draft.body = "Bonjour,\n\nVeuillez trouver ci-joint la fiche d’anomalie " + label + " n°" + number + " du chantier " +
               project.name + " (" + project.number + ")" + (fa.photos.empty() ? "" : ", avec les photos en annexe") +
               ".\n\nObjet : " + fa.subject + "\nLieu / installation : " + (place.empty() ? "—" : place) +
               "\nFA bloquante pour l’avancement des " + label + " : " + (fa.blocking ? "OUI" : "NON") + "\n" + note +
               "\n" + decision + "\n\nCordialement,\n" + signature + "\n";
  return draft;
}

asio::awaitable<std::optional<std::string>> fa_save_pdf(shell::App& app, std::string id, shell::Bytes pdf,
                                                        std::string file_name) {
  // Runs before the store is taken, so a bad file costs no lock and opens no dialog.
  check_sheet_pdf(pdf);
  shell::AppState& state = doors::sheet_files::state_of(app);
  const bool administrator = projects::signed_in_administrator(state);
  doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const std::int64_t now = store.clock().unix_seconds();
    // The call names only the sheet; loading it gives the project on which the manager right is
    // checked. Nothing is written to the store, and the hold ends before the dialog opens.
    const ::fiches_anomalie::Stored stored = ::fiches_anomalie::load(store.connection, id, now);
    project_access::require_manager(store.connection, stored.project_id, administrator, now);
  });
  shell::SaveDialog dialog{"Enregistrer la FA", "Document PDF", {"pdf"},
                           doors::sheet_files::with_pdf_extension(doors::sheet_files::safe_name(file_name))};
  // `pdf` and `dialog` are borrowed from this frame, which stays suspended until the pool's work
  // ends. The optional answer is passed on as save_where_chosen gives it.
  co_return co_await doors::sheet_files::on_blocking_pool(app, [&app, &dialog, &pdf] {
    return doors::sheet_files::save_where_chosen(app, std::move(dialog), pdf, "Écriture du PDF impossible.");
  });
}

std::string fa_mail_draft(shell::App& app, shell::AppState& state, std::string id, shell::Bytes pdf,
                          std::string file_name, std::optional<std::string> signer) {
  check_sheet_pdf(pdf);
  const bool administrator = projects::signed_in_administrator(state);
  // Only the path leaves the lock. The draft is complete on disk by then, and the mail program is
  // started without the store held.
  const std::filesystem::path path = doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const std::int64_t now = store.clock().unix_seconds();
    sqlite::Connection& db = store.connection;
    const ::fiches_anomalie::Stored stored = ::fiches_anomalie::load(db, id, now);
    // Has to precede drafts_folder and the clean-up, so that a refused user neither creates the
    // folder nor removes earlier drafts.
    require_authority(db, stored.project_id, administrator, now);
    const ::fiches_anomalie::ProjectNames project = ::fiches_anomalie::project_names(db, stored.project_id);
    const std::vector<std::string> to = project_recipients(db, stored.project_id);
    const Draft draft = sheet_draft(stored.fa, project, signer);
    const std::filesystem::path folder = drafts_folder(app);
    const std::string prefix = "FA-" + series_tag(stored.fa) + "-" + std::to_string(stored.fa.number) + "-" +
                               doors::sheet_files::safe_name(project.number);
    // Must run before the new draft is written: its name starts with the same prefix and would be
    // removed along with the others.
    remove_earlier_drafts(folder, prefix);
    // Sheet 12 of the VT series in project "P2" gives "FA-VT-12-P2-20250131-142530.eml", with the
    // time in UTC.
    const std::filesystem::path draft_path = folder / (prefix + "-" + stamp(true) + ".eml");
    const fa_mail::Attachment attachment{file_name, std::string(pdf_type), pdf};
    write_draft(draft_path, fa_mail::eml(to, draft.subject, draft.body, {&attachment, 1}));
    // Comes after the write, so a draft that could not be written leaves no audit entry. The entry
    // stands even if the mail program then fails to open.
    database::audit(db, user.id, "fiche_anomalie.mail_draft", "fiche_anomalie", id);
    return draft_path;
  });
  try {
    platform::opener::open(path.string());
  } catch (const platform::opener::Failure&) {
    // The file is left in place on this path, as the message tells the user.
    throw AppError::validation(
        "Aucune messagerie n’a pu ouvrir le brouillon. Le fichier .eml est conservé dans le cache de l’application.");
  }
  return doors::sheet_files::path_text(path);
}

// The dispatch list and at most 200 sheets.
constexpr std::size_t max_batch_files = 201;

// Shared by the cap at registration and the check in fa_mail_batch, so both refusals read the
// same.
AppError invalid_attachments() { return AppError::validation("Pièces jointes invalides (PDF attendus)."); }

std::vector<std::string> fa_mail_batch(shell::App& app, shell::AppState& state, std::string project_id,
                                       std::vector<NamedFile> files, std::string subject, std::string body) {
  // The cap at registration covers only the upper count, so an empty list is refused here. One
  // file that fails the check refuses the whole batch before anything is written.
  if (files.empty() || files.size() > max_batch_files ||
      !std::ranges::all_of(files, [](const NamedFile& file) {
        return doors::sheet_files::signed_content(file.bytes, doors::sheet_files::pdf_signature, doors::sheet_files::max_fa_pdf_bytes);
      }))
    throw invalid_attachments();
  const bool administrator = projects::signed_in_administrator(state);
  const std::vector<std::filesystem::path> paths = doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    sqlite::Connection& db = store.connection;
    require_authority(db, project_id, administrator, store.clock().unix_seconds());
    const std::vector<std::string> to = project_recipients(db, project_id);
    std::vector<std::size_t> sizes;
    // Filled in the order of `files`, because the groups returned by batches are used below as
    // indices into that list.
    for (const NamedFile& file : files) sizes.push_back(file.bytes.size());
    const std::vector<std::vector<std::size_t>> messages = fa_mail::batches(sizes);
    const std::filesystem::path folder = drafts_folder(app);
    // Computed once, so the messages of one batch share their stamp, here in local time, and
    // differ by their rank: "FA-envoi-20250131-142530-1.eml", then "-2.eml".
    const std::string prefix = "FA-envoi-" + stamp(false) + "-";
    std::vector<std::filesystem::path> written;
    // Counts from 1 because `k` appears in the file name and the subject; the group itself is at k
    // - 1.
    for (std::size_t k = 1; k <= messages.size(); ++k) {
      std::vector<fa_mail::Attachment> attachments;
      for (const std::size_t file : messages[k - 1])
        attachments.push_back({files[file].name, std::string(pdf_type), files[file].bytes});
      // With three messages the second subject ends in " (envoi 2/3)"; a single message keeps the
      // subject as given.
      const std::string message_subject =
          messages.size() > 1 ? subject + " (envoi " + std::to_string(k) + "/" + std::to_string(messages.size()) + ")"
                              : subject;
      written.push_back(folder / (prefix + std::to_string(k) + ".eml"));
      // A failed write throws out of the loop: the drafts already written stay in the folder, but
      // none is opened and no audit entry is made.
      write_draft(written.back(), fa_mail::eml(to, message_subject, body, attachments));
    }
    // One entry for the whole batch, attached to the project and not to a sheet, since the call
    // gives no sheet ids.
    database::audit(db, user.id, "fiche_anomalie.mail_batch", "project", project_id);
    return written;
  });
  std::vector<std::string> answer;
  // Opens the drafts in order, with the store released. The first failure ends the command: drafts
  // opened before it stay open, and the later ones remain on disk unopened.
  for (const std::filesystem::path& path : paths) {
    try {
      platform::opener::open(path.string());
    } catch (const platform::opener::Failure&) {
      throw AppError::validation("Aucune messagerie n’a pu ouvrir le brouillon.");
    }
    answer.push_back(doors::sheet_files::path_text(path));
  }
  return answer;
}

}  // namespace
}  // namespace commands::fiches_anomalie

namespace commands {

void register_fa_files(shell::Registry& registry) {
  registry.serve("fa_save_pdf", &fiches_anomalie::fa_save_pdf);
  registry.serve("fa_mail_draft", &fiches_anomalie::fa_mail_draft);
  // The count of files is refused while the call is read, before a file is built.
  registry.serve("fa_mail_batch", &fiches_anomalie::fa_mail_batch,
                 {shell::Cap{"files", fiches_anomalie::max_batch_files, fiches_anomalie::invalid_attachments()}});
}

}  // namespace commands

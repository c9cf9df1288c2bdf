// The anomaly sheet files through the registry: fa_save_pdf's checks in
// their order and its save dialog; the drafts of fa_mail_draft and
// fa_mail_batch, read back part by part, and the opener called after them.
#include "tests/doors/support.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "domain/app_error.hpp"
#include "platform/opener.hpp"
#include "shell/paths.hpp"

#include <common/base64.hpp>

#include <regex>

namespace sheet_files_fa_commands_test {

using nlohmann::json;
using projects_testing::Reply;
namespace fs = std::filesystem;
using sheet_files_testing::byte_array;
using sheet_files_testing::file_text;

// What an agent gets from fa_save_pdf, fa_mail_draft and fa_mail_batch alike, compared as a whole.
const std::string manager_refusal =
    "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, "
    "remplissez vos fiches et gérez les réserves.";

// Exactly `size` bytes that start like a PDF: pdf_text(7, '2') is "%PDF-22". Below five bytes the
// mark is cut short, so pdf_text(4) is "%PDF", which the commands refuse.
std::string pdf_text(std::size_t size, char fill = 'x') {
  std::string text(size, fill);
  // The inserted text is cut to `size` as well; otherwise the replacement would lengthen a text
  // shorter than the mark.
  text.replace(0, std::min<std::size_t>(size, 5), std::string("%PDF-").substr(0, std::min<std::size_t>(size, 5)));
  return text;
}

// A parsed draft: its headers, its decoded text and its attachments.
struct Draft {
  std::string to;
  std::string subject;
  std::string body;
  std::vector<std::pair<std::string, std::string>> attachments;  // encoded name, decoded bytes
};

// Takes its argument by value because it strips the line breaks that mail puts in base64. Text
// that doesn't decode records a test failure and gives an empty string, so the parse goes on.
std::string decoded(std::string base64_lines) {
  std::erase(base64_lines, '\r');
  std::erase(base64_lines, '\n');
  const auto bytes = common::base64_decode(base64_lines);
  EXPECT_TRUE(bytes) << "base64 that does not decode";
  return bytes ? std::string(bytes->begin(), bytes->end()) : "";
}

// Reads just the layout these drafts have: one level of parts, each in base64. Header patterns
// begin with a line break, so To and Subject are not found if they are the very first line of the
// message.
Draft parse(const std::string& message) {
  Draft draft;
  std::smatch found;
  EXPECT_TRUE(std::regex_search(message, found, std::regex("\r\nTo: ([^\r\n]*)\r\n")));
  draft.to = found[1];
  EXPECT_TRUE(std::regex_search(message, found, std::regex("\r\nSubject: ([^\r\n]*)\r\n")));
  const std::string subject = found[1];
  // An encoded subject has 10 characters before its base64 and "?=" after it, hence the 12 taken
  // off the length. It is read as a single encoded word.
  draft.subject = subject.starts_with("=?UTF-8?B?") ? decoded(subject.substr(10, subject.size() - 12)) : subject;
  EXPECT_TRUE(std::regex_search(message, found, std::regex("boundary=\"([^\"]+)\"")));
  // The line break belongs to the separator, so the closing boundary, which continues with two
  // dashes, is not taken for the start of another part.
  const std::string separator = "--" + std::string(found[1]) + "\r\n";
  std::size_t at = message.find(separator);
  while (at != std::string::npos) {
    const std::size_t start = at + separator.size();
    std::size_t next = message.find(separator, start);
    // The last part has no separator after it and runs up to the closing boundary.
    const std::size_t end = next != std::string::npos ? next : message.find("--" + std::string(found[1]) + "--");
    const std::string part = message.substr(start, end - start);
    const std::size_t blank = part.find("\r\n\r\n");
    // The four characters skipped are the blank line between the part's headers and its content.
    // The line break before the next boundary is still in there, and decoded() removes it.
    const std::string content = decoded(part.substr(blank + 4));
    std::smatch name;
    // A part with a filename is an attachment, another one is the text. With several parts of text
    // the last would win.
    if (std::regex_search(part, name, std::regex("filename=\"([^\"]*)\"")))
      draft.attachments.emplace_back(name[1], content);
    else
      draft.body = content;
    at = next;
  }
  return draft;
}

class SheetFiles : public projects_testing::Workstation {
 protected:
  SheetFiles() {
    // Gives the application folders inside the scratch directory, so the drafts land in its
    // cache/fa-mail, where drafts() looks for them.
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{scratch_.path(), scratch_.path() / "cache"}));
    // Stands in for the host's save dialog. The request is recorded before answer_ is looked at,
    // so dialogs_ also counts those that are refused or dropped. For "lost", `done` is destroyed
    // without having been called.
    app_.route_dialogs([this](shell::SaveDialog dialog, std::move_only_function<void(std::optional<std::string>)> done) {
      dialogs_.push_back(dialog);
      if (answer_ == "refused") throw domain::AppError::validation("Hôte sans fenêtre de choix de fichier.");
      if (answer_ != "lost") done(answer_.empty() ? std::nullopt : std::optional(answer_));
    });
    // Stands in for the mail program. A path is recorded only when the opening succeeds.
    platform::opener::install([this](const std::string& path) {
      if (opener_fails_) throw platform::opener::Failure("no mail program");
      opened_.push_back(path);
    });
    project_ = seed_project("active", "4471");
  }
  // The installed opener holds a pointer to this fixture, so it has to be taken out before the
  // fixture is gone.
  ~SheetFiles() override { platform::opener::install({}); }

  // Saves a sheet through fa_save and answers its id. The changes are a merge patch: a null
  // removes a field. The number is always 12 unless changed, so a second sheet of the same series
  // in one test needs another.
  std::string sheet(json changes = json::object()) {
    json fa = {{"number", 12},        {"status", "a_envoyer"}, {"origin", "VT"},  {"poste", "SEI 13"},
               {"installationName", "Rack"}, {"subject", "Signal éteint"}, {"blocking", true},
               {"createdBy", "x"},    {"createdAt", "2020-01-01T00:00:00Z"}};
    fa.merge_patch(changes);
    const Reply saved = invoke("fa_save", {{"projectId", project_}, {"id", nullptr}, {"expectedRevision", 0}, {"fa", fa}});
    EXPECT_FALSE(saved.failed) << saved.refusal();
    return saved.value["id"];
  }
  Reply save_pdf(const std::string& id, std::string_view pdf, const std::string& name = "FA VT n°12") {
    return invoke("fa_save_pdf", {{"id", id}, {"pdf", byte_array(pdf)}, {"fileName", name}});
  }
  Reply draft(const std::string& id, json signer = nullptr) {
    return invoke("fa_mail_draft",
                  {{"id", id}, {"pdf", byte_array(pdf_text(9))}, {"fileName", "FA 12.pdf"}, {"signer", signer}});
  }
  // Sorted, because a directory is listed in no particular order; expected lists must be sorted
  // the same way. It throws when the folder doesn't exist.
  std::vector<std::string> drafts() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_ / "cache" / "fa-mail"))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
  void bind_agent() {
    bind();
    grant(project_, true, "agent", now() - 10, now() + 3600);
    sign_in(technician_);
  }

  cipher_test::ScratchDirectory scratch_;
  std::string project_;
  std::vector<shell::SaveDialog> dialogs_;
  std::string answer_;  // "" cancels, "lost" drops the dialog, "refused" is the host refusing it
  std::vector<std::string> opened_;
  bool opener_fails_ = false;
};

TEST_F(SheetFiles, SavePdfChecksTheBytesFirstThenTheManager) {
  const std::string id = sheet();
  // A path that could be written, so that a dialog opened too early would leave a file for the
  // last check to find.
  answer_ = (scratch_ / "out.pdf").string();
  // With the session locked, a refusal about the bytes shows that they are checked before the
  // session. Signing in again later brings the following checks into reach one by one.
  invoke("lock_session", json::object());
  // A mark cut short, a wrong mark and no bytes at all. The five bytes of "%PDF-" alone are enough
  // to pass.
  for (const std::string& bad : std::vector<std::string>{pdf_text(4), "%PDX-abc", ""})
    EXPECT_EQ(save_pdf(id, bad).refusal(), "Validation: PDF de la FA invalide.") << bad;
  EXPECT_EQ(save_pdf(id, pdf_text(5)).refusal().substr(0, 8), "Session:") << "a valid PDF reaches the session";
  sign_in(admin_);
  EXPECT_EQ(save_pdf("absent", pdf_text(5)).refusal(), "Validation: FA introuvable.");
  bind_agent();
  EXPECT_EQ(save_pdf(id, pdf_text(5)).refusal(), manager_refusal);
  EXPECT_TRUE(dialogs_.empty()) << "no dialog before every check passed";
  EXPECT_FALSE(fs::exists(scratch_ / "out.pdf"));
}

TEST_F(SheetFiles, SavePdfWritesWhereTheDialogChose) {
  const std::string id = sheet();
  const fs::path out = scratch_ / "choisi.pdf";
  cipher_test::write_file(out, std::vector<std::uint8_t>(100, 'o'));
  answer_ = out.string();
  // 30 × 1024 × 1024 bytes, the largest PDF accepted; one byte more is refused below. The zero
  // bytes also show that the content is not treated as text that ends at the first of them.
  const std::string pdf = pdf_text(31'457'280, '\0');
  const Reply saved = save_pdf(id, pdf, "a/b:é°");
  ASSERT_FALSE(saved.failed) << saved.refusal();
  EXPECT_EQ(saved.value, out.string());
  EXPECT_EQ(file_text(out), pdf) << "the existing file is replaced";
  ASSERT_EQ(dialogs_.size(), 1U);
  EXPECT_EQ(dialogs_[0].title, "Enregistrer la FA");
  EXPECT_EQ(dialogs_[0].filter_name, "Document PDF");
  EXPECT_EQ(dialogs_[0].extensions, std::vector<std::string>{"pdf"});
  // The slash and the colon, which can't be in a file name everywhere, become underscores; the
  // accented letter and the degree sign stay, and the extension is added.
  EXPECT_EQ(dialogs_[0].file_name, "a_b_é°.pdf");
  EXPECT_FALSE(dialogs_[0].folder);
  EXPECT_EQ(save_pdf(id, pdf_text(31'457'281)).refusal(), "Validation: PDF de la FA invalide.");

  // What the dialog may bring back. A cancelled dialog is no error and answers null. A URL and a
  // relative path are refused as paths, a missing folder shows up on writing, and a dialog that
  // never answers ends the command instead of leaving it waiting.
  const struct {
    std::string answer;
    std::string refusal;  // "" for a null answer
  } cases[] = {
      {"", ""},
      {"file:///tmp/x.pdf", "Validation: Chemin invalide."},
      {"relatif.pdf", "Validation: Chemin invalide."},
      {(scratch_ / "absent" / "x.pdf").string(), "Validation: Écriture du PDF impossible."},
      {"lost", "Validation: Enregistrement interrompu."},
      {"refused", "Validation: Hôte sans fenêtre de choix de fichier."},
  };
  for (const auto& c : cases) {
    answer_ = c.answer;
    const Reply reply = save_pdf(id, pdf_text(5));
    EXPECT_EQ(reply.refusal(), c.refusal) << c.answer;
    if (c.refusal.empty()) {
      EXPECT_TRUE(reply.value.is_null());
    }
  }
  EXPECT_EQ(file_text(out), pdf) << "a refused or cancelled save leaves the file";
}

TEST_F(SheetFiles, DraftOfOneSheet) {
  execute("UPDATE projects SET details_json='{\"faRecipients\":\" moe@x.fr ;; b@y.fr;\"}' WHERE id='" + project_ + "'");
  const std::string id = sheet({{"proposals", "  Changer la lampe \n"}, {"photos", {"p1"}}});
  const fs::path folder = scratch_ / "cache" / "fa-mail";
  fs::create_directories(folder);
  // The first two names belong to this sheet: its stem alone, or followed by a dash. The other two
  // continue the stem with a different character, which makes them someone else's, so matching by
  // prefix alone would delete too much.
  for (const char* name : {"FA-VT-12-4471-20200101-000000.eml", "FA-VT-12-4471.eml", "FA-VT-12-44712-1.eml",
                           "FA-VT-12-4471x.eml"})
    cipher_test::write_file(folder / name, {1});
  // A link with a draft's name is not the program's: it stays, and so does what it names.
  fs::create_directories(scratch_ / "elsewhere");
  fs::create_symlink(scratch_ / "elsewhere", folder / "FA-VT-12-4471-lien.eml");

  const Reply reply = draft(id, "Anne MARTIN\nResponsable VT");
  ASSERT_FALSE(reply.failed) << reply.refusal();
  const std::string path = reply.value;
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                               std::regex("FA-VT-12-4471-20[0-9]{6}-[0-9]{6}\\.eml")))
      << path;
  std::vector<std::string> kept = {"FA-VT-12-44712-1.eml", "FA-VT-12-4471-lien.eml", "FA-VT-12-4471x.eml",
                                   fs::path(path).filename().string()};
  std::ranges::sort(kept);
  EXPECT_EQ(drafts(), kept)
      << "earlier drafts of the sheet go, those of project 44712 stay";
  // The opener gets the same path that the command answers, once.
  EXPECT_EQ(opened_, std::vector<std::string>{path});

  const Draft parsed = parse(file_text(path));
  EXPECT_EQ(parsed.to, "moe@x.fr, b@y.fr");
  EXPECT_EQ(parsed.subject, "FA VT n°12 – 4471 – SEI 13 – Rack – Signal éteint");
  // The proposal has lost its outer spaces and line break, and the two lines of the signer close
  // the letter as they were given.
  EXPECT_EQ(parsed.body,
            "Bonjour,\n\nVeuillez trouver ci-joint la fiche d’anomalie VT n°12 du chantier Chantier (4471), avec les "
            "photos en annexe.\n\nObjet : Signal éteint\nLieu / installation : SEI 13 – Rack\nFA bloquante pour "
            "l’avancement des VT : OUI\nProposition : Changer la lampe\n\nMerci de nous retourner votre décision "
            "(accord études nécessaire, décision MOE) en complétant la partie « Décision MOE » de la fiche.\n\n"
            "Cordialement,\nAnne MARTIN\nResponsable VT\n");
  ASSERT_EQ(parsed.attachments.size(), 1U);
  EXPECT_EQ(parsed.attachments[0], (std::pair<std::string, std::string>{"FA 12.pdf", pdf_text(9)}));
  // The draft is recorded once, against the sheet and not the project.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.mail_draft' AND "
                   "entity_type='fiche_anomalie' AND entity_id='" + id + "'"),
            1);
}

TEST_F(SheetFiles, DraftTextsOfAClosedReprise) {
  // Stored as synchronisation may bring it: neither poste nor installation.
  const std::string id = sheet({{"origin", "Contrôles"}});
  // A closed reprise that isn't blocking, with a proposal and a signed `sent` block: the letter
  // must take its wording from these and not from what the caller sends.
  const json stored = {{"poste", ""}, {"installationName", ""}, {"reprise", true}, {"blocking", false},
                       {"proposals", "ignorée"}, {"status", "cloturee"},
                       {"sent", {{"name", "Paul Roy"}, {"function", "RVT"}, {"date", "2024-01-02"}, {"account", ""}}},
                       {"closure", {{"observation", "Lampe changée"},
                                    {"signature", {{"name", "P"}, {"function", "F"}, {"date", "2024-01-03"}, {"account", ""}}}}}};
  // Merges the fields straight into the stored sheet, without fa_save's checks. The JSON stands
  // between SQL quotes, so `stored` must not contain an apostrophe.
  execute("UPDATE fiches_anomalie SET payload=json_patch(payload,'" + stored.dump() + "') WHERE id='" + id + "'");
  // The signer given here is not used: the letter is signed with the name and function of the
  // `sent` block.
  const Reply reply = draft(id, "ignoré");
  ASSERT_FALSE(reply.failed) << reply.refusal();
  // The file name has the series without its accent.
  EXPECT_TRUE(fs::path(reply.value.get<std::string>()).filename().string().starts_with("FA-Controles-12-4471-"));
  const Draft parsed = parse(file_text(reply.value.get<std::string>()));
  EXPECT_EQ(parsed.to, "");
  // The empty place keeps its position in the subject, hence the two dashes in a row, whereas the
  // body shows a dash for it.
  EXPECT_EQ(parsed.subject, "FA contrôles n°12 – 4471 –  – Signal éteint");
  EXPECT_NE(parsed.body.find("Lieu / installation : —\n"), std::string::npos);
  // The text is matched in one piece, from the blocking line to the signature, so it also proves
  // that no proposal line stands between them. The closure's observation is what the letter
  // reports.
  EXPECT_NE(parsed.body.find("des contrôles : NON\nReprise déjà réalisée par nos équipes contrôles, transmise pour "
                             "information : Lampe changée\n\nAucune décision n’est attendue : la fiche est clôturée "
                             "de notre côté.\n\nCordialement,\nPaul Roy\nRVT\n"),
            std::string::npos)
      << parsed.body;
}

TEST_F(SheetFiles, DraftRefusalsAndFailures) {
  const std::string id = sheet();
  invoke("lock_session", json::object());
  EXPECT_EQ(invoke("fa_mail_draft", {{"id", id}, {"pdf", byte_array("%PDF")}, {"fileName", "x"}}).refusal(),
            "Validation: PDF de la FA invalide.");
  sign_in(admin_);
  // The opener is called last: when it fails, the file has been written and the audit event
  // recorded, and both remain.
  opener_fails_ = true;
  EXPECT_EQ(draft(id).refusal(), "Validation: Aucune messagerie n’a pu ouvrir le brouillon. Le fichier .eml est "
                                 "conservé dans le cache de l’application.");
  EXPECT_EQ(drafts().size(), 1U) << "the draft stays";
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.mail_draft'"), 1);
  fs::remove_all(scratch_ / "cache");
  // A plain file named cache makes it impossible to create the folder below it. The opener is
  // still set to fail, so this refusal also shows that the folder comes first.
  cipher_test::write_file(scratch_ / "cache", {1});  // a file where the folder should be
  EXPECT_EQ(draft(id).refusal(), "Validation: Dossier temporaire indisponible.");
  bind_agent();
  // The cache is still unusable, but the agent is told about the role: the right to send is
  // checked before anything is written.
  EXPECT_EQ(draft(id).refusal(), manager_refusal);
}

TEST_F(SheetFiles, BatchSplitsAtEighteenMebibytes) {
  execute("UPDATE projects SET details_json='{\"faRecipients\":\"moe@x.fr\"}' WHERE id='" + project_ + "'");
  // A dispatch list of exactly the limit, then two sheets: two messages.
  const std::string list = pdf_text(18'874'368, '\0');
  // The arguments are written as text to avoid building a json value for each of the millions of
  // bytes. The five numbers are the first bytes of `list`, and the loop adds a 0 for each of the
  // rest.
  std::string files = "[{\"name\":\"Bordereau.pdf\",\"bytes\":[37,80,68,70,45";
  for (std::size_t i = 5; i < list.size(); ++i) files += ",0";
  // The second file is written as a name and bytes pair in an array, the others as objects; the
  // command reads both forms.
  files += "]},[\"FA 1.pdf\"," + byte_array(pdf_text(6, '1')).dump() + "],{\"name\":\"FA é/2.pdf\",\"bytes\":" +
           byte_array(pdf_text(7, '2')).dump() + "}]";
  const std::string arguments = "{\"projectId\":\"" + project_ + "\",\"files\":" + files +
                                ",\"subject\":\"Envoi FA\",\"body\":\"Bonjour\"}";
  const auto outcome = shell::testing::call(registry_, "fa_mail_batch", arguments);
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->answer.form, shell::Answer::Form::Value) << outcome->answer.json;
  // One path for each message, in the order of the numbers at the end of their file names.
  const std::vector<std::string> paths = json::parse(outcome->answer.json);
  ASSERT_EQ(paths.size(), 2U);
  EXPECT_EQ(opened_, paths) << "opened in message order";
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(std::regex_match(fs::path(paths[k]).filename().string(),
                                 std::regex("FA-envoi-20[0-9]{6}-[0-9]{6}-" + std::to_string(k + 1) + "\\.eml")));
    const Draft parsed = parse(file_text(paths[k]));
    EXPECT_EQ(parsed.to, "moe@x.fr");
    EXPECT_EQ(parsed.subject, "Envoi FA (envoi " + std::to_string(k + 1) + "/2)");
    EXPECT_EQ(parsed.body, "Bonjour");
    ASSERT_EQ(parsed.attachments.size(), 2U);
    EXPECT_EQ(parsed.attachments[0].first, "Bordereau.pdf");
    EXPECT_EQ(parsed.attachments[0].second, list) << "the dispatch list heads every message";
  }
  // The slash in the name becomes an underscore, and since the name isn't plain ASCII the header
  // carries it encoded. The parser leaves attachment names encoded, so the expected value is
  // encoded too.
  EXPECT_EQ(parse(file_text(paths[1])).attachments[1].first, "=?UTF-8?B?" +
                                                                 common::base64_encode(std::string_view("FA é_2.pdf")) + "?=");
  // One event for the whole batch, recorded against the project, although two messages were made.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.mail_batch' AND "
                   "entity_type='project' AND entity_id='" + project_ + "'"),
            1);
}

TEST_F(SheetFiles, BatchRefusals) {
  const auto batch = [this](const json& files) {
    return invoke("fa_mail_batch", {{"projectId", project_}, {"files", files}, {"subject", "S"}, {"body", "B"}});
  };
  // The smallest attachment accepted, so that 201 copies remain a small request and the count
  // alone decides.
  const json one = {{"name", "a.pdf"}, {"bytes", byte_array(pdf_text(5))}};
  // Locked first: the refusals below therefore come from checks on the files that run before the
  // session is looked at.
  invoke("lock_session", json::object());
  const std::string refusal = "Validation: Pièces jointes invalides (PDF attendus).";
  EXPECT_EQ(batch(json::array()).refusal(), refusal);
  // 202 files are one too many, as the 201 further down get through to the session check.
  EXPECT_EQ(batch(json(std::vector<json>(202, one))).refusal(), refusal);
  // One bad attachment refuses the whole batch, even behind a good one.
  EXPECT_EQ(batch({one, {{"name", "b"}, {"bytes", byte_array("%PDF")}}}).refusal(), refusal);
  EXPECT_EQ(batch(json(std::vector<json>(201, one))).refusal().substr(0, 8), "Session:") << "201 files pass";
  sign_in(admin_);
  opener_fails_ = true;
  // Unlike fa_mail_draft, the batch doesn't add that the file is kept in the cache.
  EXPECT_EQ(batch(json::array({one})).refusal(), "Validation: Aucune messagerie n’a pu ouvrir le brouillon.");
  opener_fails_ = false;
  // json::array is spelled out because braces around a single json value may be taken as a copy of
  // it instead of a list of one.
  const Reply single = batch(json::array({one}));
  ASSERT_FALSE(single.failed);
  EXPECT_EQ(parse(file_text(single.value[0].get<std::string>())).subject, "S") << "one message, no suffix";
  bind_agent();
  EXPECT_EQ(batch(json::array({one})).refusal(), manager_refusal);
}

}  // namespace sheet_files_fa_commands_test

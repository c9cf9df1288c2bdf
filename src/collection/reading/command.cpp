// The whole reading of a collection (see reading.hpp): checks, the page
// stage, the title-block stage, the inventory and schema stage, and the
// write-back of the fitted result in one transaction. Batches and title-block
// pages are read up to four requests at a time on the blocking pool, each
// answer cached as soon as its request ends; the store is never held across
// a request.
#include "collection/reading/reading.hpp"

#include "collection/inventory.hpp"
#include "collection/run.hpp"
#include "collection/text.hpp"
#include "common/text.hpp"
#include "doors/gate.hpp"
#include "doors/sheet_files.hpp"
#include "domain/log.hpp"
#include "platform/local_ocr.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking_set.hpp"
#include "shell/security_session.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <set>

namespace collection {

using domain::AppError;
using management::DocumentVersion;
using management::DocumentView;
using nlohmann::json;

namespace {

// The limit is inclusive: 2000 pages pass, 2001 are refused. It is tested once the PDF is loaded
// and before any page is cut into tiles.
constexpr std::uint32_t max_pages = 2000;
constexpr float page_tile_side = 842.0F;
constexpr float garde_tile_side = 1250.0F;
// Caps the tiles of a title-block page; the page stage passes std::nullopt for this argument.
constexpr std::size_t max_garde_tiles = 8;

// What the checks give.
struct Checked {
  // These values are taken while the store is locked and used long after it is released, so they
  // are owned here and refer to nothing in the store.
  std::string project_id;
  std::string organization_id;
  // Serves twice: as a key of the page cache, and in write_back to make sure the version still has
  // the content that was read.
  std::string source_hash;
  std::string file_name;
  // Shared so that the load and each schema job can hold the PDF without copying its bytes.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// The pointer refers into document.versions, so it holds only as long as that document lives and
// its versions are not added to or removed.
const DocumentVersion* version_in(const management::ProjectDocument& document, std::string_view version_id) {
  const auto found = std::ranges::find(document.versions, version_id, &DocumentVersion::id);
  return found == document.versions.end() ? nullptr : &*found;
}

// Throws at the first condition that fails, rights before content, and changes nothing. The caller
// runs it in one hold of the store lock, so all the values it returns describe the same state.
Checked check(shell::Store& store, bool administrator, std::string_view id, std::string_view version_id) {
  const domain::User user = security::current(store);
  if (user.role == domain::Role::reader) throw AppError::forbidden(std::string(management::reader_refused));
  const sqlite::Connection& db = store.connection;
  const std::int64_t now = store.clock().unix_seconds();
  const management::StoredDocument stored = management::load(db, id, now);
  project_access::require_manager(db, stored.project_id, administrator, now);
  // The dot is part of the test: "200.1" is accepted, "200" and "2001" are refused.
  const std::string& section = stored.document.section;
  if (section.size() < 4 || !section.starts_with("200.")) {
    throw AppError::validation("La lecture de collection concerne les PT, DEX et PVI des Données d'entrée.");
  }
  // The organization is sent with each OCR request, so a workstation without one is refused before
  // anything is read.
  const std::optional<std::string> organization =
      db.query_optional_text("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
  if (!organization) {
    throw AppError::validation(
        "L’OCR Mistral passe par la plateforme : reliez ce poste à votre compte Corvantile Studio.");
  }
  const DocumentVersion* version = version_in(stored.document, version_id);
  if (version == nullptr) throw AppError::validation("Version introuvable.");
  if (version->kind != "pdf") throw AppError::validation("La lecture de collection concerne un PDF.");
  // The file is found by project and content hash, so the bytes that are read are those the
  // version names.
  sqlite::Statement row = db.prepare("SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2");
  row.bind(1, stored.project_id).bind(2, version->hash);
  if (!row.step()) throw AppError::validation(std::string(management::file_not_received));
  const sqlite::Blob blob = row.column_blob(0);
  return {stored.project_id, *organization, version->hash, version->name,
          std::make_shared<const std::vector<std::uint8_t>>(blob.begin(), blob.end())};
}

// A progress event is only informative: an exception while emitting it is dropped, so that it
// cannot end a reading that otherwise works.
void progress(shell::App& app, std::string_view id, std::string_view phase, std::size_t done, std::size_t total) {
  try {
    // The id goes through json so that it is quoted and escaped. The phase is inserted as it is
    // and must stay a plain word without quotes or backslashes. The doubled braces are fmt's way
    // to write single ones.
    app.emit("management-collection",
             fmt::format(R"({{"done":{},"id":{},"phase":"{}","total":{}}})", done, json(id).dump(), phase, total));
  } catch (const std::exception&) {
  }
}

// Runs a job per item, in item order, at most `limit` at a time, while
// `go_on()` holds when a job is to start, and hands each result to `ended` in
// the order the jobs end. A job that threw, or an error of `ended`, ends the
// stage with that error once the jobs in flight have ended, their results
// left unread; they try no more retries.
template <class Result, class Item, class MakeJob, class GoOn, class Ended>
asio::awaitable<void> in_flight(shell::App& app, std::string_view id, std::size_t limit,
                                const std::vector<Item>& items, MakeJob make_job, GoOn go_on, Ended ended) {
  // With a limit of 0 nothing would start and the loop below would end at once with every item
  // unread, so at least one job is allowed.
  const std::size_t most = std::max<std::size_t>(limit, 1);
  shell::BlockingSet<Result> set(app.runtime(), most);
  std::size_t started = 0;
  std::exception_ptr error;
  // Fills the free places. With 10 items and a limit of 4, the first call starts 4 jobs and each
  // later call starts one more for the job that just ended. When go_on() turns false the stage
  // ends without an error, so the caller must test for itself why it stopped.
  const auto start = [&] {
    while (!error && set.running() < most && started < items.size() && go_on()) {
      set.start(make_job(items[started++]));
    }
  };
  start();
  while (set.running() > 0) {
    // Results are taken one at a time in this coroutine, so `ended` never runs twice at once and
    // may change the caller's local variables without a lock.
    std::optional<Result> result = co_await set.next();
    // After an error the loop still waits for the remaining jobs, so that none is left running
    // when the stage returns.
    if (error) continue;
    try {
      if (!result) throw AppError::validation("Lecture interrompue.");
      ended(*result);
    } catch (...) {
      error = std::current_exception();
      // Clears the reading's flag in the registry, which post_retry tests between two attempts on
      // the pool threads.
      cancel(id);
    }
    start();
  }
  if (error) std::rethrow_exception(error);
}

// Tiles of every page at a side, with their counts.
TileMap tile_map(const Source& source, std::optional<std::size_t> max_count, float side, Weights& weights,
                 const std::vector<std::uint32_t>& pages) {
  TileMap out;
  for (const std::uint32_t page : pages) {
    out[page] = source.tiles(page, max_count, side).first;
    // The weight of a page is its tile count. The cache derives the expected engine name from it,
    // so this map must be filled before `cached` is called.
    weights[page] = static_cast<std::uint32_t>(out[page].size());
  }
  return out;
}

// A page that failed has no entry and gives an empty text, which lets the caller keep one text per
// page.
std::string text_of_page(const PageValues& pages, std::uint32_t page) {
  const auto found = pages.find(page);
  if (found == pages.end() || !found->second.is_object()) return {};
  const auto markdown = found->second.find("markdown");
  return markdown != found->second.end() && markdown->is_string() ? markdown->get<std::string>() : std::string{};
}

// Blocks are looked for on the value itself, then in each of its tiles; page_value builds the
// second shape.
bool has_blocks(const json& value) {
  const auto blocks = [](const json& v) {
    return v.is_object() && v.contains("blocks") && v["blocks"].is_array() && !v["blocks"].empty();
  };
  if (blocks(value)) return true;
  if (!value.is_object() || !value.contains("tiles") || !value["tiles"].is_array()) return false;
  return std::ranges::any_of(value["tiles"], blocks);
}

// Collects the page numbers named by the "releves" list and the "baies" list of the inventory. A
// page named several times is kept once, and the set gives them in ascending order.
std::set<std::uint32_t> schema_pages(const json& first) {
  std::set<std::uint32_t> out;
  const auto collect = [&](const json& list) {
    if (!list.is_array()) return;
    for (const json& element : list) {
      if (!element.is_object() || !element.contains("page")) continue;
      const json& page = element["page"];
      // Unsigned numbers are tested first because nlohmann's is_number_integer is true for them
      // too, and a very large one would not fit the signed read. 7 is kept; -1, 7.5 and "7" are
      // ignored.
      if (page.is_number_unsigned() && page.get<std::uint64_t>() <= UINT32_MAX) {
        out.insert(static_cast<std::uint32_t>(page.get<std::uint64_t>()));
      } else if (page.is_number_integer() && page.get<std::int64_t>() >= 0 && page.get<std::int64_t>() <= UINT32_MAX) {
        out.insert(static_cast<std::uint32_t>(page.get<std::int64_t>()));
      }
    }
  };
  const json families_of = first.value("/collection/familles"_json_pointer, json());
  // json::value throws on anything but an object, hence the test here and the one on "chassis"
  // before their members are read.
  if (families_of.is_object()) {
    collect(families_of.value("releves", json()));
    const json chassis = families_of.value("chassis", json());
    if (chassis.is_object()) collect(chassis.value("baies", json()));
  }
  return out;
}

// Counts code points and not bytes, so a cut never splits a UTF-8 sequence: "été" cut to 2 gives
// "ét", which is 3 bytes. A shorter text comes back whole.
std::string cut_chars(std::string_view text, std::size_t count) {
  const std::u32string points = common::to_code_points(text);
  return common::from_code_points(std::u32string_view(points).substr(0, count));
}

DocumentView write_back(shell::Store& store, bool administrator, std::string_view id, std::string_view version_id,
                        std::string_view source_hash, const json& result, const std::string& whole_text) {
  const domain::User user = security::current(store);
  const management::Writer writer{user, administrator, store.clock().unix_seconds()};
  sqlite::Connection& db = store.connection;
  // The document is loaded again inside this transaction because the store was free during the
  // whole reading. If a check below throws, the commit is not reached.
  sqlite::Transaction transaction(db);
  const management::StoredDocument stored = management::load(db, id, writer.now);
  // Changes go to a copy; stored.document stays as loaded, since commit is given both states.
  management::ProjectDocument changed = stored.document;
  const auto found = std::ranges::find(changed.versions, version_id, &DocumentVersion::id);
  if (found == changed.versions.end()) throw AppError::validation("Version introuvable.");
  DocumentVersion& version = *found;
  // The text and the inventory describe the bytes read at the start, so they must not be attached
  // to a version whose file was replaced meanwhile.
  if (version.hash != source_hash) throw AppError::validation("Le fichier a changé pendant la lecture : relancez-la.");
  // A blank text leaves the version's present text source and hash untouched.
  if (!common::is_blank(whole_text)) {
    const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(whole_text.data()),
                                             whole_text.size());
    auto [source_id, hash] =
        management::store_file(db, stored.project_id, cut_chars(version.name + ".md", 255), "md", text);
    version.text_source_id = source_id;
    version.text_hash = std::move(hash);
  }
  // Without a date in the result, the version keeps the one it has.
  if (const std::string date = text_of(result.value("date", json())); !date.empty()) version.date = date;
  const std::string indice = cut_chars(text_of(result.value("indice", json())), 40);
  const std::string current(common::trim_unicode_whitespace(version.indice));
  // A read index only fills a gap: " ? " or an empty value is replaced by "B", while an "A"
  // already there stays. The extract below is replaced in all cases.
  if (!indice.empty() && (current.empty() || current == "?")) version.indice = indice;
  version.extract = result;
  DocumentView written =
      management::commit(db, writer, stored.project_id, id, stored.revision, &stored.document, changed);
  transaction.commit();
  return written;
}

}  // namespace

// The ids are taken by value because the coroutine frame must own them across its suspensions.
asio::awaitable<DocumentView> management_collection(shell::App& app, std::string id, std::string version_id) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  const bool administrator = projects::signed_in_administrator(*state);
  const Checked checked =
      doors::locked(*state, [&](shell::Store& store) { return check(store, administrator, id, version_id); });
  // Registers the reading until this coroutine ends, by return or by exception. It refuses a
  // second reading of the same document, and `stopped` would answer true without it, so it must
  // exist before the first stage.
  const Running running(id);
  const std::shared_ptr<const std::vector<std::uint8_t>> bytes = checked.bytes;
  const Source source = co_await doors::sheet_files::on_blocking_pool(
      app, [bytes] { return Source::load(*bytes); }, "Lecture du PDF interrompue.");
  if (source.page_count() > max_pages) {
    throw AppError::validation("Plus de 2 000 pages : découpez le dossier avant la lecture.");
  }
  const std::uint32_t count = source.page_count();
  std::vector<std::uint32_t> all(count);
  // Pages are numbered from 1: all[0] holds 1 and the last element holds the page count.
  for (std::uint32_t page = 1; page <= count; ++page) all[page - 1] = page;
  const Pace* managed = app.states().find<Pace>();
  const Pace pace = managed != nullptr ? *managed : Pace{};
  // This value is copied into each job with the retry waits; it holds a plain pointer to the app,
  // which must outlive the jobs.
  const Reading reading{&app, checked.organization_id, checked.project_id, checked.file_name, id, pace.waits};

  // Pages.
  Weights weights;
  // The tile map is complete before the first job starts and const from then on, so the jobs can
  // read it from several threads without a lock.
  const auto tiles = std::make_shared<const TileMap>(tile_map(source, std::nullopt, page_tile_side, weights, all));
  PageValues pages = doors::locked(*state, [&](shell::Store& store) {
    return cached(store.connection, id, checked.source_hash, "page", weights, &engine);
  });
  // Only pages without a usable cache row are sent, each with its tile count, which is what the
  // batches are planned from. This is how an interrupted reading resumes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
  for (const std::uint32_t page : all) {
    if (!pages.contains(page)) pending.emplace_back(page, weights[page]);
  }
  progress(app, id, "pages", pages.size(), count);
  std::vector<std::uint32_t> failed;
  // Counts the batches that ended one after the other without a single page read.
  std::size_t without_page = 0;
  std::optional<Failure> stopping;
  // Tested before each start, so a stop leaves the running jobs to finish, and their pages are
  // still cached.
  const auto going_on = [&] { return !stopping && !stopped(id); };
  const std::vector<std::vector<std::uint32_t>> planned = batches(pending);
  const auto batch_job = [&](const std::vector<std::uint32_t>& batch) {
    // Everything is captured by value, since the job runs on another thread and must not refer to
    // locals of this function.
    return [reading, source, tiles, batch] { return read_pages(reading, source, *tiles, batch); };
  };
  const auto batch_ended = [&](BatchResult& done) {
    std::vector<CacheRow> rows;
    // The values are serialized and cached before they are moved into `pages` further down; after
    // the move there would be nothing left to store.
    for (const auto& [page, value] : done.read) rows.push_back({page, engine(weights[page]), value.dump()});
    keep(app, checked.project_id, id, checked.source_hash, "page", rows);
    // One page read is enough to reset the count. Batches ending as failed, failed, partly read,
    // failed give 1, 2, 0, 1, and the stage goes on; three fully failed in a row give 3 and stop
    // it.
    without_page = done.read.empty() && !done.failed.empty() ? without_page + 1 : 0;
    for (const auto& entry : done.failed) failed.push_back(entry.first);
    for (auto& [page, value] : done.read) pages[page] = std::move(value);
    // The first reason to stop is kept, so that later failures of jobs still running do not
    // replace its message.
    if (done.last && !stopping && (done.last->fatal || without_page > 2)) stopping = done.last;
    progress(app, id, "pages", pages.size() + failed.size(), count);
  };
  co_await in_flight<BatchResult>(app, id, pace.in_flight, planned, batch_job, going_on, batch_ended);
  // Tested before the user's stop, so that when both happened the message gives the failure.
  if (stopping) {
    throw AppError::validation(fmt::format("Lecture interrompue : {} Les {} pages déjà lues sont gardées pour la reprise.",
                                           stopping->message, pages.size()));
  }
  if (stopped(id)) {
    throw AppError::validation(
        fmt::format("Lecture arrêtée : {} pages sur {} lues et gardées pour la reprise.", pages.size(), count));
  }

  // Title-block pages.
  std::ranges::sort(failed);
  // One entry per page in page order, unread pages included, since the inventory and the final
  // text are both built from it.
  std::vector<PageText> texts;
  std::vector<std::uint32_t> garde_pages;
  for (const std::uint32_t page : all) {
    texts.emplace_back(page, text_of_page(pages, page));
    if (is_garde(page, texts.back().second)) garde_pages.push_back(page);
  }
  Weights garde_weights;
  // The title-block pages are cut a second time with another tile side, so they have their own
  // tile counts, engine name and cache step, and never mix with the rows of the page stage.
  const auto garde_tiles = std::make_shared<const TileMap>(
      tile_map(source, max_garde_tiles, garde_tile_side, garde_weights, garde_pages));
  PageValues annotations = doors::locked(*state, [&](shell::Store& store) {
    return cached(store.connection, id, checked.source_hash, "garde", garde_weights, &garde_engine);
  });
  std::vector<std::uint32_t> to_read;
  for (const std::uint32_t page : garde_pages) {
    if (!annotations.contains(page)) to_read.push_back(page);
  }
  progress(app, id, "gardes", garde_pages.size() - to_read.size(), garde_pages.size());
  std::vector<std::uint32_t> failed_gardes;
  using GardeAnswer = std::pair<std::uint32_t, std::variant<json, Failure>>;
  // One page per request here, unlike the batches of the page stage.
  const auto garde_job = [&](std::uint32_t page) {
    return [reading, source, garde_tiles, page] {
      return GardeAnswer{page, read_garde(reading, source, *garde_tiles, page)};
    };
  };
  const auto garde_ended = [&](GardeAnswer& done) {
    auto& [page, answer] = done;
    // Only an answer with an "annotation" object counts as read. Any other JSON marks the page as
    // failed but does not stop the stage.
    if (auto* value = std::get_if<json>(&answer); value != nullptr && value->is_object() &&
                                                   value->contains("annotation") && (*value)["annotation"].is_object()) {
      keep(app, checked.project_id, id, checked.source_hash, "garde",
           {{page, garde_engine(garde_weights[page]), (*value)["annotation"].dump()}});
      annotations[page] = (*value)["annotation"];
    } else {
      failed_gardes.push_back(page);
      // Only a fatal failure stops this stage; other failures do not add up as they do for the
      // batches.
      if (auto* failure = std::get_if<Failure>(&answer); failure != nullptr && failure->fatal && !stopping) {
        stopping = *failure;
      }
    }
    // The cached pages and those whose task has ended.
    progress(app, id, "gardes", annotations.size() + failed_gardes.size(), garde_pages.size());
  };
  co_await in_flight<GardeAnswer>(app, id, pace.in_flight, to_read, garde_job, going_on, garde_ended);
  if (stopping) {
    throw AppError::validation(
        fmt::format("Lecture interrompue : {} Les pages déjà lues sont gardées pour la reprise.", stopping->message));
  }
  if (stopped(id)) throw AppError::validation("Lecture arrêtée : les pages déjà lues sont gardées pour la reprise.");

  // Inventory and schemas.
  progress(app, id, "inventaire", 0, 1);
  const bool zones = std::ranges::any_of(pages, [](const auto& entry) { return has_blocks(entry.second); });
  std::vector<GardeReading> readings(annotations.begin(), annotations.end());
  std::ranges::sort(failed_gardes);
  // A first inventory without schema words serves only to find which pages hold schemas. The final
  // one is built from the same inputs plus the words read below.
  const json first = inventory(count, texts, readings, failed_gardes, failed, zones);
  const std::set<std::uint32_t> schemas = schema_pages(first);
  SchemaWords words;
  if (!schemas.empty()) progress(app, id, "schemas", 0, schemas.size());
  std::size_t position = 0;
  for (const std::uint32_t page : schemas) {
    // A stop at this point ends only the schema reading: the result is still built with the words
    // found so far and written back.
    if (stopped(id)) break;
    const std::vector<local_ocr::PageResult> read = co_await doors::sheet_files::on_blocking_pool(
        app,
        [bytes, page] {
          const std::vector<std::uint32_t> numbers{page};
          return local_ocr::imp::pages(*bytes, numbers);
        },
        "Lecture des schémas interrompue.");
    for (const local_ocr::PageResult& result : read) {
      if (const auto* found = std::get_if<std::vector<local_ocr::Word>>(&result.result)) {
        words[page] = *found;
      } else {
        // An unread schema is logged and skipped; the final inventory is built without its words.
        domain::logger()->warn("Lecture de collection : schéma page {} non lu par l'OCR du poste : {}", page,
                               std::get<std::string>(result.result));
      }
    }
    progress(app, id, "schemas", ++position, schemas.size());
  }
  const json result =
      fit(inventory_with(count, texts, readings, failed_gardes, failed, zones, words), max_result_bytes);
  std::string whole_text;
  // Each page gets its marker, even with an empty text, so that a passage can be traced to its
  // page. A blank line separates two pages.
  for (const auto& [page, text] : texts) {
    if (!whole_text.empty()) whole_text += "\n\n";
    whole_text += fmt::format("<!-- page {} -->\n{}", page, text);
  }
  // The lock is taken again only now, and write_back repeats the checks that may have changed
  // since the start.
  DocumentView view = doors::locked(*state, [&](shell::Store& store) {
    return write_back(store, administrator, id, version_id, checked.source_hash, result, whole_text);
  });
  // Sent after the write has succeeded, so this phase means that the result is stored.
  progress(app, id, "termine", 1, 1);
  co_return view;
}

}  // namespace collection

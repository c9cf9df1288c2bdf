// Resumable PDF object downloads against the documentary double: the object
// stored only once verified, the partial file resumed, restarted or removed
// as the answers require, the failures retried or not; the staging lock and
// folder refusals, and the reading of a ranged answer.
#include "common/hash.hpp"
#include "account/central.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/staging.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/pdf_fixture.hpp"

#include "testing/central_doubles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace staging_test {

namespace fs = std::filesystem;
namespace transfer = references::remote::transfer;
using nlohmann::json;
using references_testing::pdf;

// Binary mode keeps the length equal to the file's size. A file that cannot be opened reads as "",
// which is why stored() checks for existence first.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// bytes are on disk before the caller goes on. The parent folder must already exist.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Turns an outcome into one comparable string, "passes" or for example "Validation: Échec de
// vérification du SHA-256.". Only AppError is caught; another exception escapes and fails the test
// by itself.
std::string refusal(const std::function<void()>& work) {
  try {
    work();
    return "passes";
  } catch (const domain::AppError& error) {
    return std::string(domain::kind_name(error.kind())) + ": " + error.message();
  }
}

// One double serves the whole suite, while each test gets its own root and served folders. body_
// is the reference: entry_ describes it, the double serves it, and stored() compares the result
// with it.
class ObjectDownload : public testing::Test {
 protected:
  static void SetUpTestSuite() { doubles_ = new doubles::CentralDoubles(); }
  static void TearDownTestSuite() {
    delete doubles_;
    doubles_ = nullptr;
  }
  ObjectDownload() : body_(pdf(2, 300'000)) {
    // The double outlives each test, so rules and recorded requests must go first. The objects
    // folder set just after survives later clears: tests clear again and still download from it.
    doubles_->control({{"op", "clear"}});
    fs::create_directories(served_.path());
    doubles_->control({{"op", "set"}, {"objects", served_.path().string()}});
    account::Service config;
    config.documentary = doubles_->documentary();
    config.authority = doubles_->authority();
    client_.emplace(transfer::client_with_policy(config, std::nullopt, false));
    // Hash and size are computed from the served bytes, so a plain download verifies. A test
    // provokes a mismatch by changing either the entry or the served bytes. The three paths below
    // use this hash, so it has to be set before them.
    entry_ = {.id = "f", .sha256 = common::sha256_hex(body_), .size = body_.size(), .pages = 2};
    object_ = root_.path() / "reference-objects" / (entry_.sha256 + ".pdf");
    partial_ = root_.path() / "reference-staging" / (entry_.sha256 + ".part");
    serve(body_);
  }

  // The name comes from the entry's hash whatever the bytes are, which lets a test serve wrong
  // content at the right address.
  void serve(std::string_view bytes) { write_file(served_.path() / (entry_.sha256 + ".pdf"), bytes); }
  // Plants what an interrupted download would have left. The folder is created here because a
  // fresh or wiped root has none.
  void partial(std::string_view bytes) {
    fs::create_directories(partial_.parent_path());
    write_file(partial_, bytes);
  }
  /// The next `times` object requests get the double's fault.
  static void fault(const json& object, int times = 1) {
    // Once its `times` are used up, the double goes back to serving the object normally, so one
    // fault followed by success exercises a retry.
    doubles_->control({{"op", "rule"}, {"path", "/objects/"}, {"times", times}, {"object", object}});
  }
  std::string download(const transfer::CancelCheck& check = [] {}) {
    return refusal([&] { transfer::download(*client_, root_.path(), entry_, std::nullopt, check); });
  }
  /// The Range header of each object request, "" without one.
  static std::vector<std::string> ranges() {
    // The size matters as much as the values: an empty vector means that no request was made,
    // while {""} means one request for the whole object.
    std::vector<std::string> seen;
    for (const json& request : doubles_->requests("/objects/"))
      seen.push_back(request["headers"].value("range", ""));
    return seen;
  }
  // Compares the raw bytes on disk, so it is false for a sealed object even when its content is
  // right.
  bool stored() const { return fs::exists(object_) && read_file(object_) == body_; }

  static doubles::CentralDoubles* doubles_;
  storage_test::ScratchDir root_, served_;
  std::string body_;
  std::optional<transfer::Client> client_;
  reference_protocol::File entry_;
  fs::path object_, partial_;
};
doubles::CentralDoubles* ObjectDownload::doubles_ = nullptr;

TEST_F(ObjectDownload, StoresTheVerifiedObjectAndReportsItsBytes) {
  // Starting at 1000 shows that the download adds its bytes to the count already reached instead
  // of overwriting it: 1000 before, 1000 plus the object's size after.
  references::remote::set_progress("Téléchargement", 1000, 1000 + body_.size());
  EXPECT_EQ(download(), "passes");
  EXPECT_TRUE(stored());
  EXPECT_FALSE(fs::exists(partial_));
  EXPECT_EQ(references::remote::progress_done(), 1000 + body_.size());
  const json request = doubles_->requests("/objects/").at(0);
  EXPECT_EQ(request["headers"]["accept-encoding"], "identity");
  EXPECT_FALSE(request["headers"].contains("authorization"));

  // Forgets the first request, so that ranges() sees the second download alone. Progress restarts
  // at 0 and must still reach the full size, although nothing is transferred this time.
  doubles_->control({{"op", "clear"}});
  references::remote::set_progress("Téléchargement", 0, body_.size());
  EXPECT_EQ(download(), "passes");
  EXPECT_EQ(ranges(), std::vector<std::string>{}) << "a stored object that verifies needs no request";
  EXPECT_EQ(references::remote::progress_done(), body_.size());
}

TEST_F(ObjectDownload, APartialFileIsResumedPromotedOrStartedAfresh) {
  // `held` is the partial file before the download, "" for none; a null `fault` leaves the
  // double's answer alone; `ranges` lists the expected Range header of each request in order.
  struct Case {
    const char* name;
    std::string held;
    json fault;
    std::vector<std::string> ranges;
  };
  // A partial of n bytes covers offsets 0 to n-1, so the resumed request starts at n, the
  // partial's own size.
  const std::string half = body_.substr(0, body_.size() / 2);
  const std::string range = "bytes=" + std::to_string(half.size()) + "-";
  for (const Case& c : {
           // A whole partial is promoted without a request, and an overlong one is dropped for a
           // request without Range. A 200 carries the object from byte 0: it must replace the held
           // half, since appending it would spoil the hash. After a cut at 100,000 bytes, the
           // second attempt asks for the rest only.
           Case{"resumed", half, nullptr, {range}},
           Case{"whole and verified", body_, nullptr, {}},
           Case{"longer than the object", body_ + "x", nullptr, {""}},
           Case{"a 200 ignoring the range", half, {{"ignore_range", true}}, {range}},
           Case{"cut, then resumed", "", {{"cut_at", 100'000}}, {"", "bytes=100000-"}},
       }) {
    // Without this, the object stored by the previous case would verify and the next case would
    // send no request at all.
    fs::remove_all(root_.path());
    doubles_->control({{"op", "clear"}});
    if (!c.held.empty()) partial(c.held);
    if (!c.fault.is_null()) fault(c.fault);
    EXPECT_EQ(download(), "passes") << c.name;
    EXPECT_TRUE(stored()) << c.name;
    EXPECT_FALSE(fs::exists(partial_)) << c.name;
    EXPECT_EQ(ranges(), c.ranges) << c.name;
  }
}

TEST_F(ObjectDownload, ASealedProfileResumesItsSealedPartialAndStoresTheObjectSealed) {
  // Has to come before the download, so that the partial is written sealed from its first byte.
  // The Range expected below still counts plain bytes, 100000, and not the size of the sealed
  // file.
  local_storage::register_directory(root_.path(), storage_test::make_context());
  fault({{"cut_at", 100'000}});
  EXPECT_EQ(download(), "passes");
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=100000-"}));
  // Goes through local_storage, which opens the seal; read_file would return the sealed bytes.
  const std::vector<std::uint8_t> plain = local_storage::read(object_, transfer::object_cap);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), body_);
  EXPECT_FALSE(stored()) << "the file on disk is sealed, not the plain object";
  EXPECT_FALSE(fs::exists(partial_));
}

TEST_F(ObjectDownload, FailedAnswersAreRetriedThriceExceptARefusal) {
  struct Case {
    const char* name;
    json fault;
    std::string error;
    std::size_t requests;
  };
  // The partial planted below holds 10 bytes, so a valid continuation starts at offset 10. This
  // range covers 0 to 9, the part already held.
  const std::string wrong_range = "bytes 0-9/" + std::to_string(body_.size());
  for (const Case& c : {
           Case{"inconsistent range", {{"content_range", wrong_range}}, "Validation: Content-Range incohérent.", 3},
           Case{"HTML challenge", {{"type", "text/html; charset=utf-8"}},
                "Validation: Challenge HTML reçu à la place du PDF.", 3},
           Case{"cut every time", {{"cut_at", 0}}, "Validation: Connexion interrompue pendant le téléchargement.", 3},
       }) {
    fs::remove_all(root_.path());
    doubles_->control({{"op", "clear"}});
    partial(body_.substr(0, 10));
    // Three faults cover the three attempts. A fourth request would get the real object and the
    // download would pass, so the expected error also shows where the retries end.
    fault(c.fault, 3);
    EXPECT_EQ(download(), c.error) << c.name;
    EXPECT_EQ(doubles_->requests("/objects/").size(), c.requests) << c.name;
    EXPECT_FALSE(fs::exists(object_)) << c.name;
  }

  fs::remove_all(root_.path());
  doubles_->control({{"op", "clear"}});
  // A 403 ends the download at its first request and has its own kind, Forbidden. The 500 further
  // down is tried three times before its status is reported.
  doubles_->control({{"op", "rule"}, {"path", "/objects/"}, {"status", 403}, {"body", "{}"}});
  EXPECT_EQ(download(), "Forbidden: Accès aux référentiels non autorisé : demandez-le à votre administrateur");
  EXPECT_EQ(doubles_->requests("/objects/").size(), 1u);
  doubles_->control({{"op", "clear"}});
  doubles_->control({{"op", "rule"}, {"path", "/objects/"}, {"status", 500}, {"body", "{}"}, {"times", 3}});
  EXPECT_EQ(download(), "Validation: Téléchargement refusé : HTTP 500.");
}

TEST_F(ObjectDownload, AStalePartialIsDroppedAfter416AndTheDownloadStartsOver) {
  partial(body_.substr(0, 10));
  // The ten bytes held are correct, so it is the 416 alone that makes the client drop them. The
  // rule applies once, and the second request, without Range, gets the whole object.
  doubles_->control({{"op", "rule"}, {"path", "/objects/"}, {"times", 1}, {"status", 416}, {"body", ""}});
  EXPECT_EQ(download(), "passes");
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=10-", ""}));
  EXPECT_TRUE(stored());
}

TEST_F(ObjectDownload, WhatDoesNotVerifyIsNeverStored) {
  serve(pdf(2, 300'001).substr(0, body_.size()));  // the right length, another hash
  EXPECT_EQ(download(), "Validation: Échec de vérification du SHA-256.");
  EXPECT_EQ(doubles_->requests("/objects/").size(), 3u);
  EXPECT_FALSE(fs::exists(partial_));
  EXPECT_FALSE(fs::exists(object_));

  // The right hash of a PDF with another page count: the partial stays and
  // the next attempt answers at once.
  doubles_->control({{"op", "clear"}});
  serve(body_);
  entry_.pages = 3;
  EXPECT_EQ(download(), "Validation: Le nombre de pages PDF ne correspond pas au manifeste.");
  EXPECT_EQ(doubles_->requests("/objects/").size(), 1u);
  EXPECT_TRUE(fs::exists(partial_));
  EXPECT_FALSE(fs::exists(object_));

  // A length other than the entry's is refused before anything is written.
  fs::remove_all(root_.path());
  // The root was wiped because the whole partial kept above would now be promoted without a
  // request, its page count being right again.
  doubles_->control({{"op", "clear"}});
  entry_.pages = 2;
  serve(body_.substr(0, 100));
  EXPECT_EQ(download(), "Validation: Longueur HTTP différente du manifeste.");
}

TEST_F(ObjectDownload, AStoredObjectThatNoLongerVerifiesIsSetAside) {
  fs::create_directories(object_.parent_path());
  // Sits at the object's final path under the right name: presence is not enough, the content is
  // checked again before the download is skipped.
  write_file(object_, "altéré");
  EXPECT_EQ(download(), "passes");
  EXPECT_TRUE(stored());
  std::vector<std::string> aside;
  // The end of the set-aside name is not fixed here, so the folder is searched by prefix. Exactly
  // one such file must exist, with the altered bytes intact.
  for (const fs::directory_entry& entry : fs::directory_iterator(object_.parent_path()))
    if (entry.path().filename().string().starts_with(entry_.sha256 + ".corrupt-"))
      aside.push_back(read_file(entry.path()));
  EXPECT_EQ(aside, std::vector<std::string>{"altéré"});
}

TEST_F(ObjectDownload, ACancelStopsBeforeTheRequestOrBetweenChunksAndKeepsTheBytes) {
  const auto stop = [] { throw references::remote::invalid("Opération annulée — données validées conservées."); };
  EXPECT_EQ(download(stop), "Validation: Opération annulée — données validées conservées.");
  EXPECT_EQ(ranges(), std::vector<std::string>{});

  // Checks made before the partial exists are not counted, and the fourth one after that stops the
  // work. The pacing keeps the transfer under way long enough to get there.
  int chunks = 0;
  fault({{"pace_ms", 20}});
  EXPECT_EQ(download([&] {
              if (fs::exists(partial_) && ++chunks > 3) stop();
            }),
            "Validation: Opération annulée — données validées conservées.");
  EXPECT_TRUE(fs::exists(partial_));
  // Measured before the second download, which removes the partial. The last recorded range must
  // start at this very size, proof that the bytes kept after the cancel are used.
  const std::uint64_t kept = fs::file_size(partial_);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(download(), "passes");
  EXPECT_EQ(ranges().back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_TRUE(stored());
}

TEST(StagingFolder, TheLockIsExclusiveAndLinksAreRefused) {
  storage_test::ScratchDir root;
  const fs::path staging = root.path() / "reference-staging";
  {
    // Also creates the staging folder, absent until now. The inner block bounds the handle's life,
    // and leaving it releases the lock.
    const auto held = transfer::lock(staging);
    EXPECT_EQ(refusal([&] { transfer::lock(staging); }),
              "Validation: Une synchronisation est déjà en cours sur ce poste.");
    // The outside command fails to take the lock, so it is a system lock on sync.lock that other
    // processes see too, not just a flag inside this one.
    EXPECT_NE(std::system(("flock -n " + (staging / "sync.lock").string() + " true").c_str()), 0);
  }
  EXPECT_EQ(refusal([&] { transfer::lock(staging); }), "passes") << "released with its handle";

  fs::remove(staging / "sync.lock");
  // The target does not exist, so following the link would create a file outside the staging
  // folder. The lock has to refuse the link itself.
  fs::create_symlink(root.path() / "absent", staging / "sync.lock");
  EXPECT_EQ(refusal([&] { transfer::lock(staging); }), "Validation: Fichier symbolique ou irrégulier refusé.");

  fs::create_directories(root.path() / "elsewhere");
  fs::create_directory_symlink(root.path() / "elsewhere", root.path() / "linked");
  for (const auto& take : std::initializer_list<std::function<void()>>{
           [&] { transfer::directory(root.path() / "linked"); }, [&] { transfer::lock(root.path() / "linked"); }})
    EXPECT_EQ(refusal(take), "Validation: Répertoire symbolique refusé.");
  EXPECT_FALSE(fs::exists(root.path() / "elsewhere" / "sync.lock")) << "no lock file through the link";
  EXPECT_EQ(refusal([&] { transfer::directory(root.path() / "plain" / "deep"); }), "passes");
  // Owner access only, 0700: the mask leaves out special bits, and a single right for group or
  // others would fail the comparison.
  EXPECT_EQ(fs::status(root.path() / "plain" / "deep").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(StagingAnswer, ARangedAnswerMustContinueExactly) {
  struct Case {
    long status;
    std::optional<std::string_view> range;
    std::string result;
  };
  // Ten bytes are held out of 100, so the one accepted range is 10-99/100. Ending at 98, a total
  // of 101, a leading zero or a trailing space are all refused. A 200 starts over even when it
  // carries a Content-Range.
  for (const Case& c : {Case{200, std::nullopt, "start over"}, Case{200, "bytes 1-2/3", "start over"},
                        Case{206, "bytes 10-99/100", "append"}, Case{206, "bytes 10-98/100", "Content-Range incohérent."},
                        Case{206, "bytes 10-99/101", "Content-Range incohérent."},
                        Case{206, "bytes 010-99/100", "Content-Range incohérent."},
                        Case{206, "bytes 10-99/100 ", "Content-Range incohérent."},
                        Case{206, std::nullopt, "Content-Range incohérent."},
                        Case{204, std::nullopt, "Téléchargement refusé : HTTP 204."}}) {
    std::string result;
    try {
      result = transfer::resume(c.status, c.range, 10, 100) ? "append" : "start over";
    } catch (const domain::AppError& error) {
      result = error.message();
    }
    EXPECT_EQ(result, c.result) << c.status << " " << c.range.value_or("-");
  }
}

}  // namespace staging_test

// KML and KMZ maps read as one KML text: My Maps share links recognised
// without a request, the bytes decided by their content, the KML layer
// chosen in an archive, the 20 Mo bound on files, bodies and entries, the
// export downloaded from the loopback double (redirect chains, foreign and
// plain-HTTP redirects, refusals, oversize and cut bodies), and the command
// door of map_kml_load and maps_open.
#include "maps/endpoints.hpp"
#include "maps/kml.hpp"
#include "maps/links.hpp"
#include "platform/opener.hpp"
#include "tests/projects/fixture.hpp"

#include "domain/app_error.hpp"
#include "ite/zip_package.hpp"
#include "testing/my_maps_double.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kml_test {
namespace {

using maps::Endpoints;
using maps::kml_bound;
using nlohmann::json;

constexpr std::string_view kml = "<?xml version=\"1.0\"?><kml><Document><name>Évry</name></Document></kml>";
// These texts carry no "Validation: " prefix. It appears when a refusal passes through the command
// door, so the tests of commands add it themselves.
const std::string too_large = "Carte trop volumineuse (20 Mo au plus).";
const std::string not_utf8 = "KML illisible (UTF-8 attendu).";
const std::string not_shared =
    "Carte inaccessible : vérifiez qu’elle est partagée (« Tous les utilisateurs disposant du lien »).";
const std::string link_refused = "Lien non reconnu : collez le lien d’une carte Google My Maps (maps.test/maps/d/…?mid=…).";

// Invented hosts, so the link rules are tested without the real service. The last two fields stay
// empty here, and MyMapsExport fills them from its double before it loads anything over the
// network.
Endpoints test_endpoints() {
  return {.web_origin = "https://www.maps.test",
          .domain = "maps.test",
          .web_host = "www.maps.test",
          .user_content_domain = "usercontent.test",
          .authority = {},
          .connect_to = {}};
}

// The message of the Validation error `read` throws, or "" when it answers.
template <class Read>
std::string refusal_of(Read&& read) {
  // An exception of another type is not caught and fails the test, so a refusal that has lost its
  // AppError form cannot pass for a message.
  try {
    read();
    return "";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.kind(), domain::ErrorKind::Validation);
    return error.message();
  }
}

// Entries are written in the order given, which matters where two names of equal length are told
// apart by their place. The call to finish consumes the writer, hence the move.
std::string kmz(const std::vector<std::pair<std::string, std::string>>& entries) {
  ite::zip::Writer writer;
  for (const auto& [name, data] : entries) writer.add(name, data);
  return std::move(writer).finish();
}

TEST(MyMapsLinks, OnlyAnHttpsShareLinkOnTheTwoHostsGivesItsFirstMid) {
  const Endpoints endpoints = test_endpoints();
  struct Case {
    std::string link;
    std::optional<std::string> id;
  };
  // Blanks around the link are trimmed, and the name and value of a parameter are percent-decoded
  // before they are judged: "m%69d=%41b%2D_" is mid=Ab-_, while "a%20b" decodes to a blank and is
  // refused. An id has 1 to 100 letters, digits, hyphens or underscores. The first mid wins, one
  // after "#" does not count, and other subdomains are refused here even though a redirect may
  // lead to one.
  const std::vector<Case> cases = {
      {"  https://www.maps.test/maps/d/edit?usp=sharing&mid=1AbC_d-9&ll=48.6,2.4 \n", "1AbC_d-9"},
      {"https://maps.test/maps/d/u/0/viewer?mid=Z", "Z"},
      {"https://www.maps.test/maps/d/viewer?mid=first&mid=second", "first"},
      {"https://www.maps.test/maps/d/viewer?m%69d=%41b%2D_", "Ab-_"},
      {"https://www.maps.test/maps/d/viewer?mid=" + std::string(100, 'x'), std::string(100, 'x')},
      {"https://www.maps.test/maps/d/viewer?mid=" + std::string(101, 'x'), std::nullopt},
      {"http://www.maps.test/maps/d/viewer?mid=abc", std::nullopt},
      {"https://evil.test/maps/d/viewer?mid=abc", std::nullopt},
      {"https://sub.maps.test/maps/d/viewer?mid=abc", std::nullopt},
      {"https://www.maps.test/maps/place/viewer?mid=abc", std::nullopt},
      {"https://www.maps.test/maps/d?mid=abc", std::nullopt},
      {"https://www.maps.test/maps/d/viewer?id=abc", std::nullopt},
      {"https://www.maps.test/maps/d/viewer?mid=", std::nullopt},
      {"https://www.maps.test/maps/d/viewer?mid=a.b", std::nullopt},
      {"https://www.maps.test/maps/d/viewer?mid=a%20b", std::nullopt},
      {"https://www.maps.test/maps/d/viewer#mid=abc", std::nullopt},
      {"pas un lien", std::nullopt},
  };
  for (const Case& tried : cases)
    EXPECT_EQ(maps::my_maps_id(tried.link, endpoints), tried.id) << tried.link;
}

TEST(KmlText, TheContentDecidesAndTheBytesMustBeUtf8) {
  const std::string bom = "\xEF\xBB\xBF" + std::string(kml);
  EXPECT_EQ(maps::kml_text(bom), bom);  // returned unchanged, mark included
  EXPECT_EQ(maps::kml_text(""), "");
  // A lone "P" is the first byte of an archive's "PK" signature, and must be taken as text without
  // looking for a second byte.
  EXPECT_EQ(maps::kml_text("P"), "P");
  struct Case {
    std::string bytes;
    std::string refusal;
  };
  // The UTF-16 case gives its length, 10, because the literal contains null bytes and would
  // otherwise end at the first. Bytes that begin with the archive signature are treated as an
  // archive even when they are none, and so get the KMZ message. The size bound has two messages:
  // one for the source itself and one for an entry inside an archive.
  const std::vector<Case> cases = {
      {"<kml><name>\xC9vry</name></kml>", not_utf8},  // Latin-1
      {std::string("\xFF\xFE<\0k\0m\0l\0", 10), not_utf8},  // UTF-16
      {"PK\x03\x04 no archive", "Fichier KMZ illisible."},
      {kmz({{"images/icon.png", "\x89PNG"}, {"style.css", "a{}"}}), "Aucun calque KML dans ce fichier KMZ."},
      {kmz({}), "Aucun calque KML dans ce fichier KMZ."},
      {kmz({{"doc.kml", "<kml>\xC9</kml>"}}), not_utf8},
      {kmz({{"doc.kml", std::string(kml_bound + 1, ' ')}}), "KML trop volumineux."},
      {std::string(kml_bound + 1, ' '), too_large},
  };
  for (const Case& tried : cases)
    EXPECT_EQ(refusal_of([&] { maps::kml_text(tried.bytes); }), tried.refusal)
        << tried.bytes.substr(0, 40);
  // The bound is inclusive, both for plain text and for an entry once unpacked.
  const std::string exactly(kml_bound, ' ');
  EXPECT_EQ(maps::kml_text(exactly).size(), kml_bound);
  EXPECT_EQ(maps::kml_text(kmz({{"doc.kml", exactly}})).size(), kml_bound);
}

TEST(KmlText, DocKmlComesFirstThenTheShortestNameThenTheEarlierEntry) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string chosen;
  };
  // The preference for "doc.kml" holds for that exact name at the root: "Doc.kml" loses to the
  // shorter "a.kml", and "sub/doc.kml", 11 characters, loses to "layer.kml", 9. The extension
  // itself may be in capitals. "x.kml" and "y.kml" have the same length, so the earlier entry is
  // taken.
  const std::vector<Case> cases = {
      {{{"files/a.kml", "a"}, {"doc.kml", "doc"}}, "doc"},
      {{{"b/long-name.kml", "long"}, {"Layer.KML", "layer"}}, "layer"},
      {{{"Doc.kml", "Doc"}, {"a.kml", "a"}}, "a"},
      {{{"x.kml", "first"}, {"y.kml", "second"}}, "first"},
      {{{"sub/doc.kml", "nested"}, {"layer.kml", "layer"}}, "layer"},
      {{{"images/i.png", "png"}, {"carte.kml", "carte"}}, "carte"},
  };
  for (const Case& tried : cases)
    EXPECT_EQ(maps::kml_from_kmz(kmz(tried.entries)), tried.chosen) << tried.entries[0].first;
}

// Fixture for the two commands, with a folder for the files they read. The process number keeps
// runs side by side apart, but tests within one process use the same path, which is why the
// destructor empties it.
class KmlCommands : public projects_testing::Workstation {
 protected:
  KmlCommands()
      : folder_(std::filesystem::temp_directory_path() / ("kml-test-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
  }
  ~KmlCommands() override {
    // The endpoints and the opener are set for the whole process, not for this object. Without
    // this reset the next test would inherit the invented hosts and an opener whose captured
    // variables no longer exist.
    maps::install_endpoints(std::nullopt);
    platform::opener::install({});
    std::filesystem::remove_all(folder_);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_ / name;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is handed to a command.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  projects_testing::Reply load(const std::string& source) { return invoke("map_kml_load", {{"source", source}}); }

  std::filesystem::path folder_;
};

TEST_F(KmlCommands, AFileIsMeasuredThenReadAndNamedByItsLastComponent) {
  const std::string archive = kmz({{"doc.kml", std::string(kml)}});
  // Extension and content disagree on purpose here and in the next load: the extension, in any
  // case, admits the file, and its bytes decide how it is read.
  const std::string plain = file("Chantier Évry.KMZ", std::string(kml));  // text in a .kmz, capitals
  // Blanks around the path are trimmed, while those inside the file name are kept.
  const projects_testing::Reply read = load("  " + plain + "\t");
  ASSERT_FALSE(read.failed) << read.refusal();
  EXPECT_EQ(read.value, (json{{"kml", kml}, {"source", "Chantier Évry.KMZ"}}));
  const projects_testing::Reply packed = load(file("carte-exportée.kml", archive));  // an archive in a .kml
  ASSERT_FALSE(packed.failed) << packed.refusal();
  EXPECT_EQ(packed.value.at("kml"), kml);
  // A name that is no UTF-8 cannot come through the door's JSON, only from the area.
  EXPECT_EQ(maps::load_kml(file("\xFF\xFE.kml", std::string(kml)), test_endpoints()).source,
            "carte.kml");
  EXPECT_FALSE(load(file("exact.kml", std::string(kml_bound, ' '))).failed);

  // A directory with the right extension passes the check on names and is found, so the refusal
  // has to come from the attempt to read it.
  std::filesystem::create_directories(folder_ / "dossier.kml");
  struct Case {
    std::string source;
    std::string refusal;
  };
  // The last extension is the one that counts, so "carte.kml.txt" is refused, and a bare ".kml"
  // has no name before it. A link is told from a path by its form and gets the link message, not
  // "Fichier introuvable.".
  const std::vector<Case> cases = {
      {file("carte.kml.txt", std::string(kml)), "Validation: Choisissez un fichier .kml ou .kmz."},
      {file("carte", std::string(kml)), "Validation: Choisissez un fichier .kml ou .kmz."},
      {file(".kml", std::string(kml)), "Validation: Choisissez un fichier .kml ou .kmz."},
      {(folder_ / "absente.kml").string(), "Validation: Fichier introuvable."},
      {(folder_ / "dossier.kml").string(), "Validation: Fichier illisible."},
      {file("over.kml", std::string(kml_bound + 1, ' ')), "Validation: " + too_large},
      {file("latin.kml", "<kml>\xC9vry</kml>"), "Validation: " + not_utf8},
      {"https://www.maps.test/maps/d/viewer?mid=a.b", "Validation: " + link_refused},
  };
  // Needed before the loop for its last case: the link is judged, and its refusal worded, with the
  // invented hosts.
  maps::install_endpoints(test_endpoints());
  for (const Case& tried : cases) EXPECT_EQ(load(tried.source).refusal(), tried.refusal) << tried.source;
}

// Fixture that calls maps::load_kml directly, without the command door, so the messages carry no
// prefix. The addresses keep the invented host names while the connections go to the double, which
// lets a test check the host that was asked for.
class MyMapsExport : public testing::Test {
 protected:
  Endpoints endpoints() const {
    Endpoints endpoints = test_endpoints();
    endpoints.authority = double_.authority();
    endpoints.connect_to = {double_.connect_to()};
    return endpoints;
  }
  // The mid doubles as the name of the answer wanted from the double, so a case is chosen through
  // an ordinary share link.
  maps::LoadedKml load(const std::string& mid) {
    return maps::load_kml("https://www.maps.test/maps/d/viewer?mid=" + mid, endpoints());
  }
  std::string refusal(const std::string& mid) {
    return refusal_of([&] { load(mid); });
  }
  doubles::MyMapsDouble double_;
};

TEST_F(MyMapsExport, TheExportIsFetchedWithTheMidAndFollowsFourAllowedRedirects) {
  const maps::LoadedKml plain = load("kml");
  EXPECT_TRUE(plain.kml.starts_with("<?xml")) << plain.kml;
  EXPECT_NE(plain.kml.find("Chantier Évry"), std::string::npos);
  EXPECT_EQ(plain.source, "Google My Maps · kml");
  const json first = double_.requests().at(0);
  EXPECT_EQ(first.at("host"), "www.maps.test");
  EXPECT_EQ(first.at("path"), "/maps/d/kml");
  // The share link is never fetched itself: its mid is put into a request for the export.
  EXPECT_EQ(first.at("query"), "mid=kml&forcekml=1");

  EXPECT_EQ(load("kmz").kml, plain.kml);  // the archive python's zipfile made

  // Forgets the requests made so far, so that the list of hosts below belongs to this one load.
  double_.clear();
  EXPECT_EQ(load("chain4").kml, plain.kml);
  std::vector<std::string> hosts;
  for (const json& request : double_.requests()) hosts.push_back(request.at("host"));
  // Five requests: the first one and four redirects. They cross the bare domain, a subdomain of it
  // and a subdomain of the content domain, all of which are allowed as redirect targets.
  EXPECT_EQ(hosts, (std::vector<std::string>{"www.maps.test", "www.maps.test", "maps.test", "dl.usercontent.test",
                                             "sub.maps.test"}));
}

TEST_F(MyMapsExport, EveryOtherAnswerIsRefusedInFrench) {
  struct Case {
    std::string mid;
    std::string refusal;
  };
  // A redirect too many, to plain HTTP or to a foreign host ends with the same message as a map
  // that is not shared. Bodies past the bound and a body cut short keep messages of their own,
  // since sharing the map again would not help there.
  const std::vector<Case> cases = {
      {"chain5", not_shared},   {"insecure", not_shared},          {"foreign", not_shared},
      {"forbidden", not_shared}, {"html", not_shared},              {"unknown", not_shared},
      {"declared", too_large},   {"endless", too_large},            {"cut", "Carte injoignable."},
  };
  for (const Case& tried : cases) EXPECT_EQ(refusal(tried.mid), tried.refusal) << tried.mid;
  // The double has kept the requests of all the cases above. The message alone would not show
  // whether a forbidden address was contacted before the refusal.
  for (const json& request : double_.requests()) {
    EXPECT_NE(request.at("host"), "evil.test");  // a redirect out of the fixed hosts is never followed
    EXPECT_NE(request.at("path"), "/r/5/5");     // nor a fifth one
  }
  // Without this, the requests of the loop above would make the check for an empty list fail.
  double_.clear();
  EXPECT_EQ(refusal_of([&] {
              maps::load_kml("https://evil.test/maps/d/viewer?mid=kml", endpoints());
            }),
            link_refused);
  EXPECT_TRUE(double_.requests().empty());  // no request for a link not recognised

  Endpoints unreachable = endpoints();
  // Connections go to port 1 of the local machine, where none is expected to be accepted. A
  // failure to connect has a longer message than a body cut during the transfer, which is the
  // "cut" case above.
  unreachable.connect_to = {"::127.0.0.1:1"};
  EXPECT_EQ(refusal_of([&] {
              maps::load_kml("https://www.maps.test/maps/d/viewer?mid=kml", unreachable);
            }),
            "Carte injoignable : une connexion internet est nécessaire.");
}

TEST_F(KmlCommands, MapsOpenHandsOnlyTheTwoLinkFormsToTheOpener) {
  maps::install_endpoints(test_endpoints());
  std::vector<std::string> opened;
  bool refuse = false;
  // The lambda refers to the two local variables, so the test can read what was opened and switch
  // to failure without installing another opener.
  platform::opener::install([&](const std::string& address) {
    if (refuse) throw platform::opener::Failure("no handler");
    opened.push_back(address);
  });
  const std::string search = "https://www.maps.test/maps/search/?api=1&query=";
  const std::string directions = "https://www.maps.test/maps/dir/?api=1&destination=";
  struct Case {
    std::string url;
    bool allowed;
  };
  // An address is accepted when it begins with one of the two exact forms, has at most 600 bytes
  // and contains no blank, including those outside ASCII. An empty search passes. The filler
  // lengths subtract the prefix, so the totals are exactly 600 and 601. The literals are split
  // before "2" because a hexadecimal escape would otherwise take that digit as its own.
  const std::vector<Case> cases = {
      {search, true},
      {search + "Poste%202%2C%20%C3%89vry", true},
      {directions + "48.62%2C2.44", true},
      {search + std::string(600 - search.size(), 'a'), true},
      {search + std::string(601 - search.size(), 'a'), false},
      {search + "Poste 2", false},
      {search + "Poste\xC2\xA0" "2", false},          // no-break space
      {search + "Poste\xE3\x80\x80" "2", false},      // ideographic space
      {search + "a\n", false},
      {"http://www.maps.test/maps/search/?api=1&query=x", false},
      {"https://www.maps.test.evil.test/maps/search/?api=1&query=x", false},
      {"https://www.maps.test/maps/place/?api=1&query=x", false},
      {"https://www.maps.test/maps/search/?query=x", false},
  };
  for (const Case& tried : cases) {
    // Emptied for each case, so an address left by an earlier one cannot hide a refusal that still
    // opened something.
    opened.clear();
    const projects_testing::Reply reply = invoke("maps_open", {{"url", tried.url}});
    if (!tried.allowed) {
      EXPECT_EQ(reply.refusal(), "Validation: Lien Google Maps invalide.") << tried.url;
      EXPECT_TRUE(opened.empty());
      continue;
    }
    ASSERT_FALSE(reply.failed) << reply.refusal();
    EXPECT_TRUE(reply.value.is_null());
    // The address reaches the opener once and unchanged, with its percent escapes as they were.
    EXPECT_EQ(opened, std::vector<std::string>{tried.url});
  }
  // The address is valid this time, so the refusal comes from the opener's own failure, which the
  // command turns into a Validation message without the inner text.
  refuse = true;
  EXPECT_EQ(invoke("maps_open", {{"url", search + "x"}}).refusal(),
            "Validation: Ouverture de Google Maps impossible.");
}

}  // namespace
}  // namespace kml_test

// The notebook record, its cover page, parties and signatories: defaults,
// omissions, the array forms, refusals on every road, equality, the printed
// number and the cover page's checks.
#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cahier_vt_notebook_test {

using sync_protocol::cahier_vt::CahierVt;
using sync_protocol::cahier_vt::Header;
using sync_protocol::cahier_vt::Party;
using sync_protocol::cahier_vt::Signatory;

constexpr std::string_view EMPTY_SIGNATORY = R"({"name":"","function":"","date":"","visa":""})";

// A cover page with its 14 required members, written back with its 17 keys.
constexpr std::string_view HEADER_MINIMAL =
    R"({"title":"T","number":"1","indice":"","editionDate":"","establishment":"","uo":"","chantier":"","line":"",)"
    R"("location":"","centre":"","perimeter":"","externalControl":false,"preparation":["","","",""],)"
    R"("responsible":{"visa":"","date":"","function":"","name":""}})";
const std::string HEADER_WRITTEN =
    R"({"title":"T","number":"1","indice":"","editionDate":"","establishmentId":null,"establishment":"","logoHash":null,)"
    R"("uo":"","chantier":"","line":"","location":"","centre":"","perimeter":"","externalControl":false,"preparation":)" +
    std::string(EMPTY_SIGNATORY) + R"(,"responsible":)" + std::string(EMPTY_SIGNATORY) + R"(,"moe":null})";

// A notebook with its 11 required members.
std::string notebook(std::string_view extra = {}, std::string_view header = HEADER_MINIMAL) {
  return R"({"state":"preparation","creator":"u1","creatorName":"Ana","createdAt":"c","updatedAt":"u","header":)" +
         std::string(header) + R"(,"references":[],"aideMemoire":[],"generics":[],"fiches":[],"reserves":[])" +
         std::string(extra) + "}";
}

const std::string NOTEBOOK_WRITTEN =
    R"({"state":"preparation","trashedAt":null,"creator":"u1","creatorName":"Ana","responsible":null,"createdAt":"c",)"
    R"("updatedAt":"u","previousEdition":null,"header":)" +
    HEADER_WRITTEN + R"(,"references":[],"aideMemoire":[],"generics":[],"fiches":[],"reserves":[]})";

const std::string NOTEBOOK_KEYS =
    "expected one of `kind`, `template`, `state`, `trashedAt`, `creator`, `creatorName`, `responsible`, `createdAt`, "
    "`updatedAt`, `previousEdition`, `header`, `references`, `aideMemoire`, `generics`, `fiches`, `reserves`, "
    "`signatures`";

TEST(CahierVt, ReadsOnEveryRoadWithItsDefaultsAndOmissions) {
  const std::string full_written =
      R"({"kind":"controles","template":"marche","state":"closed","trashedAt":"t","creator":"u1","creatorName":"Ana",)"
      R"("responsible":"u2","createdAt":"c","updatedAt":"u","previousEdition":"p","header":)" +
      HEADER_WRITTEN + R"(,"references":[],"aideMemoire":[],"generics":[],"fiches":[],"reserves":[],"signatures":{"ABC":"data:image/png;base64,A","abc":"2"}})";
  const std::string cases[][3] = {
      {notebook(), NOTEBOOK_WRITTEN, ""},
      {notebook(R"(,"kind":"vt","template":"ig","signatures":{},"trashedAt":null,"responsible":null,"previousEdition":null)"),
       NOTEBOOK_WRITTEN, ""},
      {notebook(R"(,"kind":"controles","template":"marche","state2":1)"), "error: unknown field `state2`, " + NOTEBOOK_KEYS, ""},
      {R"({"signatures":{"abc":"1","ABC":"data:image/png;base64,A","abc":"2"},"previousEdition":"p","responsible":"u2","trashedAt":"t","template":"marche","kind":"controles",)" +
           notebook().substr(1).replace(0, 21, R"("state":"closed")"),
       full_written, ""},
      {notebook(R"(,"kind":"VT","template":"")"), R"({"kind":"VT","template":"",)" + NOTEBOOK_WRITTEN.substr(1), ""},
      {notebook(R"(,"kind":null)"), "error: invalid type: null, expected a string", ""},
      {notebook(R"(,"template":null)"), "error: invalid type: null, expected a string", ""},
      {notebook(R"(,"signatures":null)"), "error: invalid type: null, expected a map", ""},
      {notebook(R"(,"signatures":[])"), "error: invalid type: sequence, expected a map", ""},
      {notebook(R"(,"signatures":{"A":null})"), "error: invalid type: null, expected a string", ""},
      {notebook(R"(,"trashedAt":5)"), "error: invalid type: integer `5`, expected a string", ""},
      {notebook(R"(,"id":"x")"), "error: unknown field `id`, " + NOTEBOOK_KEYS, ""},
      {notebook(R"(,"Kind":"vt")"), "error: unknown field `Kind`, " + NOTEBOOK_KEYS, ""},
      {notebook(R"(,"templateTitle":"x")"), "error: unknown field `templateTitle`, " + NOTEBOOK_KEYS, ""},
      {notebook(R"(,"state":"preparation")"), "error: duplicate field `state`", NOTEBOOK_WRITTEN},
      {R"({"zz":1,"state":"preparation"})", "error: unknown field `zz`, " + NOTEBOOK_KEYS, ""},
      {R"({"state":1})", "error: invalid type: integer `1`, expected a string", ""},
      {"{}", "error: missing field `state`", ""},
      {R"({"state":"s","creator":"c","creatorName":"n","createdAt":"c","updatedAt":"u","references":[],"aideMemoire":[],"generics":[],"reserves":[]})",
       "error: missing field `header`", ""},
      {R"({"state":"s","creator":"c","creatorName":"n","createdAt":"c","updatedAt":"u","header":)" + std::string(HEADER_MINIMAL) +
           R"(,"references":[],"aideMemoire":[],"generics":[],"fiches":[]})",
       "error: missing field `reserves`", ""},
      {notebook(R"(,"references":null)").replace(notebook().find(R"("references":[],)"), 16, ""),
       "error: invalid type: null, expected a sequence", ""},
      {"[]", "error: invalid length 2, expected struct CahierVt with 17 elements", ""},
      {"5", "error: invalid type: integer `5`, expected struct CahierVt", ""},
  };
  for (const auto& [input, expected, value] : cases) {
    const roads::Case c{input, expected, value};
    SCOPED_TRACE(input);
    roads::expect_roads<CahierVt>(c, [](const std::string& got, const std::string& w, const char* road) {
      EXPECT_EQ(got, w) << road;
    });
  }
}

TEST(CahierVt, ArrayFormOfSixteenOrSeventeen) {
  const std::string head = R"(["vt","ig","preparation",null,"u1","Ana",null,"c","u",null,)" + std::string(HEADER_MINIMAL) +
                           R"(,[],[],[],[],[])";
  const std::string cases[][2] = {
      {head + "]", NOTEBOOK_WRITTEN},
      {head + ",{}]", NOTEBOOK_WRITTEN},
      {R"(["vt","ig","preparation",null,"u1","Ana",null,"c","u",null,)" + std::string(HEADER_MINIMAL) + ",[],[],[],[]]",
       "error: invalid length 15, expected struct CahierVt with 17 elements"},
      {R"(["vt","ig","preparation",null,"u1","Ana",null,"c","u"])",
       "error: invalid length 10, expected struct CahierVt with 17 elements"},
      {R"([null,"ig","preparation"])", "error: invalid type: null, expected a string"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(roads::without_place(roads::from_text<CahierVt>(input)), expected);
    EXPECT_EQ(roads::from_value<CahierVt>(input), expected);
    EXPECT_EQ(roads::from_content<CahierVt>(input), expected);
  }
  EXPECT_EQ(roads::from_value<CahierVt>(head + ",{},1]"), "error: invalid length 18, expected fewer elements in array");
}

TEST(CahierVt, ValueFormListsMembersByNameAndReadsBackEqual) {
  const CahierVt read = common::from_text<CahierVt>(notebook(R"(,"signatures":{"B":"2","A":"1"})"));
  const nlohmann::json value = common::to_value(read);
  const std::string text = common::write_json(value);
  EXPECT_EQ(text.substr(0, 40), R"({"aideMemoire":[],"createdAt":"c","creat)");
  EXPECT_EQ(common::from_text<CahierVt>(text), read);
  EXPECT_EQ(common::from_value<CahierVt>(value), read);
  EXPECT_EQ(common::to_text(common::from_text<CahierVt>(common::to_text(read))), common::to_text(read));
}

TEST(CahierVt, EqualityComparesEveryMember) {
  const CahierVt base = common::from_text<CahierVt>(notebook());
  CahierVt other = base;
  EXPECT_EQ(other, base);
  other.updated_at = "later";
  EXPECT_NE(other, base);
  other = base;
  other.responsible = "";
  EXPECT_NE(other, base);
  CahierVt a = base, b = base;
  a.signatures = {{"A", "1"}, {"B", "2"}};
  b.signatures["B"] = "2";
  b.signatures["A"] = "1";
  EXPECT_EQ(a, b);
  a.reserves.resize(2);
  a.reserves[0].id = "r1";
  a.reserves[1].id = "r2";
  b = a;
  std::swap(b.reserves[0], b.reserves[1]);
  EXPECT_NE(a, b);
  other = base;
  other.header.holders = {Party{std::nullopt, "A", std::nullopt}, Party{std::nullopt, "B", std::nullopt}};
  CahierVt swapped = other;
  std::swap(swapped.header.holders[0], swapped.header.holders[1]);
  EXPECT_NE(other, swapped);
  other = base;
  other.header.logo_hash = "";
  EXPECT_NE(other, base);
  other = base;
  other.header.moe = Signatory{};
  EXPECT_NE(other, base);
}

const std::string HEADER_KEYS =
    "expected one of `title`, `number`, `indice`, `editionDate`, `establishmentId`, `establishment`, `logoHash`, `uo`, "
    "`chantier`, `line`, `location`, `centre`, `perimeter`, `externalControl`, `preparation`, `responsible`, `moe`, "
    "`client`, `holders`, `market`, `zone`, `phase`";

std::string header(std::string_view extra) {
  std::string text(HEADER_MINIMAL);
  text.insert(text.size() - 1, extra);
  return text;
}

TEST(Header, ReadsItsTwentyTwoMembersOnEveryRoad) {
  const std::string all_written = HEADER_WRITTEN.substr(0, HEADER_WRITTEN.size() - 1) +
                                  R"(,"client":{"companyId":"c","name":"Client","logoHash":null},"holders":[{"companyId":null,"name":"H","logoHash":"h"}],"market":"M","zone":"Campagne","phase":"3"})";
  const std::string cases[][3] = {
      {std::string(HEADER_MINIMAL), HEADER_WRITTEN, ""},
      {header(R"(,"client":null,"holders":[],"market":"","zone":"","phase":"","moe":null,"logoHash":null)"), HEADER_WRITTEN, ""},
      {header(R"(,"client":["c","Client",null],"holders":[{"name":"H","logoHash":"h"}],"market":"M","zone":"Campagne","phase":"3")"),
       all_written, ""},
      {header(R"(,"market":null)"), "error: invalid type: null, expected a string", ""},
      {header(R"(,"holders":null)"), "error: invalid type: null, expected a sequence", ""},
      {header(R"(,"holders":[null])"), "error: invalid type: null, expected struct Party", ""},
      {header(R"(,"externalControl":1)").replace(HEADER_MINIMAL.find(R"("externalControl":false,)"), 24, ""),
       "error: invalid type: integer `1`, expected a boolean", ""},
      {header(R"(,"externalControl":"true")").replace(HEADER_MINIMAL.find(R"("externalControl":false,)"), 24, ""),
       "error: invalid type: string \"true\", expected a boolean", ""},
      {std::string(HEADER_MINIMAL).replace(HEADER_MINIMAL.find(R"("externalControl":false,)"), 24, ""),
       "error: missing field `externalControl`", ""},
      {header(R"(,"Title":"x")"), "error: unknown field `Title`, " + HEADER_KEYS, ""},
      {header(R"(,"logo":"x")"), "error: unknown field `logo`, " + HEADER_KEYS, ""},
      {header(R"(,"title":"T")"), "error: duplicate field `title`", HEADER_WRITTEN},
      {header(R"(,"preparation":["","",""])").replace(HEADER_MINIMAL.find(R"("preparation":["","","",""],)"), 28, ""),
       "error: invalid length 3, expected struct Signatory with 4 elements", ""},
      {R"({"title":"T","uo":"x"})", "error: missing field `number`", ""},
      {R"({"number":5})", "error: invalid type: integer `5`, expected a string", ""},
      {"{}", "error: missing field `title`", ""},
      {"true", "error: invalid type: boolean `true`, expected struct Header", ""},
  };
  for (const auto& [input, expected, value] : cases) {
    SCOPED_TRACE(input);
    const roads::Case c{input, expected, value};
    roads::expect_roads<Header>(c, [](const std::string& got, const std::string& w, const char* road) {
      EXPECT_EQ(got, w) << road;
    });
  }
}

TEST(Header, ArrayFormOfSeventeenToTwentyTwo) {
  const std::string seventeen = R"(["T","1","","",null,"",null,"","","","","","",false,["","","",""],["","","",""],null)";
  EXPECT_EQ(roads::from_content<Header>(seventeen + "]"), HEADER_WRITTEN);
  EXPECT_EQ(roads::from_value<Header>(seventeen + R"(,null,[],"M","","2.1"])"),
            HEADER_WRITTEN.substr(0, HEADER_WRITTEN.size() - 1) + R"(,"market":"M","phase":"2.1"})");
  EXPECT_EQ(roads::without_place(roads::from_text<Header>(R"(["T","1","","",null,"",null,"","","","","","",false,["","","",""],["","","",""]])")),
            "error: invalid length 16, expected struct Header with 22 elements");
  EXPECT_EQ(roads::from_value<Header>(seventeen + R"(,null,[],"","","",1])"),
            "error: invalid length 23, expected fewer elements in array");
}

TEST(PartyAndSignatory, ReadTheirFixedForms) {
  const roads::Case parties[] = {
      {R"({"name":"A"})", R"({"companyId":null,"name":"A","logoHash":null})"},
      {R"(["c1","A",null])", R"({"companyId":"c1","name":"A","logoHash":null})"},
      {R"([null,"A",null])", R"({"companyId":null,"name":"A","logoHash":null})"},
      {R"(["c1","A"])", "error: invalid length 2, expected struct Party with 3 elements"},
      {R"(["A"])", "error: invalid length 1, expected struct Party with 3 elements"},
      {R"({"name":"A","x":1})", "error: unknown field `x`, expected one of `companyId`, `name`, `logoHash`"},
      {R"({"companyId":"c"})", "error: missing field `name`"},
      {R"({"companyId":5,"name":"A"})", "error: invalid type: integer `5`, expected a string"},
      {R"({"name":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"A","name":"A"})", "error: duplicate field `name`", R"({"companyId":null,"name":"A","logoHash":null})"},
      {"{}", "error: missing field `name`"},
  };
  EXPECT_ROADS(Party, parties);
  const roads::Case signatories[] = {
      {R"({"visa":"","date":"","function":"","name":""})", EMPTY_SIGNATORY},
      {R"([" n ","f","05/03/2024","v "])", R"({"name":" n ","function":"f","date":"05/03/2024","visa":"v "})"},
      {R"(["","","","",""])", "error: invalid length 5, expected fewer elements in array"},
      {R"({"name":"","function":"","date":""})", "error: missing field `visa`"},
      {R"({"name":"","function":"","date":null,"visa":""})", "error: invalid type: null, expected a string"},
      {"{}", "error: missing field `name`"},
  };
  for (const roads::Case& c : signatories) {
    SCOPED_TRACE(std::string(c.input));
    if (std::string_view(c.expected).find("fewer") != std::string_view::npos) {
      EXPECT_EQ(roads::from_value<Signatory>(c.input), c.expected);
      continue;
    }
    roads::expect_roads<Signatory>(c, [](const std::string& got, const std::string& w, const char* road) {
      EXPECT_EQ(got, w) << road;
    });
  }
  EXPECT_NE((Party{std::nullopt, "A", std::nullopt}), (Party{"", "A", std::nullopt}));
  EXPECT_NE((Party{std::nullopt, "A", std::nullopt}), (Party{std::nullopt, "a", std::nullopt}));
  EXPECT_EQ(common::write_json(common::to_value(Signatory{"n", "f", "d", "v"})),
            R"({"date":"d","function":"f","name":"n","visa":"v"})");
}

TEST(CahierVt, FullNameJoinsTheTrimmedNumberAndIndice) {
  CahierVt cahier;
  cahier.header.number = "  12 ";
  EXPECT_EQ(cahier.full_number(), "12");
  cahier.header.indice = "\u00a0B ";
  EXPECT_EQ(cahier.full_number(), "12-B");
  EXPECT_EQ(sync_protocol::cahier_vt::kind_vt(), "vt");
  EXPECT_EQ(sync_protocol::cahier_vt::template_ig(), "ig");
}

// Each cover-page fault on an otherwise sound notebook, with its message.
TEST(CahierVt, IssueNamesTheFirstCoverPageProblem) {
  const struct {
    void (*change)(Header&);
    const char* message;
  } cases[] = {
      {[](Header&) {}, nullptr},
      {[](Header& h) { h.title = " \u00a0"; }, "page de garde : nom et numéro du cahier obligatoires"},
      {[](Header& h) { h.number = ""; }, "page de garde : nom et numéro du cahier obligatoires"},
      {[](Header& h) { h.centre = std::string(301, 'c'); }, "page de garde : un champ est trop long"},
      {[](Header& h) { h.uo = std::string("u\0", 2); }, "page de garde : un champ est trop long"},
      {[](Header& h) { h.perimeter = std::string(4000, 'p'); }, nullptr},
      {[](Header& h) { h.perimeter = std::string(4001, 'p'); }, "page de garde : un champ est trop long"},
      {[](Header& h) { h.edition_date = "2024-02-30"; }, "page de garde : date d’édition invalide"},
      {[](Header& h) { h.edition_date = "2024-2-3"; }, nullptr},
      {[](Header& h) { h.establishment_id = std::string(101, 'e'); }, "page de garde : établissement ou logo invalide"},
      {[](Header& h) { h.logo_hash = std::string(63, 'a'); }, "page de garde : établissement ou logo invalide"},
      {[](Header& h) { h.logo_hash = std::string(64, 'g'); }, "page de garde : établissement ou logo invalide"},
      {[](Header& h) { h.logo_hash = std::string(32, 'A') + std::string(32, 'f'); }, nullptr},
      {[](Header& h) { h.client = Party{std::nullopt, " ", std::nullopt}; },
       "page de garde : client, titulaire ou n° de marché invalide"},
      {[](Header& h) { h.holders.assign(9, Party{std::nullopt, "H", std::nullopt}); },
       "page de garde : client, titulaire ou n° de marché invalide"},
      {[](Header& h) { h.holders.assign(8, Party{std::string(100, 'c'), "H", std::string(64, '0')}); }, nullptr},
      {[](Header& h) { h.holders = {Party{std::nullopt, "H", "x"}}; },
       "page de garde : client, titulaire ou n° de marché invalide"},
      {[](Header& h) { h.market = std::string(301, 'm'); }, "page de garde : client, titulaire ou n° de marché invalide"},
      {[](Header& h) { h.zone = "Campagne"; }, "page de garde : client, titulaire ou n° de marché invalide"},
      {[](Header& h) { h.zone = "poste"; h.phase = "2.2"; }, nullptr},
      {[](Header& h) { h.phase = "2.3"; }, "page de garde : client, titulaire ou n° de marché invalide"},
      {[](Header& h) { h.preparation.visa = std::string(41, 'v'); },
       "page de garde : signataire préparation invalide (date ou visa trop long, 40 caractères maximum)"},
      {[](Header& h) { h.responsible.date = "05/03/2024"; },
       "page de garde : signataire responsable des VT invalide (date ou visa trop long, 40 caractères maximum)"},
      {[](Header& h) { h.moe = Signatory{std::string(301, 'n'), "", "", ""}; },
       "page de garde : signataire contresignature MOE invalide (date ou visa trop long, 40 caractères maximum)"},
      {[](Header& h) {
         h.title = "";
         h.moe = Signatory{std::string(301, 'n'), "", "", ""};
       },
       "page de garde : nom et numéro du cahier obligatoires"},
  };
  for (const auto& c : cases) {
    CahierVt cahier = common::from_text<CahierVt>(notebook());
    cahier.created_at = cahier.updated_at = "2024-03-05T10:00:00Z";
    c.change(cahier.header);
    const auto issue = cahier.issue();
    if (c.message == nullptr) {
      EXPECT_FALSE(issue) << *issue;
    } else {
      ASSERT_TRUE(issue) << c.message;
      EXPECT_EQ(*issue, c.message);
    }
    EXPECT_EQ(sync_protocol::Payload(cahier).validate(), c.message == nullptr) << (c.message ? c.message : "");
  }
}

}  // namespace cahier_vt_notebook_test

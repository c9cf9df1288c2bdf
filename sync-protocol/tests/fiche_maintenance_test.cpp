// Maintenance sheets and settings: their forms on every road, the sheet's
// check in its order with every bound at its limit and one byte past it,
// the accessors, the tombstone, the settings' validity and the payload check.
#include "sync_protocol/fiche_maintenance.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fiche_maintenance_test {

using roads::Road;
using roads::repeat;

using namespace sync_protocol::fiche_maintenance;
using nlohmann::json;

TEST(FicheMaintenance, ReadsOnEveryRoad) {
  // A row pairs an input with the text written back, or with the error. `deleted` defaults to
  // false when absent, is refused as null, and is left out of the written text while false, so
  // `{"sheet":{},"deleted":false}` comes back as `{"sheet":{}}`. An array gives the fields by
  // position, and a lone element leaves `deleted` at false. The duplicate row has a second
  // expected text, in which the later `[]` replaces `{}`, for reading that does not report the
  // repeat.
  const Road cases[] = {
      {R"({"sheet":{"typeId":"bsp","a":[1,2.5]}})", R"({"sheet":{"a":[1,2.5],"typeId":"bsp"}})"},
      {R"({"sheet":null})", R"({"sheet":null})"},
      {R"({"sheet":{},"deleted":false})", R"({"sheet":{}})"},
      {R"({"deleted":true,"sheet":{"typeId":"bsp"}})", R"({"sheet":{"typeId":"bsp"},"deleted":true})"},
      {R"({"sheet":153.0})", R"({"sheet":153.0})"},
      {R"(["fiche"])", R"({"sheet":"fiche"})"},
      {R"([{},true])", R"({"sheet":{},"deleted":true})"},
      {R"({"deleted":true})", "error: missing field `sheet`"},
      {R"({"sheet":{},"deleted":null})", "error: invalid type: null, expected a boolean"},
      {R"({"sheet":{},"Deleted":true})", "error: unknown field `Deleted`, expected `sheet` or `deleted`"},
      {R"({"sheet":{},"sheet":[]})", "error: duplicate field `sheet`", R"({"sheet":[]})"},
      {"[]", "error: invalid length 0, expected struct FicheMaintenance with 2 elements"},
      {R"([{},"true"])", "error: invalid type: string \"true\", expected a boolean"},
      {R"("fiche")", "error: invalid type: string \"fiche\", expected struct FicheMaintenance"},
  };
  EXPECT_ROADS(FicheMaintenance, cases);
  // A surplus element stays out of the table because these two roads word the error differently.
  EXPECT_EQ(roads::from_value<FicheMaintenance>(R"([{},false,1])"), "error: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<FicheMaintenance>(R"([{},false,1])"), "error: invalid length 3, expected 2 elements in sequence");
}

TEST(MaintenanceSettings, ReadsOnEveryRoad) {
  // Both fields are optional, so `[]` reads as empty settings where a sheet refuses it. `logoHash`
  // is written even when null, `footers` only when it has entries, and null is accepted for the
  // first but not for the second. Footers come back in key order: dbc then bsp is written as bsp
  // then dbc.
  const Road cases[] = {
      {"{}", R"({"logoHash":null})"},
      {R"({"logoHash":null,"footers":{}})", R"({"logoHash":null})"},
      {R"({"footers":{"dbc":"Pied DBC","bsp":"Pied BSP"},"logoHash":"ab"})",
       R"({"logoHash":"ab","footers":{"bsp":"Pied BSP","dbc":"Pied DBC"}})"},
      {"[]", R"({"logoHash":null})"},
      {R"([null,{"bsp":"P"}])", R"({"logoHash":null,"footers":{"bsp":"P"}})"},
      {R"({"footers":{"bsp":1}})", "error: invalid type: integer `1`, expected a string"},
      {R"({"footers":null})", "error: invalid type: null, expected a map"},
      {R"({"logoHash":5})", "error: invalid type: integer `5`, expected a string"},
      {R"(["ab",[]])", "error: invalid type: sequence, expected a map"},
      {R"({"logo":null})", "error: unknown field `logo`, expected `logoHash` or `footers`"},
  };
  EXPECT_ROADS(MaintenanceSettings, cases);
  EXPECT_EQ(roads::from_value<MaintenanceSettings>(R"([null,{},1])"), "error: invalid length 3, expected fewer elements in array");
}

// A live sheet that passes the check.
json live_document() {
  // The rows of the check start from this document, so a message must come from the row's own
  // change. It also shows what passes as absent: `logoHash` and `updatedBy` are null, and
  // `updatedAt` is missing.
  return json::parse(R"({"typeId":"batterie-scp","posteId":"poste-1","createdBy":"u-1","createdAt":"2024-03-01T08:00:00Z",
                         "repere":"Batterie 1","items":[],"releves":[{"date":"2024-03-01"}],"identification":{},
                         "logoHash":null,"updatedBy":null,"free":{"anything":[1,"x"]}})");
}

FicheMaintenance live() { return {live_document(), false}; }

// Only one problem is reported per sheet, so rows with two faults pin the order of the tests.
// Reordering them changes the message a caller gets even where the verdict stays the same.
TEST(FicheMaintenance, CheckReportsTheFirstProblem) {
  using Change = std::function<void(FicheMaintenance&)>;
  // Key and value are captured by copy because the returned function runs later, in the loop, when
  // these parameters are gone. Indexing json by a string key throws on an array or a string, so
  // this suits only sheets that are still objects.
  const auto set = [](std::string key, json value) {
    return Change([key, value](FicheMaintenance& s) { s.sheet[key] = value; });
  };
  // A missing member is tested apart from a null one because the check can tell them apart: no
  // `items` passes, `items` as null does not.
  const auto erase = [](std::string key) { return Change([key](FicheMaintenance& s) { s.sheet.erase(key); }); };
  // The length is given because construction from the plain literal would stop at the NUL and
  // leave just "a".
  const std::string nul("a\0b", 3);
  // The repere limit counts characters: "é" 80 times is 160 bytes and passes, while 81 plain
  // letters fail. A logo takes 64 hex digits in either case, and an empty string does not count as
  // no logo. In the row for another control character the literal is split, because the hex escape
  // would otherwise take the "b" as one more digit.
  const struct {
    const char* what;
    Change change;
    std::optional<std::string_view> message;
  } cases[] = {
      {"a live sheet", [](FicheMaintenance&) {}, std::nullopt},
      {"an array", [](FicheMaintenance& s) { s.sheet = json::array(); }, "fiche de maintenance invalide"},
      {"a string", [](FicheMaintenance& s) { s.sheet = "fiche"; }, "fiche de maintenance invalide"},
      {"null", [](FicheMaintenance& s) { s.sheet = nullptr; }, "fiche de maintenance invalide"},
      {"a NUL in a nested reading", [nul](FicheMaintenance& s) { s.sheet["releves"][0]["note"] = nul; },
       "caractère interdit dans la fiche"},
      {"a NUL in a key", [nul](FicheMaintenance& s) { s.sheet["free"][nul] = 1; }, "caractère interdit dans la fiche"},
      {"a NUL before an unknown type",
       [nul](FicheMaintenance& s) {
         // Two faults at once, an unknown type and a NUL. The forbidden character is the one
         // reported, so the scan for it comes before the type is looked at.
         s.sheet["typeId"] = "x";
         s.sheet["free"] = nul;
       },
       "caractère interdit dans la fiche"},
      {"another control character", set("free", "a\x01" "b"), std::nullopt},
      {"type in upper case", set("typeId", "BSP"), "type de fiche de maintenance inconnu"},
      {"type with a trailing space", set("typeId", "bsp "), "type de fiche de maintenance inconnu"},
      {"type cut short", set("typeId", "batterie"), "type de fiche de maintenance inconnu"},
      {"type as a number", set("typeId", 1), "type de fiche de maintenance inconnu"},
      {"no type", erase("typeId"), "type de fiche de maintenance inconnu"},
      {"the former battery sheet", set("typeId", "batterie-accu-in0476"), std::nullopt},
      {"the last type", set("typeId", "batterie-scp-scpe-scpeg"), std::nullopt},
      {"poste of 64 bytes", set("posteId", std::string(64, 'p')), std::nullopt},
      {"poste of 65 bytes", set("posteId", std::string(65, 'p')), "poste de la fiche manquant"},
      {"empty poste", set("posteId", ""), "poste de la fiche manquant"},
      {"poste as a number", set("posteId", 3), "poste de la fiche manquant"},
      {"createdBy of 100 bytes", set("createdBy", std::string(100, 'u')), std::nullopt},
      {"createdBy of 101 bytes", set("createdBy", std::string(101, 'u')), "création de la fiche incomplète"},
      {"empty createdBy", set("createdBy", ""), "création de la fiche incomplète"},
      {"createdBy as a number", set("createdBy", 7), "création de la fiche incomplète"},
      {"createdAt of 64 bytes", set("createdAt", std::string(64, 't')), std::nullopt},
      {"createdAt of 65 bytes", set("createdAt", std::string(65, 't')), "création de la fiche incomplète"},
      {"no createdAt", erase("createdAt"), "création de la fiche incomplète"},
      {"empty repere", set("repere", ""), std::nullopt},
      {"repere of 80 accented letters", set("repere", repeat("é", 80)), std::nullopt},
      {"repere of 81 characters", set("repere", std::string(81, 'r')), "repère de l'équipement invalide (80 caractères au plus)"},
      {"repere with a leading space", set("repere", " B1"), "repère de l'équipement invalide (80 caractères au plus)"},
      {"repere with a trailing no-break space", set("repere", "B1\u00a0"),
       "repère de l'équipement invalide (80 caractères au plus)"},
      {"repere with a tab inside", set("repere", "B\t1"), "repère de l'équipement invalide (80 caractères au plus)"},
      {"repere with a line break inside", set("repere", "B\n1"), "repère de l'équipement invalide (80 caractères au plus)"},
      {"repere with U+0085 inside", set("repere", "B\u00851"), "repère de l'équipement invalide (80 caractères au plus)"},
      {"repere with U+00A0 inside", set("repere", "B\u00a01"), std::nullopt},
      {"no repere", erase("repere"), "repère de l'équipement invalide (80 caractères au plus)"},
      {"repere as a number", set("repere", 12), "repère de l'équipement invalide (80 caractères au plus)"},
      {"logo in upper case", set("logoHash", std::string(64, 'A')), std::nullopt},
      {"no logo", erase("logoHash"), std::nullopt},
      {"logo of 63 digits", set("logoHash", std::string(63, 'a')), "logo de fiche invalide"},
      {"empty logo", set("logoHash", ""), "logo de fiche invalide"},
      {"logo with a g", set("logoHash", std::string(63, 'a') + "g"), "logo de fiche invalide"},
      {"logo as a number", set("logoHash", 1), "logo de fiche invalide"},
      {"items null", set("items", nullptr), "relevés de la fiche invalides"},
      {"readings as an object", set("releves", json::object()), "relevés de la fiche invalides"},
      {"identification as an array", set("identification", json::array()), "relevés de la fiche invalides"},
      {"identification null", set("identification", nullptr), "relevés de la fiche invalides"},
      {"no items, readings or identification",
       [](FicheMaintenance& s) {
         // These three members may be missing, but once present they must have the right kind, and
         // null counts as the wrong one, unlike for `logoHash`.
         s.sheet.erase("items");
         s.sheet.erase("releves");
         s.sheet.erase("identification");
       },
       std::nullopt},
      {"updatedBy of 100 bytes", set("updatedBy", std::string(100, 'u')), std::nullopt},
      {"updatedBy as a number", set("updatedBy", 0), "auteur de la modification invalide"},
      {"updatedAt of 65 bytes", set("updatedAt", std::string(65, 't')), "auteur de la modification invalide"},
      {"updatedAt of 64 bytes", set("updatedAt", std::string(64, 't')), std::nullopt},
      // deleted sheets keep only their identity
      {"the tombstone", [](FicheMaintenance& s) { s = s.tombstone(); }, std::nullopt},
      {"deleted without repere",
       [](FicheMaintenance& s) {
         // The tombstone is a new sheet, so it has to be assigned back. It already lacks `repere`
         // and the erase does nothing; the row states that a deleted sheet needs none, where a
         // live one does.
         s = s.tombstone();
         s.sheet.erase("repere");
       },
       std::nullopt},
      {"deleted with a repere",
       [](FicheMaintenance& s) {
         // One member beyond the identity is enough for refusal, even a well-formed one. The
         // table's last row is the same rule from the other side: setting the flag without
         // stripping the sheet is refused.
         s = s.tombstone();
         s.sheet["repere"] = "B1";
       },
       "une fiche supprimée ne garde que son identité"},
      {"deleted with an unknown type",
       [](FicheMaintenance& s) {
         // With an unknown type and a surplus member together, the type is reported, so it is
         // checked before the rule on what a deleted sheet may keep.
         s = s.tombstone();
         s.sheet["typeId"] = "autre";
         s.sheet["repere"] = "B1";
       },
       "type de fiche de maintenance inconnu"},
      {"the whole sheet marked deleted", [](FicheMaintenance& s) { s.deleted = true; },
       "une fiche supprimée ne garde que son identité"},
  };
  for (const auto& c : cases) {
    FicheMaintenance sheet = live();
    c.change(sheet);
    // The three answers must agree: valid() and the payload's validate() hold exactly when issue()
    // has no message.
    EXPECT_EQ(sheet.issue(), c.message) << c.what;
    EXPECT_EQ(sheet.valid(), !c.message.has_value()) << c.what;
    EXPECT_EQ(sync_protocol::Payload(sheet).validate(), !c.message.has_value()) << c.what;
  }
}

// The compact text of this document, keys in byte order, is written out by
// hand: `pad` holds `pad_text` in place of the five bytes "$PAD$".
constexpr std::string_view SIZED =
    R"({"createdAt":"t","createdBy":"u","pad":"$PAD$","posteId":"p","repere":"","typeId":"bsp"})";

// The members may be set in a different order from SIZED because a json object keeps its keys
// sorted, which puts `pad` between `createdBy` and `posteId`. Change this document and SIZED
// together, or the byte counts below are off.
FicheMaintenance sized(std::string pad_text) {
  json document = {{"typeId", "bsp"}, {"posteId", "p"}, {"createdBy", "u"}, {"createdAt", "t"}, {"repere", ""}};
  document["pad"] = std::move(pad_text);
  return {document, false};
}

TEST(FicheMaintenance, SizeBoundCountsTheCompactTextInBytes) {
  // SIZED is 88 bytes long, so the frame without its five-byte mark is 83, and max_sheet_bytes -
  // 83 bytes are left for the padding.
  const std::size_t frame = SIZED.size() - 5;
  const std::string too_large = "fiche de maintenance trop volumineuse";
  // Plain letters; two-byte letters; escapes that the writer spells in two
  // (\n, \") and six (\u0001) bytes.
  EXPECT_EQ(sized(std::string(max_sheet_bytes - frame, 'x')).issue(), std::nullopt);
  EXPECT_EQ(sized(std::string(max_sheet_bytes - frame + 1, 'x')).issue(), too_large);
  const std::size_t letters = (max_sheet_bytes - frame) / 2;
  const std::string odd = (max_sheet_bytes - frame) % 2 ? "x" : "";
  EXPECT_EQ(sized(repeat("é", letters) + odd).issue(), std::nullopt);
  EXPECT_EQ(sized(repeat("é", letters) + odd + "x").issue(), too_large);
  const std::size_t escapes = (max_sheet_bytes - frame) / 10;  // "\n\"\u0001" is 10 bytes written
  // The remainder of the division, 0 to 9 letters, brings the written text exactly to the bound.
  // In memory the padding is only about a third as long, so a check that measured the string and
  // not the text would accept the overflow two lines down.
  const std::string rest(max_sheet_bytes - frame - escapes * 10, 'x');
  EXPECT_EQ(sized(repeat("\n\"\x01", escapes) + rest).issue(), std::nullopt);
  EXPECT_EQ(sized(repeat("\n\"\x01", escapes) + rest + "\n").issue(), too_large);
  // Over the bound the sheet is too large whatever it holds.
  FicheMaintenance large = sized(std::string(max_sheet_bytes, 'x'));
  // The unknown type and the NUL would each give a message of their own, so the size is tested
  // before both.
  large.sheet["typeId"] = "inconnu";
  large.sheet["free"] = std::string("\0", 1);
  EXPECT_EQ(large.issue(), too_large);
}

TEST(FicheMaintenance, AccessorsAndTombstone) {
  FicheMaintenance sheet = live();
  // A member of the wrong kind reads as empty text and does not throw, so the accessors can be
  // used on a sheet that has not passed the check.
  sheet.sheet["repere"] = 12;
  EXPECT_EQ(sheet.type_id(), "batterie-scp");
  EXPECT_EQ(sheet.poste_id(), "poste-1");
  EXPECT_EQ(sheet.repere(), "");
  EXPECT_EQ(sheet.created_by(), "u-1");
  EXPECT_EQ(sheet.created_at(), "2024-03-01T08:00:00Z");
  const FicheMaintenance not_an_object{json::array({"typeId"}), false};
  EXPECT_EQ(not_an_object.type_id(), "");

  // Four members survive, and the flag is written out because it is now true. Taking the tombstone
  // of a tombstone changes nothing.
  const FicheMaintenance stone = live().tombstone();
  EXPECT_EQ(common::to_text(stone),
            R"({"sheet":{"createdAt":"2024-03-01T08:00:00Z","createdBy":"u-1","posteId":"poste-1","typeId":"batterie-scp"},)"
            R"("deleted":true})");
  EXPECT_EQ(stone.type_id(), "batterie-scp");
  EXPECT_EQ(stone.tombstone(), stone);

  // tombstone() copies what is there without judging it: the missing date stays missing and the
  // numeric poste is kept as 4.
  FicheMaintenance odd = live();
  odd.sheet.erase("createdAt");
  odd.sheet["posteId"] = 4;
  const FicheMaintenance odd_stone = odd.tombstone();
  EXPECT_EQ(common::write_json(odd_stone.sheet), R"({"createdBy":"u-1","posteId":4,"typeId":"batterie-scp"})");
  FicheMaintenance no_creation = live();
  // A deleted sheet is still held to its identity, so a gap in the live sheet follows it, and a
  // tombstone is not valid merely by being one.
  no_creation.sheet.erase("createdAt");
  EXPECT_EQ(no_creation.tombstone().issue(), "création de la fiche incomplète");
  // A sheet that is no object has nothing to keep and becomes an empty object.
  EXPECT_EQ(common::to_text(FicheMaintenance{"x", false}.tombstone()), R"({"sheet":{},"deleted":true})");
}

TEST(MaintenanceSettings, Validity) {
  // The index keeps the keys distinct, so `count` is the size of the map: 41 gives type-0 to
  // type-40. Such keys are accepted, so a refusal comes from the count or the text.
  const auto footers = [](std::size_t count, std::string text = "Pied") {
    std::map<std::string, std::string> map;
    for (std::size_t i = 0; i < count; ++i) map["type-" + std::to_string(i)] = text;
    return map;
  };
  // The limits are 40 footers, keys of 40 bytes and texts of 160 characters; "é" 160 times is 320
  // bytes and passes. A logo that is present but empty is refused, although none at all is fine.
  // Among the control characters U+009F is refused, while the next code point, U+00A0, passes.
  const struct {
    const char* what;
    MaintenanceSettings settings;
    bool valid;
  } cases[] = {
      {"nothing", {}, true},
      {"a logo in upper case", {std::string(64, 'F'), {}}, true},
      {"a logo of 65 digits", {std::string(65, 'f'), {}}, false},
      {"an empty logo", {std::string(), {}}, false},
      {"40 footers", {std::nullopt, footers(40)}, true},
      {"41 footers", {std::nullopt, footers(41)}, false},
      {"a key with a capital", {std::nullopt, {{"Bsp", "P"}}}, false},
      {"a key with an underscore", {std::nullopt, {{"cdv_ite", "P"}}}, false},
      {"an empty key", {std::nullopt, {{"", "P"}}}, false},
      {"a key of 40 bytes", {std::nullopt, {{std::string(40, 'k'), "P"}}}, true},
      {"a key of 41 bytes", {std::nullopt, {{std::string(41, 'k'), "P"}}}, false},
      {"a key outside the sheet types", {std::nullopt, {{"autre-9", "P"}}}, true},
      {"a footer of 160 accented letters", {std::nullopt, footers(1, repeat("é", 160))}, true},
      {"a footer of 161 characters", {std::nullopt, footers(1, std::string(161, 'p'))}, false},
      {"an empty footer", {std::nullopt, footers(1, "")}, true},
      {"a footer with a line break", {std::nullopt, footers(1, "a\nb")}, false},
      {"a footer with DEL", {std::nullopt, footers(1, "a\x7f")}, false},
      {"a footer with U+009F", {std::nullopt, footers(1, "a\u009f")}, false},
      {"a footer with U+00A0", {std::nullopt, footers(1, "a\u00a0b")}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.settings.valid(), c.valid) << c.what;
    EXPECT_EQ(sync_protocol::Payload(c.settings).validate(), c.valid) << c.what;
  }
}

}  // namespace fiche_maintenance_test

// Reserves, lifts and photo references, and the lines of pièces 1 and 2:
// their forms on every road (a lift always written, null for an open
// reserve; blocking null read as absent) and their equality.
#include "sync_protocol/cahier_vt/reference.hpp"
#include "sync_protocol/cahier_vt/reserve.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

namespace cahier_vt_reserve_test {

namespace cv = sync_protocol::cahier_vt;

// Holds the five keys a lift must have and none of the three signature keys. Reading it and
// writing it back gives the same bytes: the empty observations stay, while empty signature texts
// are left out.
constexpr const char* lift_full = R"({"date":"2024-03-06","name":"MARTIN","function":"Chef","visa":"PMA","observations":""})";

// An expected text that starts with "error: " is a refusal, any other is the record written back.
// Where a case has a third text, it is the answer of the parsed-value road, which keeps the last
// of two equal keys: with identification "I" then "J" the other roads refuse the duplicate, and
// this one writes "J".
TEST(ReserveForms, ReadOnEveryRoadAndWriteTheLiftAlways) {
  // Keys are already in written order and every value is one that gets written, so this text
  // serves as both input and expected output. It also shows that blocking false is written, unlike
  // an absent blocking.
  const std::string lifted = std::string(R"({"id":"r1","number":3,"identification":"I","observations":"O","blocking":false,"lift":)") +
                             lift_full + R"(,"photos":[{"id":"p1","name":"a.jpg"}]})";
  // Expected form of the seven-element array below. There the lift is itself an array of five
  // elements, so its three signature elements may be left off the end.
  const std::string lifted_array =
      R"({"id":"r1","number":3,"identification":"I","observations":"O","blocking":true,"lift":)" + std::string(lift_full) +
      R"(,"photos":[{"id":"p1","name":"a.jpg"}]})";
  // In array form the lift must be present, even as null, but photos may be missing: six elements
  // read, five are refused with a message that still counts seven. In object form both keys may be
  // absent. An empty photo list is not written back, and a null one is refused.
  const roads::Case reserves[] = {
      {R"({"observations":"O","identification":"I","number":3,"id":"r1"})",
       R"({"id":"r1","number":3,"identification":"I","observations":"O","lift":null})"},
      {R"({"id":"r1","number":0,"identification":"","observations":"","blocking":null,"lift":null,"photos":[]})",
       R"({"id":"r1","number":0,"identification":"","observations":"","lift":null})"},
      {lifted, lifted},
      {R"(["r1",3,"I","O",null,null])", R"({"id":"r1","number":3,"identification":"I","observations":"O","lift":null})"},
      {R"(["r1",3,"I","O",true,["2024-03-06","MARTIN","Chef","PMA",""],[["p1","a.jpg"]]])", lifted_array},
      {R"(["r1",3,"I","O",null])", "error: invalid length 5, expected struct Reserve with 7 elements"},
      {R"({"id":"r1","number":3,"identification":"I","observations":"O","photos":null})",
       "error: invalid type: null, expected a sequence"},
      {R"({"id":"r1","number":-1,"identification":"I","observations":"O"})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"id":"r1","number":"3","identification":"I","observations":"O"})",
       "error: invalid type: string \"3\", expected u32"},
      {R"({"id":"r1","Number":3})",
       "error: unknown field `Number`, expected one of `id`, `number`, `identification`, `observations`, `blocking`, `lift`, `photos`"},
      {R"({"id":"r1","number":3,"identification":"I","observations":"O","photo":[]})",
       "error: unknown field `photo`, expected one of `id`, `number`, `identification`, `observations`, `blocking`, `lift`, `photos`"},
      {R"({"id":"r1","number":3,"identification":"I","identification":"J","observations":"O"})",
       "error: duplicate field `identification`",
       R"({"id":"r1","number":3,"identification":"J","observations":"O","lift":null})"},
  };
  EXPECT_ROADS(cv::Reserve, reserves);
  // An empty signedBy is dropped on writing, but a signedName of one space is kept: only the empty
  // text counts as unsigned, with no trimming.
  const roads::Case lifts[] = {
      {R"({"date":"d","name":"n","function":"f","visa":"v","observations":"","signedBy":"","signedName":" "})",
       R"({"date":"d","name":"n","function":"f","visa":"v","observations":"","signedName":" "})"},
      {R"(["d","n","f","v","o","u","U","t"])",
       R"({"date":"d","name":"n","function":"f","visa":"v","observations":"o","signedBy":"u","signedName":"U","signedAt":"t"})"},
      {R"({"date":"d","name":"n","visa":"v","observations":""})", "error: missing field `function`"},
      {R"({"date":"d","name":"n","function":"f","observations":""})", "error: missing field `visa`"},
  };
  EXPECT_ROADS(cv::Lift, lifts);
  // Nine elements are one too many for a lift, eight one too many for a reserve, and four too few
  // for a reserve. Each is tried on both types, where a wrong element type may be what refuses it,
  // so only the "error: " prefix is compared.
  for (const char* longer : {R"(["d","n","f","v","o","u","U","t","x"])", R"(["r1",3,"I","O",null,null,[],1])", R"(["r1",3,"I","O"])"}) {
    for (const std::string& refusal : {roads::from_text<cv::Lift>(longer), roads::from_value<cv::Lift>(longer),
                                       roads::from_content<cv::Lift>(longer), roads::from_text<cv::Reserve>(longer),
                                       roads::from_value<cv::Reserve>(longer), roads::from_content<cv::Reserve>(longer)})
      EXPECT_TRUE(refusal.starts_with("error: ")) << longer << ": " << refusal;
  }
  // Both elements of a photo reference are required in array form.
  const roads::Case photos[] = {
      {R"(["p","n"])", R"({"id":"p","name":"n"})"},
      {R"(["p"])", "error: invalid length 1, expected struct PhotoRef with 2 elements"},
  };
  EXPECT_ROADS(cv::PhotoRef, photos);
}

TEST(ReserveForms, EqualityTellsBlockingAbsentFromFalseAndPhotoOrder) {
  cv::Reserve a{"r1", 3, "I", "O", std::nullopt, std::nullopt, {{"p1", "a"}, {"p2", "b"}}};
  cv::Reserve b = a;
  EXPECT_EQ(a, b);
  b.blocking = false;
  EXPECT_NE(a, b);
  // Start again from a copy of a, so that each inequality comes from a single change.
  b = a;
  std::swap(b.photos[0], b.photos[1]);
  EXPECT_NE(a, b);
  b = a;
  b.lift = cv::Lift{"d", "n", "f", "v", "", "u1"};
  EXPECT_NE(a, b);
  cv::Reserve c = b;
  // Both reserves have a lift here and differ only in who signed it, so equality must compare the
  // lift's content and not just its presence.
  c.lift->signed_by = "u2";
  EXPECT_NE(b, c);
}

// An object may omit the label, and an empty one is not written. An array has no names to go by,
// so the label keeps its place: in the five-element case "D" lands in the label and the list runs
// out before rectificatif, hence the length error. A null label is refused, not read as absent.
TEST(LineForms, ReferenceLabelIsOptionalInObjectsOnly) {
  const roads::Case references[] = {
      {R"({"id":"l","document":"D","editionDate":"","index":"A","rectificatif":""})",
       R"({"id":"l","document":"D","editionDate":"","index":"A","rectificatif":""})"},
      {R"({"rectificatif":"","index":"A","editionDate":"","document":"D","label":"Plan","id":"l"})",
       R"({"id":"l","label":"Plan","document":"D","editionDate":"","index":"A","rectificatif":""})"},
      {R"(["l","","D","","A",""])", R"({"id":"l","document":"D","editionDate":"","index":"A","rectificatif":""})"},
      {R"(["l","D","","A",""])", "error: invalid length 5, expected struct ReferenceDoc with 6 elements"},
      {R"({"id":"l","label":null,"document":"D","editionDate":"","index":"A","rectificatif":""})",
       "error: invalid type: null, expected a string"},
      {R"({"id":"l","document":"D","editionDate":"","index":"A"})", "error: missing field `rectificatif`"},
      {R"({"id":"l","document":4,"editionDate":"","index":"A","rectificatif":""})",
       "error: invalid type: integer `4`, expected a string"},
  };
  EXPECT_ROADS(cv::ReferenceDoc, references);
  // An empty versionDate is written back, and a missing one is refused, so its key must be there
  // even with nothing to say.
  const roads::Case aide[] = {
      {R"(["l","IN 1","3","","T"])", R"({"id":"l","identifier":"IN 1","version":"3","versionDate":"","title":"T"})"},
      {R"({"id":"l","identifier":"I","version":"3","title":"T"})", "error: missing field `versionDate`"},
      {R"({"id":"l","identifier":"I","version":"3","versionDate":"","title":"T","label":""})",
       "error: unknown field `label`, expected one of `id`, `identifier`, `version`, `versionDate`, `title`"},
      {R"({"id":"l","identifier":"I","version":"3","versionDate":"","title":"T","title":"U"})",
       "error: duplicate field `title`", R"({"id":"l","identifier":"I","version":"3","versionDate":"","title":"U"})"},
  };
  EXPECT_ROADS(cv::AideMemoire, aide);
}

}  // namespace cahier_vt_reserve_test

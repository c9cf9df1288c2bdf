// The reserve photo record: its forms, what its validity test refuses, the
// name cut that keeps a long non-ASCII name valid, received and lightened
// photos, and the journal's bound on an operation's size.
#include "sync_protocol/cahier_vt/photo.hpp"
#include "sync_protocol/envelope.hpp"

#include "roads.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cahier_vt_photo_test {

namespace cv = sync_protocol::cahier_vt;
using Bytes = std::vector<std::uint8_t>;

const common::Uuid cahier = *common::Uuid::parse("5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b");

Bytes png(std::size_t size = 67) {
  Bytes bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  bytes.resize(size, 0x42);
  return bytes;
}

Bytes jpeg(std::size_t size = 40) {
  Bytes bytes{0xFF, 0xD8, 0xFF, 0xE0};
  bytes.resize(size, 0x17);
  return bytes;
}

cv::CahierVtPhoto photo(const Bytes& picture = png(), std::string mime = "image/png") {
  return cv::CahierVtPhoto::make(cahier, "res3", "photo.png", std::move(mime), picture);
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(CahierVtPhoto, ReadsAllSixMembersOnEveryRoad) {
  const std::string written =
      R"({"cahierId":"5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b","reserveId":"r","name":"n","mime":"image/png","sha256":"s","data":"AA=="})";
  const roads::Case cases[] = {
      {R"({"data":"AA==","sha256":"s","mime":"image/png","name":"n","reserveId":"r","cahierId":"5B0E7A52-3C1F-4D4E-9A7B-0C2D1E3F4A5B"})",
       written},
      {R"(["5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b","r","n","image/png","s","AA=="])", written},
      {R"(["5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b","r","n","image/png","s"])",
       "error: invalid length 5, expected struct CahierVtPhoto with 6 elements"},
      {R"({"cahierId":"5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b","reserveId":"r","name":"n","mime":"image/png","data":"AA=="})",
       "error: missing field `sha256`"},
      {R"({"cahierId":"5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b","reserveId":"r","name":"n","mime":"image/png","sha256":"s","data":"AA==","id":"x"})",
       "error: unknown field `id`, expected one of `cahierId`, `reserveId`, `name`, `mime`, `sha256`, `data`"},
      {R"({"cahierId":"res3","reserveId":"r","name":"n","mime":"image/png","sha256":"s","data":"AA=="})",
       "error: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `r` at 1"},
  };
  for (const auto& c : cases) {
    roads::expect_roads<cv::CahierVtPhoto>(c, [&](const std::string& got, const std::string& want, const char* road) {
      EXPECT_EQ(got, want) << road << ": " << c.input;
    });
  }
  const std::string seven = R"(["5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b","r","n","image/png","s","AA==",""])";
  for (const std::string& refusal : {roads::from_text<cv::CahierVtPhoto>(seven), roads::from_value<cv::CahierVtPhoto>(seven),
                                     roads::from_content<cv::CahierVtPhoto>(seven)})
    EXPECT_TRUE(refusal.starts_with("error: ")) << refusal;
  EXPECT_EQ(roads::without_place(roads::from_text<cv::CahierVtPhoto>(
                R"({"cahierId":"5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b","reserveId":"r","name":"n","mime":"m","sha256":"s","data":"","data":""})")),
            "error: duplicate field `data`");
}

TEST(CahierVtPhoto, MakesAValidRecordOfAPictureAndDecodesItBack) {
  const Bytes picture = png();
  const cv::CahierVtPhoto made = photo(picture);
  EXPECT_EQ(made.sha256, common::sha256_hex(std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size())));
  EXPECT_EQ(made.data, common::base64_encode(picture));
  EXPECT_TRUE(made.valid());
  EXPECT_EQ(made.bytes(), picture);
  EXPECT_TRUE(sync_protocol::Payload(made).validate());
}

struct ValidCase {
  const char* what;
  void (*change)(cv::CahierVtPhoto&);
  bool valid;
};

void set_picture(cv::CahierVtPhoto& p, const Bytes& picture) {
  p = cv::CahierVtPhoto::make(p.cahier_id, p.reserve_id, p.name, p.mime, picture);
}

const ValidCase valid_cases[] = {
    {"a sound PNG", [](cv::CahierVtPhoto&) {}, true},
    {"a PNG declared JPEG", [](cv::CahierVtPhoto& p) { p.mime = "image/jpeg"; }, false},
    {"a JPEG declared JPEG", [](cv::CahierVtPhoto& p) { p.mime = "image/jpeg"; set_picture(p, jpeg()); }, true},
    {"a JPEG declared PNG", [](cv::CahierVtPhoto& p) { set_picture(p, jpeg()); }, false},
    {"a three-byte JPEG", [](cv::CahierVtPhoto& p) { p.mime = "image/jpeg"; set_picture(p, {0xFF, 0xD8, 0xFF}); }, true},
    {"a seven-byte PNG signature",
     [](cv::CahierVtPhoto& p) {
       Bytes picture = png();
       picture.resize(7);
       set_picture(p, picture);
     },
     false},
    {"a mime in capitals", [](cv::CahierVtPhoto& p) { p.mime = "IMAGE/PNG"; }, false},
    {"a WebP", [](cv::CahierVtPhoto& p) { p.mime = "image/webp"; }, false},
    {"614 400 bytes", [](cv::CahierVtPhoto& p) { set_picture(p, png(614'400)); }, true},
    {"614 401 bytes", [](cv::CahierVtPhoto& p) { set_picture(p, png(614'401)); }, false},
    {"data without its final padding", [](cv::CahierVtPhoto& p) { p.data.pop_back(); }, false},
    {"data with a line break", [](cv::CahierVtPhoto& p) { p.data.insert(4, "\n"); }, false},
    {"a non-zero unused bit in the last symbol",
     [](cv::CahierVtPhoto& p) {
       set_picture(p, png(68));  // ends with 0x42 0x42: "QkI=", the last symbol's two low bits unused
       ASSERT_EQ(p.data.substr(p.data.size() - 4), "QkI=");
       p.data[p.data.size() - 2] = 'J';
     },
     false},
    {"empty data", [](cv::CahierVtPhoto& p) { p.data.clear(); }, false},
    {"a reserve id of 64 bytes", [](cv::CahierVtPhoto& p) { p.reserve_id = std::string(64, 'r'); }, true},
    {"a reserve id of 65 bytes", [](cv::CahierVtPhoto& p) { p.reserve_id = std::string(65, 'r'); }, false},
    {"an empty reserve id", [](cv::CahierVtPhoto& p) { p.reserve_id.clear(); }, false},
    {"a reserve id with a dot", [](cv::CahierVtPhoto& p) { p.reserve_id = "r.3"; }, false},
    {"a reserve id with a space", [](cv::CahierVtPhoto& p) { p.reserve_id = "r 3"; }, false},
    {"a name of spaces", [](cv::CahierVtPhoto& p) { p.name = "  \u00a0"; }, false},
    {"a name of 200 bytes", [](cv::CahierVtPhoto& p) { p.name = std::string(200, 'n'); }, true},
    {"a name of 201 bytes", [](cv::CahierVtPhoto& p) { p.name = std::string(201, 'n'); }, false},
    {"a name holding NUL", [](cv::CahierVtPhoto& p) { p.name = std::string("a\0b", 3); }, false},
    {"a digest in capitals",
     [](cv::CahierVtPhoto& p) {
       for (char& c : p.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
     },
     false},
    {"the digest of other bytes", [](cv::CahierVtPhoto& p) { p.sha256 = photo(png(68)).sha256; }, false},
};

TEST(CahierVtPhoto, ValidHoldsOnlyForADeclaredPictureWithinBoundsAndItsDigest) {
  for (const ValidCase& c : valid_cases) {
    cv::CahierVtPhoto p = photo();
    c.change(p);
    EXPECT_EQ(p.valid(), c.valid) << c.what;
    EXPECT_EQ(sync_protocol::Payload(p).validate(), c.valid) << c.what;
    EXPECT_EQ(p.received_bytes().has_value(), c.valid) << c.what;
  }
}

TEST(CahierVtPhoto, BytesDecodeOnlyCanonicalBase64) {
  cv::CahierVtPhoto p = photo();
  p.data = "";
  EXPECT_EQ(p.bytes(), Bytes{});
  for (const char* data : {"QQ", "QQ=", "QR==", "QQ==\n", "Q Q==", "QQ-_", "QQ==QQ=="}) {
    p.data = data;
    EXPECT_FALSE(p.bytes().has_value()) << data;
  }
  p.data = "QUI=";
  EXPECT_EQ(p.bytes(), (Bytes{'A', 'B'}));
}

// A name is cut to 120 characters, and further at a character boundary to fit
// its 200 bytes, so that a long non-ASCII name does not make a sound picture
// fail its validity test.
TEST(CahierVtPhoto, CutsANameToItsCharactersAndBytesAtACharacterBoundary) {
  const struct {
    std::string name;
    std::string kept;
  } cases[] = {
      {std::string(150, 'a'), std::string(120, 'a')},
      {repeated("é", 130), repeated("é", 100)},
      {repeated("€", 66) + "é", repeated("€", 66) + "é"},
      {repeated("€", 67), repeated("€", 66)},
      {repeated("€", 60) + repeated("é", 11), repeated("€", 60) + repeated("é", 10)},
      {"a" + repeated("😀", 60), "a" + repeated("😀", 49)},
      {"photo.jpg", "photo.jpg"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cv::CahierVtPhoto::cut_name(c.name), c.kept) << c.name;
    const cv::CahierVtPhoto made = cv::CahierVtPhoto::make(cahier, "res3", c.name, "image/png", png());
    EXPECT_EQ(made.valid(), !c.kept.empty()) << c.name;
  }
}

TEST(CahierVtPhoto, ARefilledLightenedOperationIsTheOneJournalled) {
  const Bytes picture = jpeg(1000);
  const cv::CahierVtPhoto journalled = photo(picture, "image/jpeg");
  cv::CahierVtPhoto lightened = journalled;
  lightened.data.clear();
  const cv::CahierVtPhoto read_back = common::from_text<cv::CahierVtPhoto>(common::to_text(lightened));
  EXPECT_EQ(read_back, lightened);
  cv::CahierVtPhoto wrong = lightened;
  EXPECT_FALSE(wrong.refill(jpeg(999)));
  EXPECT_EQ(wrong, lightened);
  EXPECT_TRUE(lightened.refill(picture));
  EXPECT_EQ(lightened, journalled);
}

sync_protocol::Operation operation(sync_protocol::Payload payload) {
  sync_protocol::Operation op;
  op.operation_id = common::Uuid::v4();
  op.organization_id = common::Uuid::v4();
  op.project_id = common::Uuid::v4();
  op.entity_id = common::Uuid::v4();
  op.payload = std::move(payload);
  return op;
}

TEST(Operation, TheJournalTakesTheLargestPhotoButNoOperationBeyondItsBound) {
  const auto largest = operation(photo(png(cv::CahierVtPhoto::max_picture_bytes)));
  EXPECT_LT(common::to_text(largest).size(), sync_protocol::Operation::max_text_bytes);
  EXPECT_TRUE(largest.journalable());

  cv::CahierVtPhoto invalid = photo();
  invalid.mime = "image/gif";
  EXPECT_FALSE(operation(invalid).journalable());

  sync_protocol::Sheet sheet;
  sheet.title = "Feuille";
  for (int i = 0; i < 70; ++i) sheet.inputs["champ" + std::to_string(i)] = std::string(15'000, 'x');
  const auto oversize = operation(sheet);
  ASSERT_TRUE(oversize.payload.validate());
  EXPECT_GT(common::to_text(oversize).size(), sync_protocol::Operation::max_text_bytes);
  EXPECT_FALSE(oversize.journalable());
  sheet.inputs.erase("champ0");
  sheet.inputs.erase("champ1");
  for (int i = 2; i < 6; ++i) sheet.inputs.erase("champ" + std::to_string(i));
  EXPECT_TRUE(operation(sheet).journalable());
}

}  // namespace cahier_vt_photo_test

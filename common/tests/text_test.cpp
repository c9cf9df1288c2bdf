// Identifiers, bounded texts, UTF-8 well-formedness, Unicode white space, the casings and code points.
#include "common/text.hpp"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <cstdint>
#include <ios>
#include <random>
#include <set>
#include <string>

namespace text_test {

// Feeds the text helpers literal UTF-8 bytes and compares each answer with one written out by hand
// or, for lower-casing, with what ICU itself returns. Characters beyond ASCII stand mostly as byte
// escapes, and a literal is split in two where the next letter would otherwise be read as a hex
// digit of the escape. Text holding a NUL is built with an explicit length, as a plain literal
// would end there. The sweeps over all code points use ASSERT, so the first mismatch ends the test
// instead of flooding the log.
TEST(Identifier, AcceptsOneTo128AsciiLettersDigitsUnderscoresAndHyphens) {
  EXPECT_TRUE(common::is_identifier("a"));
  EXPECT_TRUE(common::is_identifier("Doc_01-b"));
  EXPECT_TRUE(common::is_identifier(std::string(128, 'x')));
  EXPECT_FALSE(common::is_identifier(std::string(129, 'x')));
  EXPECT_FALSE(common::is_identifier(""));
  for (const char* refused : {"a.b", "a b", " a", "caf\xC3\xA9", "a/b", "a\nb"}) EXPECT_FALSE(common::is_identifier(refused)) << refused;
}

TEST(BoundedText, CountsBytesAndRefusesControlsButTheLineFeed) {
  // 100 letters of two bytes fill the limit of 200 exactly. One letter more makes 202 bytes and is
  // refused, although that is only 101 characters.
  std::string two_byte_letters;
  for (int i = 0; i < 100; ++i) two_byte_letters += "\xC3\xA9";
  EXPECT_TRUE(common::is_bounded_text(two_byte_letters, 200));
  EXPECT_FALSE(common::is_bounded_text(two_byte_letters + "\xC3\xA9", 200));
  EXPECT_TRUE(common::is_bounded_text("", 0));
  EXPECT_TRUE(common::is_bounded_text("line\nline", 200));
  // The no-break space, the line separator and the zero-width space are not control characters, so
  // they pass.
  EXPECT_TRUE(common::is_bounded_text("no\xC2\xA0" "break \xE2\x80\xA8 \xE2\x80\x8B", 200));
  // U+0085 and U+009F are controls that take two bytes in UTF-8, so a test for single bytes below
  // 0x20 would miss them. The last case is no control but a lead byte with nothing after it:
  // malformed text is refused too.
  for (const std::string& refused : {std::string("a\tb"), std::string("a\rb"), std::string("a\x7f"), std::string("a\xC2\x85"),
                                    std::string("\xC2\x9F"), std::string(1, '\0'), std::string("\x1f"), std::string("\xC3")})
    EXPECT_FALSE(common::is_bounded_text(refused, 200));
}

TEST(TextOk, CountsBytesAsStoredAndRefusesTheNulByteOnly) {
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
  EXPECT_TRUE(common::text_ok(accented, 300));
  EXPECT_FALSE(common::text_ok(accented, 299));  // 150 letters, 300 bytes
  EXPECT_TRUE(common::text_ok("", 0));
  // 16 bytes against a limit of 20. The tab and the DEL that is_bounded_text refuses pass here,
  // and the outer spaces are no obstacle.
  EXPECT_TRUE(common::text_ok("  padded\ttext\x7f  ", 20));
  // The length of 3 carries the NUL into the string; without it only "a" would arrive and be
  // accepted.
  EXPECT_FALSE(common::text_ok(std::string("a\0b", 3), 300));
}

TEST(Utf8, AcceptsWellFormedTextOnlyWhereverItsBytesFall) {
  // Each case also stands among 13 and 45 ASCII bytes, so that it falls inside the eight- and 32-byte fast paths.
  for (const std::string padding : {"0123456789abc", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHI"}) {
  // The accepted cases reach the edges of the range: NUL, the noncharacter U+FFFF and the last
  // code point, U+10FFFF.
  for (const std::string& accepted : {std::string(), std::string("caf\xC3\xA9"), std::string("\xE2\x80\x94"),
                                      std::string("\xF0\x9F\x9A\x86"), std::string("\xF4\x8F\xBF\xBF"),
                                      std::string("\xEF\xBF\xBF"), std::string(1, '\0')}) {
    EXPECT_TRUE(common::is_utf8(accepted)) << accepted;
    // With 13 bytes on each side the longest text has 13 + 5 + 13 = 31 bytes, too few for a
    // 32-byte step. The 45-byte padding gives one such block of pure ASCII, and the case then
    // starts at byte 13 of the second.
    EXPECT_TRUE(common::is_utf8(padding + accepted + padding)) << accepted;
  }
  // In order: a lead byte without its continuation, two overlong forms of the slash, a surrogate,
  // a value above U+10FFFF, a five-byte form, a lone continuation byte, a sequence cut short and a
  // byte that UTF-8 never uses.
  for (const std::string& refused :
       {std::string("\xC3\x28"), std::string("\xC0\xAF"), std::string("\xE0\x80\xAF"), std::string("\xED\xA0\x80"),
        std::string("\xF4\x90\x80\x80"), std::string("\xF8\x88\x80\x80\x80"), std::string("\x80"),
        std::string("\xE2\x80"), std::string("\xFF")}) {
    EXPECT_FALSE(common::is_utf8(refused));
    // Here the cut sequence E2 80 meets the digit 0. In the next check it meets the end of the
    // text, where the decoder must not read on.
    EXPECT_FALSE(common::is_utf8(padding + refused + padding));
    EXPECT_FALSE(common::is_utf8(padding + refused));  // cut at the end
  }
  }
}

TEST(Blank, IsEmptyOnceUnicodeWhiteSpaceIsTrimmed) {
  for (const char* blank : {"", " ", "\t\n", "\xC2\xA0", "\xE3\x80\x80 \xE2\x80\xA8"}) EXPECT_TRUE(common::is_blank(blank)) << blank;
  for (const char* filled : {"a", " a ", "\xE2\x80\x8B", "\xC2\xA0x"}) EXPECT_FALSE(common::is_blank(filled)) << filled;
}

TEST(Whitespace, TrimsTheWhiteSpacePropertyAtBothEnds) {
  // One- to three-byte white space is mixed at the ends, so trimming has to step by whole
  // characters. The space between a and b stays.
  EXPECT_EQ(common::trim_unicode_whitespace(" \t\n\r\xC2\x85\xC2\xA0\xE2\x80\xA8\xE3\x80\x80 a b \xE3\x80\x80"), "a b");
  EXPECT_EQ(common::trim_unicode_whitespace("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // a zero-width space is no white space
  EXPECT_EQ(common::trim_unicode_whitespace("   "), "");
  // Of the ASCII controls only tab to carriage return are white space.
  EXPECT_EQ(common::trim_unicode_whitespace("\x0b\x0c\x1c" "a\x1f\x0b\x0d"), "\x1c" "a\x1f");
  EXPECT_EQ(common::trim_unicode_whitespace_start("  a  "), "a  ");
  EXPECT_TRUE(common::contains_unicode_whitespace("jean dupont@x.fr"));
  EXPECT_TRUE(common::contains_unicode_whitespace("jean\xC2\xA0" "dupont"));  // no-break space
  EXPECT_TRUE(common::contains_unicode_whitespace("\xE3\x80\x80"));
  EXPECT_FALSE(common::contains_unicode_whitespace("jean.dupont@x.fr"));
  EXPECT_FALSE(common::contains_unicode_whitespace("\xE2\x80\x8B"));
  EXPECT_FALSE(common::contains_unicode_whitespace(""));
}

TEST(Whitespace, TheCodePointPredicateHoldsExactlyTheWhiteSpaceProperty) {
  // The 25 code points of the property; the PDF writers and the collection's
  // readers relied on this list before they asked the shared predicate.
  const std::set<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Surrogates are included, since the predicate takes a number and not encoded text.
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(common::is_white_space(c), white.contains(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Numbers past the last code point must answer false: the first one beyond it and the largest
  // that 32 bits hold.
  EXPECT_FALSE(common::is_white_space(0x110000));
  EXPECT_FALSE(common::is_white_space(0xFFFFFFFF));
}

TEST(LowerCase, MapsEveryCharacterFully) {
  EXPECT_EQ(common::to_lower_full("Jean.DUPONT"), "jean.dupont");
  EXPECT_EQ(common::to_lower_full("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");                 // ÉTÉ
  // One character becomes two, i and a combining dot above, so two bytes grow to three.
  EXPECT_EQ(common::to_lower_full("\xC4\xB0"), "i\xCC\x87");                                  // İ
  EXPECT_EQ(common::to_lower_full("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");                  // ΟΣ: final sigma
  EXPECT_EQ(common::to_lower_full("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");                  // ΣΟ
  EXPECT_EQ(common::to_lower_full("stra\xC3\x9F" "e"), "stra\xC3\x9F" "e");
}

/// ICU's full lower-casing of the whole text, against which the shortcuts are checked.
std::string icu_lower(std::string_view text) {
  std::string lowered;
  // The sink appends to lowered through the pointer, so the string has to be declared first and
  // outlive it.
  icu::StringByteSink<std::string> sink(&lowered);
  // ICU calls return at once when handed a failed status, so it must start as success.
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is ICU's root locale, which leaves out language rules such as the Turkish
  // dotless i. Passing the length keeps a NUL in the text from ending it.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink,
                            nullptr, status);
  EXPECT_TRUE(U_SUCCESS(status));
  return lowered;
}

TEST(LowerCase, EveryCharacterAloneAndBetweenLettersAsIcuMapsTheWholeText) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // from_code_points turns a surrogate into U+FFFD, so these would only test that character
    // again.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string alone = common::from_code_points(std::u32string(1, c));
    // The neighbours give the character a context, which the mapping of Σ depends on, and show
    // that the ASCII letters around it are lowered as well.
    const std::string between = "A" + alone + "B";
    ASSERT_EQ(common::to_lower_full(alone), icu_lower(alone)) << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(common::to_lower_full(between), icu_lower(between)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(LowerCase, MixedTextsAsIcuMapsThem) {
  // The text with Ⱥ has 3,002 bytes and its lower case 3,003, so an output buffer only as large as
  // the input would fall one byte short.
  const std::string texts[] = {
      "\xCE\x91\xCE\xA3 \xCE\xA3\xCE\x91 A'\xCE\xA3. \xCE\xA3",       // ΑΣ ΣΑ A'Σ. Σ: final sigma by its neighbours
      "\xC4\xB0stanbul \xC3\x89T\xC3\x89",                             // İstanbul ÉTÉ
      "caf\xC3\xA9 \xFF fin", "tronqu\xC3",                            // invalid bytes kept as ICU keeps them
      std::string(3'000, 'Q') + "\xC8\xBA",                            // Ⱥ: its lower case takes a byte more
      "I\xCC\x87 J\xCC\x88 \xE1\xBE\x88 \xF0\x90\x90\x80 \xE2\x84\xAA",  // I + dot, J + diaeresis, ᾈ, 𐐀, Kelvin sign
  };
  for (const std::string& text : texts) EXPECT_EQ(common::to_lower_full(text), icu_lower(text)) << text;

  // Long random texts of letters whose lower case is longer, shorter or the same, marks and Σ.
  const std::u32string pool = U"aZ -'.\u00C9\u00DF\u023A\u2C6F\u0130\u03A3\u0391\u0307\u0345\u13A0\u1E9E\U00010400";
  // The fixed seed makes every run try the same texts, so a failure can be repeated. The remainder
  // below keeps that true across standard libraries, whose distributions may differ.
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    std::u32string code_points;
    for (int i = 0; i < 400; ++i) code_points += pool[random() % pool.size()];
    const std::string text = common::from_code_points(code_points);
    ASSERT_EQ(common::to_lower_full(text), icu_lower(text)) << text;
  }

  // What the string already holds must stay as it is; each call adds its lowered text behind it.
  std::string reused = "d\xC3\xA9j\xC3\xA0 ";
  common::append_lower_full(reused, "\xC3\x89T\xC3\x89");
  common::append_lower_full(reused, " \xCE\x9F\xCE\xA3");
  EXPECT_EQ(reused, "d\xC3\xA9j\xC3\xA0 \xC3\xA9t\xC3\xA9 \xCE\xBF\xCF\x82");
}

TEST(UpperCase, MapsEveryCharacterFully) {
  EXPECT_EQ(common::to_upper_full("prs-3a"), "PRS-3A");
  EXPECT_EQ(common::to_upper_full("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");  // été
  EXPECT_EQ(common::to_upper_full("stra\xC3\x9F" "e"), "STRASSE");            // one character becomes two
  EXPECT_EQ(common::to_upper_full(""), "");
}

TEST(CodePoints, RoundTripAndReplaceWhatIsNotUnicode) {
  EXPECT_EQ(common::to_code_points("a\xC3\xA9\xE2\x80\x94"), (std::u32string{U'a', U'\u00E9', U'\u2014'}));
  // The invalid byte costs one U+FFFD and reading resumes at the very next byte.
  EXPECT_EQ(common::to_code_points("a\xFF" "b"), (std::u32string{U'a', U'\uFFFD', U'b'}));
  EXPECT_EQ(common::from_code_points(U"R\u00E9\U0001F600"), "R\xC3\xA9\xF0\x9F\x98\x80");
  // The values are given as numbers because a string literal cannot name a surrogate or anything
  // above U+10FFFF.
  EXPECT_EQ(common::from_code_points(std::u32string{char32_t{0xD800}, char32_t{0x110000}}),
            "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Alphanumeric, LettersAndNumbersOfEveryScript) {
  // Beside letters this takes a number of each Unicode kind: the Arabic-Indic digit one, the Roman
  // numeral eight and the superscript two.
  for (const char32_t yes : {U'a', U'Z', U'7', U'\u00E9', U'\u0661', U'\u2167', U'\u00B2', U'\u4E2D'})
    EXPECT_TRUE(common::is_alphanumeric(yes)) << static_cast<std::uint32_t>(yes);
  // The degree sign looks much like a superscript but is a symbol, so it is refused.
  for (const char32_t no : {U' ', U'-', U'+', U'_', U'\u00A0', U'\u2014', U'\u00B0', U'\0'})
    EXPECT_FALSE(common::is_alphanumeric(no)) << static_cast<std::uint32_t>(no);
}

TEST(CharacterProperties, AlphabeticAndUppercaseFollowUnicodeNotAscii) {
  // Numbers are alphanumeric but not alphabetic; uncased letters are never upper case.
  EXPECT_TRUE(common::is_alphabetic(U'\u00E9'));
  EXPECT_FALSE(common::is_alphabetic(U'7'));
  EXPECT_TRUE(common::is_uppercase(U'\u00C9'));
  EXPECT_FALSE(common::is_uppercase(U'\u00E9'));
  EXPECT_FALSE(common::is_uppercase(U'\u4E2D'));
  EXPECT_FALSE(common::is_uppercase(U'7'));
}

TEST(CodePoints, PlacesAreByteOffsetsAndInvalidBytesKeepTheirLength) {
  // Five bytes give four points: é at 0, the space at 2, C at 3 and the invalid byte at 4.
  const auto points = common::code_points_at("\xC3\xA9 C\xFF");
  ASSERT_EQ(points.size(), 4U);
  EXPECT_EQ(points[0].value, U'\u00E9');
  EXPECT_EQ(points[0].length, 2U);
  EXPECT_EQ(points[2].value, U'C');
  EXPECT_EQ(points[2].offset, 3U);
  EXPECT_EQ(points[3].value, U'\uFFFD');
  EXPECT_EQ(points[3].offset, 4U);
  // U+FFFD would take three bytes when encoded, but the length is that of the input, so offset and
  // length still mark the right bytes of the text.
  EXPECT_EQ(points[3].length, 1U);
  EXPECT_TRUE(common::code_points_at("").empty());
}

}  // namespace text_test

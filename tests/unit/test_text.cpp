/*
 * Tests the text helpers: case mapping over Latin letters, including accented and Extended-A ones;
 * trimming and substring tests, with and without case; one-pass replacement; conversion to UTF-8
 * and wide strings with surrogate handling; and parsing and formatting numbers. Most tests are
 * tables that print the input in UTF-8 when a case fails.
 */
#include <gtest/gtest.h>

#include "core/text.h"

using namespace rgl;

TEST(Text, CaseMappingCoversAccentedLatinLetters)
{
    struct Case {
        TextView in, lower, upper;
    } cases[] = {
        {u"Prescrizione.BeforeAdd", u"prescrizione.beforeadd", u"PRESCRIZIONE.BEFOREADD"},
        {u"àèéìòù", u"àèéìòù", u"ÀÈÉÌÒÙ"},
        {u"ÀÈÉÌÒÙ", u"àèéìòù", u"ÀÈÉÌÒÙ"},
        {u"Ÿÿ", u"ÿÿ", u"ŸŸ"},
        {u"ĀāČčŁłŽž", u"āāččłłžž", u"ĀĀČČŁŁŽŽ"},
        {u"×÷ß", u"×÷ß", u"×÷ß"},  // no case, or no single-letter capital
        {u"1-2 (10%)", u"1-2 (10%)", u"1-2 (10%)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lower(c.in), c.lower) << to_utf8(c.in);
        EXPECT_EQ(upper(c.in), c.upper) << to_utf8(c.in);
    }
}

TEST(Text, Helpers)
{
    EXPECT_EQ(trim(u"  a b  "), u"a b");
    // Only spaces are removed, so the tabs stay.
    EXPECT_EQ(trim(u"\ta\t"), u"\ta\t");  // blanks only, as the host's Trim
    EXPECT_EQ(trim(u"   "), u"");
    // left() takes at most the first n code units and returns a shorter input whole.
    EXPECT_EQ(left(u"Controllo da eseguire da 30g", 24), u"Controllo da eseguire da");
    EXPECT_EQ(left(u"abc", 24), u"abc");
    EXPECT_TRUE(contains(u"VISITA 89.01.F_ ONC", u"89.01.F_"));
    // contains() is case-sensitive, while contains_nocase() folds both sides.
    EXPECT_FALSE(contains(u"89.01.f_", u"89.01.F_"));
    EXPECT_TRUE(contains_nocase(u"89.01.f_", u"89.01.F_"));
    EXPECT_TRUE(contains_nocase(u"Altro (10%)** ÈCCO", u"altro (10%)**"));
    // An empty needle is found in any text, but a needle longer than the text never is.
    EXPECT_TRUE(contains_nocase(u"visita", u""));
    EXPECT_FALSE(contains_nocase(u"vis", u"visita"));
    EXPECT_TRUE(contains_nocase(u"prima èCCO", u"ÈcCo"));
    EXPECT_TRUE(equals_nocase(u"Prescrizione.BeforeAdd", u"prescrizione.beforeadd"));
    EXPECT_TRUE(equals_nocase(u"İnit", u"init"));  // as lower() maps it
    EXPECT_FALSE(equals_nocase(u"init ", u"init"));
    EXPECT_EQ(trim_view(u"  a b  "), u"a b");
    EXPECT_TRUE(starts_with(u"RAO^P12", u"RAO^"));
    EXPECT_FALSE(starts_with(u"RA", u"RAO^"));
}

TEST(Text, ReplaceIsOnePassLeftToRight)
{
    struct Case {
        TextView in, from, to, out;
    } cases[] = {
        {u"A11, B22", u", ", u",", u"A11,B22"},
        {u"A11,  B22", u", ", u",", u"A11, B22"},  // the result is not scanned again
        {u"RAO^P^12", u"^", u".", u"RAO.P.12"},
        {u"a.;b.;", u".;", u".", u"a.b."},
        {u"aaa", u"aa", u"a", u"aa"},
        {u"abc", u"", u"x", u"abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_all(c.in, c.from, c.to), c.out) << to_utf8(c.in);
}

TEST(Text, Utf8RoundTrip)
{
    const std::string s = "Priorità – città 𝄞";
    EXPECT_EQ(to_utf8(from_utf8(s)), s);
    // è takes one UTF-16 unit. The invalid byte 0xFF becomes U+FFFD.
    EXPECT_EQ(from_utf8("è").size(), 1u);
    EXPECT_EQ(from_utf8("𝄞").size(), 2u);  // a surrogate pair, as in the host's strings
    EXPECT_EQ(from_utf8("\xff"), u"\uFFFD");
    // Lone surrogates become U+FFFD; a pair at the very end stays whole.
    const char16_t lone_high[] = {u'a', 0xD834, u'b', 0};
    const char16_t lone_low[] = {0xDD1E, u'a', 0};
    const char16_t pair_at_end[] = {u'x', 0xD834, 0xDD1E, 0};
    const char16_t high_at_end[] = {u'x', 0xD834, 0};
    EXPECT_EQ(to_utf8(lone_high), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(to_utf8(lone_low), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(to_utf8(pair_at_end), "x𝄞");
    EXPECT_EQ(to_utf8(high_at_end), "x\xEF\xBF\xBD");
    // These are the edges of the UTF-8 lengths: U+007F takes one byte, U+0080 and U+07FF take two,
    // and U+0800 and U+FFFF take three.
    EXPECT_EQ(to_utf8(u"\u007f\u0080\u07ff\u0800\uffff"), "\x7f\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF");
}

// The wide string the operating system takes: the same characters, a pair
// of surrogates one wchar_t where wchar_t has 32 bits.
TEST(Text, WideRoundTrip)
{
    struct Case {
        TextView text;
        std::wstring wide;
    } cases[] = {
        {u"", L""},
        {u"Priorità – città", L"Priorità – città"},
        {u"𝄞x", L"𝄞x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_wide(c.text), c.wide) << to_utf8(c.text);
        EXPECT_EQ(from_wide(c.wide), c.text) << to_utf8(c.text);
        // to_wide also takes UTF-8 directly, with the same result as going through UTF-16.
        EXPECT_EQ(to_wide(to_utf8(c.text)), c.wide) << to_utf8(c.text);
    }
    const char16_t lone_high[] = {u'a', 0xD834, 0};  // kept as it is, for the system to judge
    EXPECT_EQ(from_wide(to_wide(TextView(lone_high))), TextView(lone_high));
}

TEST(Text, Numbers)
{
    struct Case {
        TextView in;
        bool ok;
        double value;
    } cases[] = {
        {u"2", true, 2}, {u" 2 ", true, 2}, {u"-1.5", true, -1.5}, {u"1e3", true, 1000},
        {u".5", true, 0.5}, {u"", false, 0}, {u"abc", false, 0}, {u"3x", false, 0},
        {u"1,5", false, 0}, {u"1 0", false, 0}, {u"1e", false, 0},
    };
    for (const auto& c : cases) {
        // v starts at -99 and is only checked when parsing succeeds.
        double v = -99;
        EXPECT_EQ(parse_number(c.in, v), c.ok) << to_utf8(c.in);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << to_utf8(c.in);
        }
    }
    // Whole numbers print without a decimal point, up to the ten digits of -4000000000. 1e15
    // switches to the exponent form "1E+15".
    EXPECT_EQ(number_text(2), u"2");
    EXPECT_EQ(number_text(1.5), u"1.5");
    EXPECT_EQ(number_text(0.1), u"0.1");
    EXPECT_EQ(number_text(-83), u"-83");
    EXPECT_EQ(number_text(200), u"200");
    EXPECT_EQ(number_text(-4000000000.0), u"-4000000000");
    EXPECT_EQ(number_text(123.456), u"123.456");
    EXPECT_EQ(number_text(1e15), u"1E+15");
}

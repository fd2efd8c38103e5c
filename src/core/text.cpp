/*
 * Converts between UTF-8, the host's UTF-16 text and wide strings, and provides the text helpers
 * the rule uses: Latin case mapping, blank trimming, exact and case-blind search, replacement,
 * strict number parsing, shortest number printing, JSON quoting and message excerpts. UTF-8
 * decoding and encoding turn malformed input into U+FFFD instead of failing. All case-blind
 * comparison goes through lower_char, so it folds only the ranges that function maps.
 */
#include "core/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rgl {

// An invalid lead byte or a missing continuation byte gives one U+FFFD for that single byte, and
// decoding resumes at the next byte, so a bad byte never swallows the characters after it.
Text from_utf8(std::string_view s)
{
    Text out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // A run of ASCII, the bulk of every catalogue, goes in at once.
        std::size_t ascii = i;
        while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            out.append(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(ascii));
            i = ascii;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        auto cont = [&](std::size_t k) {
            return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        };
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && cont(1)) {
            // Example: "é" is C3 A9, giving (0x03 << 6) | 0x29 = 0xE9; an overlong form below 0x80
            // still consumes both bytes but yields one U+FFFD.
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
            // Overlong forms below 0x800 and the surrogate range are refused; the three bytes
            // become one U+FFFD.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3Fu);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        i += len;
        // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D =
        // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

namespace {

bool high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::string to_utf8(TextView t)
{
    // Sized first, then written in place in one pass: a catalogue of
    // megabytes is converted without a growing string or a call per
    // character.
    const std::size_t n = t.size();
    std::size_t size = 0;
    // The counting here must match the writing below case for case, since the string is sized once
    // and then filled through a raw pointer.
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = t[i];
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (high_surrogate(c) && i + 1 < n && low_surrogate(t[i + 1])) {
            size += 4;
            ++i;
        } else {
            size += 3; // a lone surrogate becomes U+FFFD, three bytes too
        }
    }
    std::string out(size, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = t[i];
        if (cp < 0x80) {
            *p++ = static_cast<unsigned char>(cp);
            continue;
        }
        if (cp < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
            *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            continue;
        }
        if (high_surrogate(t[i]) && i + 1 < n && low_surrogate(t[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
            // bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00u);
            ++i;
            *p++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *p++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            continue;
        }
        // A surrogate without its partner is written as U+FFFD, the three bytes counted for it.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        *p++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
        *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::wstring to_wide(TextView text)
{
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        return std::wstring(text.begin(), text.end());
    } else {
        std::wstring out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            // Only a high surrogate followed by a low one is combined; a lone surrogate passes on
            // as its own value.
            if (high_surrogate(text[i]) && i + 1 < text.size() && low_surrogate(text[i + 1]))
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            out.push_back(static_cast<wchar_t>(c));
        }
        return out;
    }
}

std::wstring to_wide(std::string_view utf8) { return to_wide(from_utf8(utf8)); }

Text from_wide(std::wstring_view wide)
{
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        return Text(wide.begin(), wide.end());
    } else {
        Text out;
        out.reserve(wide.size());
        for (const wchar_t w : wide) {
            const auto c = static_cast<char32_t>(w);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(c));
            }
        }
        return out;
    }
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Latin Extended-A pairs capital and small letters on neighbouring code
// points; which of the two is the capital changes between runs.
static bool ext_a_capital_is_even(char16_t c)
{
    // 0x130 and 0x131 lie in this run but are not a case pair; lower_char and upper_char deal with
    // them before applying the pair rule.
    return (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
}
static bool ext_a_capital_is_odd(char16_t c)
{
    return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

char16_t lower_char(char16_t c)
{
    // Most letters are ASCII: they are told without the accented ones' rules.
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    // Latin-1 capitals sit 32 below their small letters (À 0xC0 becomes à 0xE0); 0xD7 is the
    // multiplication sign.
    if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) return static_cast<char16_t>(c + 32);
    if (c == 0x178) return 0xFF;
    // Must come before the pair rule: 0x130 is even and inside the first run, so that rule would
    // map it to the dotless 0x131.
    if (c == 0x130) return u'i';
    // Example: Ā 0x100 is an even capital, giving ā 0x101; in the odd runs Ĺ 0x139 gives ĺ 0x13A.
    if (ext_a_capital_is_even(c) && c % 2 == 0) return static_cast<char16_t>(c + 1);
    if (ext_a_capital_is_odd(c) && c % 2 == 1) return static_cast<char16_t>(c + 1);
    return c;
}

char16_t upper_char(char16_t c)
{
    if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    // ß 0xDF lies outside this range and is left as it is; ÿ 0xFF maps to Ÿ 0x178 below.
    if ((c >= 0xE0 && c <= 0xFE) && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    // Caught before the pair rule, which would otherwise read 0x131 as an odd small letter and map
    // it to 0x130.
    if (c == 0x131) return u'I';
    if (ext_a_capital_is_even(c) && c % 2 == 1 && c != 0x131) return static_cast<char16_t>(c - 1);
    if (ext_a_capital_is_odd(c) && c % 2 == 0) return static_cast<char16_t>(c - 1);
    return c;
}

Text lower(TextView t)
{
    Text out(t);
    for (auto& c : out) c = lower_char(c);
    return out;
}

Text upper(TextView t)
{
    Text out(t);
    for (auto& c : out) c = upper_char(c);
    return out;
}

// Returns a view into t, valid only while t's storage is; an all-blank text gives an empty view,
// and tabs are kept.
TextView trim_view(TextView t)
{
    std::size_t b = 0, e = t.size();
    while (b < e && t[b] == u' ') ++b;
    while (e > b && t[e - 1] == u' ') --e;
    return t.substr(b, e - b);
}

Text trim(TextView t) { return Text(trim_view(t)); }

bool contains(TextView h, TextView n) { return h.find(n) != TextView::npos; }

namespace {
// Lowers only units that differ, so equal runs cost one comparison each.
bool same_nocase(const char16_t* a, const char16_t* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i] && lower_char(a[i]) != lower_char(b[i])) return false;
    return true;
}
} // namespace

bool contains_nocase(TextView h, TextView n)
{
    // A sliding scan over each start; an empty needle matches at 0, even in an empty text.
    if (n.size() > h.size()) return false;
    for (std::size_t i = 0; i + n.size() <= h.size(); ++i)
        if (same_nocase(h.data() + i, n.data(), n.size())) return true;
    return false;
}

bool equals_nocase(TextView a, TextView b)
{
    // Texts the same to the letter, the usual case, are told at once.
    return a.size() == b.size() &&
           (std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0 || same_nocase(a.data(), b.data(), a.size()));
}

// substr clamps, so a prefix longer than the text yields a shorter piece and answers false.
bool starts_with(TextView t, TextView p) { return t.substr(0, p.size()) == p; }

Text left(TextView t, std::size_t n) { return Text(t.substr(0, n)); }

Text replace_all(TextView t, TextView from, TextView to)
{
    // An empty `from` would be found at every position without advancing, so the text comes back
    // unchanged.
    if (from.empty()) return Text(t);
    Text out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = t.find(from, pos);
        if (hit == TextView::npos) break;
        out.append(t.substr(pos, hit - pos));
        out.append(to);
        // Scanning resumes after the match: replacing "aa" by "a" in "aaaa" gives "aa".
        pos = hit + from.size();
    }
    out.append(t.substr(pos));
    return out;
}

bool parse_number(TextView t, double& value)
{
    // Only U+0020 is trimmed; a tab or any non-ASCII character makes the text refused.
    Text s = trim(t);
    if (s.empty()) return false;
    std::string a;
    for (char16_t c : s) {
        if (c > 0x7F) return false;
        a.push_back(static_cast<char>(c));
    }
    std::size_t i = 0;
    // The grammar is checked by hand so strtod sees only the forms text.h describes; "inf", "nan"
    // and hexadecimal never reach it.
    if (a[i] == '+' || a[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < a.size() && a[i] >= '0' && a[i] <= '9') ++i, ++digits;
    if (i < a.size() && a[i] == '.') {
        ++i;
        while (i < a.size() && a[i] >= '0' && a[i] <= '9') ++i, ++digits;
    }
    // Digits on either side of the point count, so ".5" and "5." pass but "." and "+" do not.
    if (digits == 0) return false;
    if (i < a.size() && (a[i] == 'e' || a[i] == 'E')) {
        ++i;
        if (i < a.size() && (a[i] == '+' || a[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < a.size() && a[i] >= '0' && a[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    if (i != a.size()) return false;
    value = std::strtod(a.c_str(), nullptr);
    // An overflowing form such as "1e999" parses to infinity and is refused, though value has been
    // written by then.
    return std::isfinite(value);
}

Text number_text(double v)
{
    // Whole digits are written out, up to 15 of them, as the host writes
    // numbers ("200", not "2E+02"); then as few significant digits as read
    // back as the same number.
    int first = 1;
    // For 200: 200 >= 10 and 200 >= 100 give first = 3, so "%.3G" writes "200" where "%.1G" would
    // give "2E+02".
    for (double power = 10; first < 15 && std::fabs(v) >= power; power *= 10) ++first;
    char buf[40];
    // For 1.5, "%.1G" gives "2", which does not read back, then "%.2G" gives "1.5"; 17 digits
    // always round-trip a double.
    for (int precision = first; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*G", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    Text out;
    for (const char* p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

// Works on bytes: multi-byte UTF-8 sequences pass through, all their bytes being 0x80 or above.
std::string json_quote(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string json_quote(TextView text) { return json_quote(to_utf8(text)); }

std::string excerpt(std::string_view utf8)
{
    constexpr std::size_t kMax = 60;
    if (utf8.size() <= kMax) return std::string(utf8);
    std::size_t n = kMax;
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n; // not inside a character
    return std::string(utf8.substr(0, n)) + "... (" + std::to_string(utf8.size()) + " bytes)";
}

} // namespace rgl

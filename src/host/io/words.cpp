/*
 * Helpers for the tool's messages: ASCII-only case folding and comparison, singular or plural
 * counts, control characters turned into visible escapes, quoting, and a report of where two texts
 * first part. control_at is the one test for a control character, shared by has_control and
 * visible. quote lets JSON escape the text first and then runs visible over the result to catch
 * what JSON leaves. text_difference builds its message on quote.
 */
#include "host/io/words.h"

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace rgl::host {

namespace {
// Only 'A' to 'Z' are folded, so bytes of multibyte UTF-8 letters pass through unchanged.
char lower_ascii_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = lower_ascii_char(c);
    return out;
}

bool same_ascii_nocase(std::string_view a, std::string_view b)
{
    // Texts of different byte lengths can never match, so the loop is skipped.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
    return true;
}

std::string count(std::size_t n, std::string_view one, std::string_view many)
{
    // Only n == 1 takes the singular: count(0, "file", "files") gives "0 files".
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

namespace {

// The length of the control character at `i` (1 for C0 and DEL, 2 for a
// C1 in UTF-8); 0 when there is none.
std::size_t control_at(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return 1;
    // In UTF-8 a C1 character U+0080 to U+009F is the byte 0xC2 followed by 0x80 to 0x9F; a lone
    // 0xC2 at the end is not counted.
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9f)
        return 2;
    return 0;
}

} // namespace

bool has_control(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (control_at(utf8, i)) return true;
    return false;
}

std::string visible(std::string_view utf8)
{
    // Most texts hold no control character and are returned as they are.
    if (!has_control(utf8)) return std::string(utf8);
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const std::size_t n = control_at(utf8, i);
        if (!n) {
            out += utf8[i];
            continue;
        }
        const unsigned code = n == 1 ? static_cast<unsigned char>(utf8[i]) : static_cast<unsigned char>(utf8[i + 1]);
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[code >> 4];
        out += kHex[code & 15];
        // Skips the second byte of a C1 so it is not copied as well.
        i += n - 1;
    }
    return out;
}

// JSON's escapes leave DEL and C1 as they are: visible() takes those.
std::string quote(std::string_view utf8)
{
    // The dump has no indentation and keeps non-ASCII as it is; invalid UTF-8 becomes U+FFFD
    // instead of throwing.
    return visible(nlohmann::json(std::string(utf8)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string text_difference(std::string_view expected, std::string_view actual)
{
    // Compared as Text units after decoding, so the character number counts those units, not UTF-8
    // bytes.
    const Text e = from_utf8(expected), a = from_utf8(actual);
    std::size_t i = 0;
    while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
    std::string where;
    // The expected text ran out first: "ab" against "abc" stops at i = 2 and reports character 3.
    if (i == e.size())
        where = "the actual text goes on after the expected one ends, at character " + std::to_string(i + 1);
    else if (i == a.size())
        where = "the actual text ends at character " + std::to_string(i + 1) + ", before the expected one";
    else
        where = "first difference at character " + std::to_string(i + 1);
    return "expected " + quote(expected) + ", found " + quote(actual) + " (" + where + ")";
}

} // namespace rgl::host

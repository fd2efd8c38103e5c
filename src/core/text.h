// UTF-16 text, as the host's strings are: lengths, "first N characters" and
// case mapping behave as they do in the host. UTF-8 only at the edges.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rgl {

using Text = std::u16string;
using TextView = std::u16string_view;

Text from_utf8(std::string_view utf8);
std::string to_utf8(TextView text);
// Appends one code point, encoded in UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The text as a wide string, for the operating system's calls, and back:
// the same UTF-16 where wchar_t has 16 bits (Windows), one code point a
// wchar_t where it has 32. The one place these conversions are written.
std::wstring to_wide(TextView text);
std::wstring to_wide(std::string_view utf8);
Text from_wide(std::wstring_view wide);

// Case mapping of ASCII and of the accented Latin letters (Latin-1 and
// Latin Extended-A): "à" <-> "À". Other characters are left as they are.
char16_t lower_char(char16_t c);
char16_t upper_char(char16_t c);
Text lower(TextView text);
Text upper(TextView text);

// Removes leading and trailing blanks (U+0020 only, as the host's Trim).
Text trim(TextView text);
TextView trim_view(TextView text);

bool contains(TextView haystack, TextView needle);
// Compared as lower(haystack) and lower(needle) would be, without making them.
bool contains_nocase(TextView haystack, TextView needle);
bool equals_nocase(TextView a, TextView b);
bool starts_with(TextView text, TextView prefix);

// The first n characters (the whole text when it is shorter).
Text left(TextView text, std::size_t n);

// Replaces every occurrence of `from` in one left-to-right pass; the
// replacement is not scanned again.
Text replace_all(TextView text, TextView from, TextView to);

// What a message quotes of a UTF-8 value (a name, a text): all of it up to
// 60 bytes, otherwise its first 60 (no character cut) and its size, "...
// (N bytes)", so that a huge value gives a short message.
std::string excerpt(std::string_view utf8);

// A text as a JSON string, quotes included, for the JSON the rule writes by
// hand (its trace, the doctor's actions on a form): quote, backslash and
// control characters escaped, everything else as it is in UTF-8.
std::string json_quote(std::string_view utf8);
std::string json_quote(TextView text);

// A number written in full: optional blanks, sign, digits with an optional
// "." fraction and exponent. False when the text is anything else.
bool parse_number(TextView text, double& value);

// Shortest decimal text of a number ("2", "1.5", "-0.25").
Text number_text(double value);

} // namespace rgl

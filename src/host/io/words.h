// Words for people: names in lower case, counts, quoted texts and texts fit
// for a terminal, and how two texts differ. Every part of the tool writes
// its messages with them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rgl::host {

// A name in lower case (ASCII letters only): member and event names,
// answers typed at the terminal.
std::string lower_ascii(std::string_view text);
// Whether two names are the same once lower_ascii folds them, compared in
// place (a member is looked up this way at every host access).
bool same_ascii_nocase(std::string_view a, std::string_view b);

// "1 setting", "2 settings".
std::string count(std::size_t n, std::string_view one, std::string_view many);

// A text quoted with its escapes visible ("a\r\nb"), control characters
// of every kind among them.
std::string quote(std::string_view utf8);

// Whether a text holds a control character: C0 (tab and line breaks too),
// DEL, or C1 (U+0080 to U+009F), any of which a terminal may act on.
bool has_control(std::string_view utf8);

// A text from a file or an archive, fit to be written to a terminal: its
// control characters as \u escapes ("\u001b[2J"), the rest as it is.
std::string visible(std::string_view utf8);

// "expected \"...\", found \"...\" (first difference at character N)".
std::string text_difference(std::string_view expected, std::string_view actual);

} // namespace rgl::host

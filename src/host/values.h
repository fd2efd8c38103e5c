// Values between the scenario's JSON and the rule's Variant, and the ways
// the host writes them: compact JSON for the trace, plain words for people.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/variant.h"

namespace rgl::host {

using json = nlohmann::json;

// Finds the line object named by {"$line": ID}.
using LineLookup = std::function<Variant(const std::string& id)>;

// A scenario value: string -> text, integer -> 32-bit integer, other number
// -> double, true/false -> Boolean, null -> Null, {"$empty": true} -> Empty,
// {"$nothing": true} -> Nothing, {"$line": ID} -> that line. The value must
// have been validated (see scenario.h).
Variant to_variant(const json& value, const LineLookup& lines);

// The trace's form of a value: text as a JSON string, numbers, true/false,
// null, {"$empty":true}, {"$nothing":true}, {"$line":"ID"}, other objects
// {"$object":"PATH"}, arrays element by element.
json to_json(const Variant& value);
std::string compact(const Variant& value);
std::string compact(const json& value);

// For people: texts quoted with escapes, True/False, Empty, Null, Nothing,
// "line ID", "object PATH".
std::string plain(const Variant& value);

// A name in lower case (ASCII letters only): member and event names,
// answers typed at the terminal.
std::string lower_ascii(std::string_view text);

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

// Whether `actual` is what the scenario states: same type and value, lines
// by identity, arrays element by element; a plain JSON object states the
// members of a host object (a line's Catalogo). Empty when it matches,
// otherwise what differs.
std::string mismatch(const Variant& actual, const json& expected, const LineLookup& lines);

} // namespace rgl::host

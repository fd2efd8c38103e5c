// Values between the scenario's JSON and the rule's Variant, and the ways
// the host writes them: compact JSON for the trace, plain words for people.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/variant.h"
#include "host/io/words.h"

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

// Whether `actual` is what the scenario states: same type and value, lines
// by identity, arrays element by element; a plain JSON object states the
// members of a host object (a line's Catalogo). Empty when it matches,
// otherwise what differs.
std::string mismatch(const Variant& actual, const json& expected, const LineLookup& lines);

} // namespace rgl::host

/*
 * Converts between the scenario files' JSON values and the rule's Variants, and compares them. In
 * JSON, an object with a $empty, $nothing or $line key stands for Empty, Nothing or a prescription
 * line; to_json writes the same forms back, with $object for other host objects. compact gives
 * one-line JSON for messages, plain gives the rule's own spelling such as True or a quoted text,
 * and mismatch returns an empty string when a value meets what a file expects, or else a message
 * saying where and how it differs.
 */
#include "host/scenarios/values.h"

#include <algorithm>

#include "host/scenarios/host_objects.h"

namespace rgl::host {

// Whole numbers become a 32-bit Long, and a $line object is resolved through the lookup. The
// special keys are tried in the order below, so only the first found counts; an object with none
// of them, like any other kind not handled, becomes Empty.
Variant to_variant(const json& v, const LineLookup& lines)
{
    switch (v.type()) {
    case json::value_t::string: return Variant(from_utf8(v.get<std::string>()));
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return Variant(static_cast<int32_t>(v.get<int64_t>()));
    case json::value_t::number_float: return Variant(v.get<double>());
    case json::value_t::boolean: return Variant(v.get<bool>());
    case json::value_t::null: return Variant::null();
    case json::value_t::object:
        if (v.contains("$empty")) return Variant();
        if (v.contains("$nothing")) return Variant::nothing();
        if (v.contains("$line")) return lines(v["$line"].get<std::string>());
        break;
    case json::value_t::array: {
        std::vector<Variant> items;
        for (const auto& item : v) items.push_back(to_variant(item, lines));
        return Variant(Array::vector(std::move(items)));
    }
    default: break;
    }
    return Variant();
}

json to_json(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::vtEmpty: return json{{"$empty", true}};
    case Variant::Type::vtNull: return nullptr;
    case Variant::Type::vtBoolean: return v.to_bool();
    case Variant::Type::vtLong: return v.to_int();
    case Variant::Type::vtDouble: return v.to_double();
    case Variant::Type::vtString: return to_utf8(*v.text_if());
    case Variant::Type::vtObject: {
        if (v.is_nothing()) return json{{"$nothing", true}};
        // Objects that are not host objects cannot be named, so they come out as $object ?; a host
        // object that is a line is written as its $line, the others by their path.
        auto* o = dynamic_cast<const ScriptObject*>(v.to_object().get());
        if (!o) return json{{"$object", "?"}};
        if (auto id = o->line_id()) return json{{"$line", *id}};
        return json{{"$object", o->path()}};
    }
    case Variant::Type::vtArray: {
        json out = json::array();
        for (const auto& item : v.to_array().items) out.push_back(to_json(item));
        return out;
    }
    }
    return nullptr;
}

// Indent -1 keeps the dump on one line, ensure_ascii false writes non-ASCII text as it is, and
// invalid UTF-8 is replaced instead of throwing.
std::string compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string compact(const Variant& v) { return compact(to_json(v)); }


// Writes a value as the rule's language spells it, for example [1, "a", Null]; numbers fall
// through to compact.
std::string plain(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::vtEmpty: return "Empty";
    case Variant::Type::vtNull: return "Null";
    case Variant::Type::vtBoolean: return v.to_bool() ? "True" : "False";
    case Variant::Type::vtString: return quote(to_utf8(*v.text_if()));
    case Variant::Type::vtObject: {
        if (v.is_nothing()) return "Nothing";
        auto* o = dynamic_cast<const ScriptObject*>(v.to_object().get());
        if (!o) return "an object";
        if (auto id = o->line_id()) return "line " + *id;
        return "object " + o->path();
    }
    case Variant::Type::vtArray: {
        std::string out = "[";
        const auto& items = v.to_array().items;
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + plain(items[i]);
        return out + "]";
    }
    default: return compact(v);
    }
}


namespace {

bool is_special(const json& v)
{
    return v.is_object() && (v.contains("$empty") || v.contains("$nothing") || v.contains("$line"));
}

} // namespace

namespace {

// A table (an array of rows, each an array) on both sides.
bool is_table(const Variant& actual, const json& expected)
{
    // An empty expected array is not a table, so it is checked by its element count instead.
    if (!expected.is_array() || expected.empty() || !actual.is_array()) return false;
    for (const auto& row : expected)
        if (!row.is_array()) return false;
    for (const auto& row : actual.to_array().items)
        if (!row.is_array()) return false;
    return true;
}

// Only the rows that differ, counted from 1, each expected above found.
std::string table_difference(const Variant& actual, const json& expected, const LineLookup& lines)
{
    const auto& rows = actual.to_array().items;
    // Rows are walked up to the longer side, and a row present on one side only is shown as (no
    // such row). For 3 expected rows, 2 found and row 2 differing, the message starts 2 of 3 rows
    // differ (expected 3 rows, found 2):.
    const std::size_t n = std::max(rows.size(), expected.size());
    std::string out;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool have = i < rows.size(), want = i < expected.size();
        if (have && want && mismatch(rows[i], expected[i], lines).empty()) continue;
        ++differing;
        const std::string label = "row " + std::to_string(i + 1);
        out += "\n    " + label + " expected: " + (want ? compact(expected[i]) : std::string("(no such row)"));
        out += "\n    " + std::string(label.size(), ' ') + " found:    " + (have ? compact(rows[i]) : std::string("(no such row)"));
    }
    if (!differing) return {};
    return std::to_string(differing) + " of " + std::to_string(n) + (n == 1 ? " row differs" : " rows differ") +
           (expected.size() != rows.size()
                ? " (expected " + std::to_string(expected.size()) + " rows, found " + std::to_string(rows.size()) + ")"
                : std::string()) +
           ":" + out;
}

} // namespace

std::string mismatch(const Variant& actual, const json& expected, const LineLookup& lines)
{
    // Checks go from the most specific: a table lists every differing row counted from 1, a plain
    // array stops at its first differing element counted from 0, an object compares only the
    // members the file names, and any other expectation is compared as one value.
    if (is_table(actual, expected)) return table_difference(actual, expected, lines);
    if (expected.is_array()) {
        if (!actual.is_array()) return "expected " + compact(expected) + ", found " + compact(actual);
        const auto& items = actual.to_array().items;
        if (items.size() != expected.size())
            return "expected " + std::to_string(expected.size()) + " elements " + compact(expected) + ", found " +
                   std::to_string(items.size()) + " " + compact(actual);
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string m = mismatch(items[i], expected[i], lines);
            if (!m.empty()) return "element " + std::to_string(i) + ": " + m;
        }
        return {};
    }
    if (expected.is_object() && !is_special(expected)) {
        // The members of a host object, such as a line's Catalogo.
        auto* o = actual.is_object() && !actual.is_nothing()
                      ? dynamic_cast<const ScriptObject*>(actual.to_object().get())
                      : nullptr;
        if (!o) return "expected an object with " + compact(expected) + ", found " + compact(actual);
        // A member the file names but the object lacks fails at once; members the file leaves out
        // are not compared.
        for (const auto& [member, value] : expected.items()) {
            const Variant* v = o->peek(member);
            if (!v) return o->path() + " has no member " + member;
            std::string m = mismatch(*v, value, lines);
            if (!m.empty()) return member + ": " + m;
        }
        return {};
    }
    const Variant want = to_variant(expected, lines);
    if (actual.same_as(want)) return {};
    // Two texts are reported through text_difference, with the expected text first.
    if (actual.text_if() && want.text_if())
        return text_difference(to_utf8(*want.text_if()), to_utf8(*actual.text_if()));
    return "expected " + compact(want) + ", found " + compact(actual);
}

} // namespace rgl::host

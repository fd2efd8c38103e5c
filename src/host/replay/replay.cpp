/*
 * Turns trace lines, each one host event as a JSON object, into scenario JSON that replays them.
 * parse_trace_line bounds a line's length and nesting. Replay::build checks the event's members
 * and then walks its host calls in order: values read become the host's and lines' data as they
 * were before the event, writes and database statements become expectations, and failed calls
 * become faults. Task dialogs that were shown, and the answers the rule read from them, become
 * dialog entries merged by call index with the trace's own dialogs. replay_scenario makes a
 * one-step scenario and checks that it parses. TraceFile reads the file and prepares the output;
 * command_replay takes one event from it, and command_replay_session takes all of them.
 */
#include "host/replay/replay.h"

#include "host/replay/replay_event.h"
#include "host/replay/replay_session.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "host/io/files.h"
#include "host/scenarios/scenario.h"
#include "rgl_version_text.h"

namespace rgl::host {

namespace {

// The longest piece of a trace that a message quotes.
constexpr std::size_t kQuoted = 60;

// Every refusal is a TraceError, which callers prefix with where it happened: "host call 3: ...",
// "dialog 1: ..." or the file and line.
[[noreturn]] void refuse(const std::string& why) { throw TraceError(why); }

} // namespace

std::string shown_text(std::string_view text)
{
    // Longer texts are cut at kQuoted bytes and marked with "...".
    if (text.size() <= kQuoted) return quote(text);
    return quote(text.substr(0, kQuoted)) + "...";
}

const json& trace_member(const json& object, const char* key, json::value_t type, const char* what)
{
    auto found = object.find(key);
    if (found == object.end()) refuse(std::string("the trace has no \"") + key + "\"");
    // Asking for an integer also accepts an unsigned one, because nlohmann::json stores
    // non-negative integers as number_unsigned.
    const bool fits = found->type() == type || (type == json::value_t::number_integer &&
                                                found->type() == json::value_t::number_unsigned);
    if (!fits) refuse(std::string("the trace's \"") + key + "\" is not " + what);
    return *found;
}

std::string line_of(const json& v)
{
    // A line reference is an object with exactly one member, "$line", holding a text; anything
    // else gives an empty ID.
    if (v.is_object() && v.size() == 1 && v.contains("$line") && v["$line"].is_string())
        return v["$line"].get<std::string>();
    return {};
}

namespace {

const std::string& text_member(const json& object, const char* key)
{
    return trace_member(object, key, json::value_t::string, "a text").get_ref<const std::string&>();
}

// Object references are host objects, not plain values, and are never recorded as data that was
// read.
bool is_object_value(const json& v) { return v.is_object() && (v.contains("$object") || v.contains("$line")); }

// Every line a value names, arrays and {"lbound"/"items"}, {"rows"} included.
void lines_in(const json& v, std::set<std::string>& out, int depth = 0)
{
    // Parts nested deeper than kMaxTraceDepth are not searched.
    if (depth > kMaxTraceDepth) return;
    if (const std::string id = line_of(v); !id.empty()) out.insert(id);
    if (v.is_array())
        for (const json& x : v) lines_in(x, out, depth + 1);
    // A "$line" object is not searched further; the member values of any other object are.
    if (v.is_object() && !v.contains("$line"))
        for (const auto& [k, x] : v.items()) lines_in(x, out, depth + 1);
}

class Replay {
public:
    explicit Replay(std::vector<std::string>& warnings) : warnings_(warnings) {}

    // Each Replay builds a single event, since build moves its members out into the result.
    ReplayedEvent build(const json& trace)
    {
        if (!trace.is_object()) refuse("a trace line is a JSON object");
        const json& schema = trace_member(trace, "schema", json::value_t::number_integer, "a number");
        // Only schema 1 is read; a version mismatch in "rule" is only a warning.
        if (schema.get<long long>() != 1)
            refuse("schema " + schema.dump() + " is not one this tool reads (it reads schema 1)");
        const std::string& rule = text_member(trace, "rule");
        if (rule != RGL_VERSION_TEXT)
            warnings_.push_back("the trace comes from rule " + shown_text(rule) + ", this tool plays rule " RGL_VERSION_TEXT
                                ": the replay may differ from what the practice saw");
        const std::string& event = text_member(trace, "event");
        const json& option = trace_member(trace, "option", json::value_t::number_integer, "a number");
        // The value must fit in 32 bits: 2147483648 is refused.
        if (!option.is_number_integer() || option.get<long long>() < INT32_MIN || option.get<long long>() > INT32_MAX)
            refuse("the trace's \"option\" is not a 32-bit number");
        // param and param_after may hold any JSON, null included, but must be present. refuse_json
        // throws, and its return type lets it stand in the conditional.
        const json& param = trace.contains("param") ? trace["param"] : refuse_json("param");
        const json& after = trace.contains("param_after") ? trace["param_after"] : refuse_json("param_after");
        const json& calls = trace_member(trace, "calls", json::value_t::array, "a list");
        const json& dialogs = trace_member(trace, "dialogs", json::value_t::array, "a list");
        const std::string& outcome = text_member(trace, "outcome");
        // Any outcome other than "returned" is kept as a warning, not refused.
        if (outcome != "returned")
            warnings_.push_back("the event ended with " + shown_text(outcome) + " in the practice: its trace may be partial");

        std::set<std::string> named;
        // Every line that param names is given an entry, even when no call reads it, so that the
        // scenario defines it.
        lines_in(param, named);
        for (const std::string& id : named) line(id);

        // Calls are taken in their order, because whether a read is recorded depends on the writes
        // before it. An error is told with the call's number from 1.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            try {
                one_call(calls[i], i);
            } catch (const TraceError& e) {
                refuse("host call " + std::to_string(i + 1) + ": " + e.what());
            }
        }
        for (std::size_t i = 0; i < dialogs.size(); ++i) {
            try {
                one_dialog(dialogs[i]);
            } catch (const TraceError& e) {
                refuse("dialog " + std::to_string(i + 1) + ": " + e.what());
            }
        }
        // The key is (call index, 0 for a trace dialog or 1 for a task dialog), compared as a
        // pair. At the same index a trace dialog comes first, and entries with equal keys keep
        // their order.
        std::stable_sort(dialogs_.begin(), dialogs_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        json step = {{"event", event}, {"option", option}, {"param", param}};
        json entries = json::array();
        for (auto& [at, entry] : dialogs_) entries.push_back(std::move(entry));
        if (!entries.empty()) step["dialogs"] = std::move(entries);
        json expect = {{"calls", texts_}};
        // A null param_after gives no expectation on param.
        if (!after.is_null()) expect["param"] = after;
        if (!expect_lines_.empty()) expect["lines"] = expect_lines_;
        if (!expect_host_.empty()) expect["host"] = expect_host_;
        if (!statements_.empty()) expect["statements"] = statements_;
        step["expect"] = std::move(expect);

        // The RAO objects found and the notes appended are passed on as well, for the callers that
        // assemble a whole scenario.
        return {std::move(host_), std::move(lines_), std::move(step), std::move(raos_), std::move(appended_),
                std::move(items_set_)};
    }

private:
    [[noreturn]] static const json& refuse_json(const char* key)
    {
        refuse(std::string("the trace has no \"") + key + "\"");
    }

    json& line(const std::string& id)
    {
        // A line ID must have 1 to 64 characters.
        if (id.empty() || id.size() > 64) refuse("a line is named " + shown_text(id) + ", not a short ID");
        // An existing line's data is kept; a new line starts as an empty object.
        if (!lines_.contains(id)) lines_[id] = json::object();
        return lines_[id];
    }
    json& archivio()
    {
        // Archivio becomes an object on first use, replacing anything that is not one.
        json& a = host_["Archivio"];
        if (!a.is_object()) a = json::object();
        return a;
    }

    // The scenario's object for a trace path; nullptr for one it cannot name.
    json* object_at(const std::string& path, bool faults)
    {
        // With `faults`, further paths name entries under host_["faults"], the places where a
        // failure can be set; every "rao:" path shares the single getRAO fault entry.
        if (path == "clsRegole") return &host_;
        if (path == "clsRegole.Utente") return &host_["Utente"];
        if (path == "clsRegole.Utente.Items") return &host_["Utente"]["Items"];
        if (path == "clsRegole.Paziente") return &host_["Paziente"];
        if (path == "clsRegole.Prescrizione") return &host_["Prescrizione"];
        if (path == "clsRegole.Framework") return &host_["Framework"];
        if (path == "clsRegole.DB") return &host_["DB"];
        if (path == "clsRegole.Archivio") return &archivio();
        if (path == "clsRegole.Archivio.Priorita") return &archivio()["Priorita"];
        if (faults) {
            if (path == "clsRegole.Prescrizione.Lista") return &host_["faults"]["Prescrizione.Lista"];
            if (path == "clsRegole.Archivio.RAO") return &host_["faults"]["Archivio.RAO"];
            if (path.starts_with("rao:")) return &host_["faults"]["Archivio.RAO.getRAO"];
            if (path == "clsRegole.Framework.TaskDialog") return &host_["faults"]["Framework.TaskDialog"];
            if (path == "clsRegole.Framework.TaskDialog.TaskDialog1")
                return &host_["faults"]["Framework.TaskDialog.TaskDialog1"];
        }
        if (path.starts_with("line:")) {
            const std::string rest = path.substr(5);
            // "line:L1.Catalogo" names line "L1" (".Catalogo" is 9 characters) and its Catalogo. A
            // Catalogo that is not an object, or that holds "$nothing", is reset to an empty
            // object.
            if (rest.ends_with(".Catalogo")) {
                json& c = line(rest.substr(0, rest.size() - 9))["Catalogo"];
                if (!c.is_object() || c.contains("$nothing")) c = json::object();
                return &c;
            }
            return &line(rest);
        }
        return nullptr;
    }

    // A value the rule read: what the host held before the event, unless
    // the rule itself wrote it first.
    void read(const std::string& path, const std::string& name, const json& value)
    {
        // Not recorded when the same path and lower-cased member were written earlier in the
        // event, since the value read is then the rule's own. Also not recorded for object
        // references, or on clsRegole itself, and only the first read of a member is kept.
        if (written_.count(path + "\n" + lower_ascii(name)) || is_object_value(value)) return;
        json* o = object_at(path, false);
        if (!o || (path == "clsRegole")) return;
        if (!o->is_object()) *o = json::object();
        if (!o->contains(name)) (*o)[name] = value;
    }

    void one_call(const json& c, std::size_t index)
    {
        if (!c.is_object()) refuse("not a JSON object");
        const std::string& verb = text_member(c, "verb");
        const std::string& path = text_member(c, "path");
        const std::string& name = text_member(c, "member");
        const json& args = trace_member(c, "args", json::value_t::array, "a list");
        // Caps on the length of names the rule could use.
        if (path.size() > 200 || name.size() > 100) refuse("a path or member name too long to be the rule's");
        // An "error" member marks a failure even when a result is present as well; without an
        // error a result is required.
        const bool failed = c.contains("error");
        const json result = c.contains("result") ? c["result"] : json();
        if (!failed && !c.contains("result")) refuse("neither a result nor an error");
        std::set<std::string> named;
        lines_in(args, named);
        lines_in(result, named);
        for (const std::string& id : named) line(id);

        // Members are compared in lower case from here on, so "DialogResult" and "dialogresult"
        // are one member.
        const std::string m = lower_ascii(name);
        if (verb == "get") {
            // Every call, failed or not, adds its text to the expected calls in trace order.
            texts_.push_back("get " + path + "." + name);
        } else if (verb == "put") {
            // A put carries exactly one value.
            if (args.size() != 1) refuse("a put with " + std::to_string(args.size()) + " values");
            texts_.push_back("put " + path + "." + name + " = " + compact(args[0]));
        } else if (verb == "call") {
            std::string t = "call " + path + "." + name + "(";
            for (std::size_t i = 0; i < args.size(); ++i) t += (i ? ", " : "") + compact(args[i]);
            texts_.push_back(t + ")");
        } else if (verb == "enum") {
            texts_.push_back("enum " + path);
        } else {
            refuse("the verb " + shown_text(verb) + " is none of get, put, call, enum");
        }

        if (failed) {
            const std::string& error = text_member(c, "error");
            // A path that cannot fail in a scenario gives a warning; the call's text stays among
            // the expected calls.
            json* o = object_at(path, true);
            if (!o) {
                warnings_.push_back("host call " + std::to_string(index + 1) + " failed on " + shown_text(path) +
                                    ", which a scenario cannot make fail: the replay goes on without that fault");
                return;
            }
            if (!o->is_object()) *o = json::object();
            // "missing" lists the member under "$missing"; any other error adds "verb member", or
            // just "enum", under "$fail".
            if (error == "missing")
                (*o)["$missing"].push_back(name);
            else
                (*o)["$fail"].push_back(verb == "enum" ? std::string("enum") : verb + " " + name);
            return;
        }

        if (verb == "get") {
            // Once a task dialog has been shown, these Framework reads are the doctor's answer to
            // it, not host data.
            if (path == "clsRegole.Framework" && task_dialog_ &&
                (m == "dialogcancel" || m == "dialogresult" || m == "dialogresult3")) {
                answer(m, result);
                return;
            }
            // The first read of a RAO object's text becomes its xml; texts read later are ignored.
            if (path.starts_with("rao:") && m == "rao") {
                if (auto found = raos_.find(path); found != raos_.end() && !found->second.contains("xml"))
                    found->second["xml"] = result.is_string() ? result : json("");
                return;
            }
            if (auto note = appended_.find(path); note != appended_.end() && m == "notaprescrizionefissa") {
                // When the host appended " X" and the rule reads "abc X", the line's own note is
                // recorded as "abc". A note that does not end with the appended text is not
                // recorded.
                if (result.is_string() && result.get<std::string>().ends_with(note->second)) {
                    const std::string own = result.get<std::string>();
                    read(path, name, own.substr(0, own.size() - note->second.size()));
                }
                return;
            }
            read(path, name, result);
        } else if (verb == "put") {
            // After the rule writes the note, later reads are not trimmed; the write also marks
            // the note as written, so read skips it.
            if (m == "notaprescrizionefissa") appended_.erase(path);
            written_.insert(path + "\n" + m);
            // A write to a line itself ("line:ID", with no dot) becomes an expected line value, a
            // write to Framework an expected host value; any other write only marks the member as
            // written.
            if (path.starts_with("line:") && path.find('.') == std::string::npos)
                expect_lines_[path.substr(5)][name] = args[0];
            else if (path == "clsRegole.Framework")
                expect_host_["Framework." + name] = args[0];
        } else if (verb == "call") {
            call(path, m, args, result, index);
        } else if (verb == "enum" && path == "clsRegole.Prescrizione.Lista") {
            json& lista = host_["Prescrizione"]["Lista"];
            // Only the first enumeration that returns an array sets the list; items that are not
            // line references are left out.
            if (lista.is_null() && result.is_array()) {
                lista = json::array();
                for (const json& item : result)
                    if (const std::string id = line_of(item); !id.empty()) lista.push_back(id);
            }
        }
    }

    void call(const std::string& path, const std::string& m, const json& args, const json& result, std::size_t index)
    {
        // Argument i must exist and be a text, or the call is refused.
        const auto key = [&](std::size_t i) -> std::string {
            if (i >= args.size() || !args[i].is_string()) refuse("the call's argument " + std::to_string(i + 1) + " is not a text");
            return args[i].get<std::string>();
        };
        if (path == "clsRegole" && m == "variabile") {
            json& v = host_["Variabile"];
            // The first value read for a variable is kept; object references are not recorded.
            if (!v.contains(key(0)) && !is_object_value(result)) v[key(0)] = result;
        } else if (path == "clsRegole.Utente.Items" && m == "getitem") {
            json& items = host_["Utente"]["Items"];
            // Skipped when setitem wrote the key earlier. Items becomes an object even when
            // nothing is recorded, so the scenario has it.
            if (!written_.count("items\n" + key(0)) && result.is_string() && !items.contains(key(0)))
                items[key(0)] = result;
            if (items.is_null()) items = json::object();
        } else if (path == "clsRegole.Utente.Items" && m == "setitem") {
            written_.insert("items\n" + key(0));
            // The last value set for each key is kept.
            if (args.size() > 1) items_set_[key(0)] = args[1];
        } else if (path == "clsRegole.Archivio.Priorita" && m == "descrizione") {
            json& p = archivio()["Priorita"];
            if (!p.contains(key(0)) && result.is_string()) p[key(0)] = result;
        } else if (path == "clsRegole.Archivio.RAO" && m == "getrao") {
            // A returned RAO object is recorded under its object ID with the code and region taken
            // from the first two arguments. Archivio.RAO is made an array, even empty, so that it
            // exists in the scenario.
            if (result.is_object() && result.contains("$object") && result["$object"].is_string()) {
                const std::string found = result["$object"].get<std::string>();
                if (!raos_.count(found)) raos_[found] = {{"codice", key(0)}, {"regione", key(1)}};
            }
            if (!archivio().contains("RAO")) archivio()["RAO"] = json::array();
        } else if (path == "clsRegole.DB" && m == "execute") {
            // Statements are expected in the order they ran.
            statements_.push_back(key(0));
        } else if (path.starts_with("line:") && m == "addnotaprescrizionefissa") {
            // The host appends to the note: what the rule reads next is the
            // line's own note followed by what was appended.
            if (!args.empty() && args[0].is_string()) appended_[path] += args[0].get<std::string>();
        } else if (path.starts_with("clsRegole.Framework.TaskDialog") && m == "show") {
            // The entry says cancel until an answer is read. task_dialog_ is its place from 1,
            // which the answer reads rely on; a new dialog clears the cancel state.
            dialogs_.push_back({{index, 1}, {{"taskdialog", "cancel"}}});
            task_dialog_ = dialogs_.size();
            cancelled_ = false;
        }
    }

    // The doctor's answer to the host's task dialog, as the rule read it.
    void answer(const std::string& m, const json& value)
    {
        // task_dialog_ is at least 1 here, because one_call calls answer only after a task dialog
        // was shown.
        json& entry = dialogs_[task_dialog_ - 1].second;
        if (m == "dialogcancel") {
            // A cancel read as true sets the entry to cancel, and any result read after it is
            // ignored; otherwise an integer result becomes the answer, and a boolean dialogresult3
            // becomes the verification.
            cancelled_ = value == json(true);
            if (cancelled_) entry["taskdialog"] = "cancel";
        }
        if (m == "dialogresult" && value.is_number_integer() && !cancelled_) entry["taskdialog"] = value;
        if (m == "dialogresult3" && value.is_boolean()) entry["verification"] = value;
    }

    void one_dialog(const json& d)
    {
        if (!d.is_object()) refuse("not a JSON object");
        const std::string& kind = text_member(d, "kind");
        // "at" is on the same scale as the call indexes, so that the dialog sorts among the task
        // dialogs by the call it opened at.
        const json& at = trace_member(d, "at", json::value_t::number_integer, "a number");
        const long long where = at.get<long long>();
        if (where < 0) refuse("\"at\" is negative");
        const std::pair<std::size_t, int> key{static_cast<std::size_t>(where), 0};
        if (kind == "msgbox") {
            const std::string& answer = text_member(d, "answer");
            // Only the answers a scenario can give are accepted.
            if (answer != "ok" && answer != "yes" && answer != "no")
                refuse("the answer " + shown_text(answer) + " is none a scenario can give (ok, yes, no)");
            dialogs_.push_back({key,
                                {{"msgbox", answer},
                                 {"title", text_member(d, "title")},
                                 {"style", trace_member(d, "style", json::value_t::number_integer, "a number")},
                                 {"text", text_member(d, "text")}}});
        } else if (kind == "form") {
            // A form keeps its recorded actions as the steps the scenario performs on it.
            dialogs_.push_back(
                {key, {{"form", text_member(d, "form")}, {"do", trace_member(d, "actions", json::value_t::array, "a list")}}});
        } else {
            refuse("the kind " + shown_text(kind) + " is neither msgbox nor form");
        }
    }

    std::vector<std::string>& warnings_;
    // The host's data as it was before the event, built up from the calls that read it.
    json host_ = json::object();
    json lines_ = json::object();
    // Values the rule wrote to lines, by line ID, which the replayed step expects.
    json expect_lines_ = json::object();
    json expect_host_ = json::object();
    json statements_ = json::array();
    std::vector<std::string> texts_;
    // Keys are "path\nmember" in lower case, and "items\nkey" for user items that were set.
    std::set<std::string> written_;
    std::map<std::string, json> raos_;
    std::map<std::string, std::string> appended_;  // line path -> the notes the host appended
    std::map<std::string, json> items_set_;
    // The sort key (call index, 0 or 1) and the dialog entry.
    std::vector<std::pair<std::pair<std::size_t, int>, json>> dialogs_;
    std::size_t task_dialog_ = 0;  // the last task dialog's place in dialogs_, from 1
    bool cancelled_ = false;       // the rule read that it was cancelled
};

} // namespace

json parse_trace_line(std::string_view line)
{
    // Shifting by 20 turns the byte limit into whole mebibytes for the message.
    if (line.size() > kMaxTraceLine)
        refuse("a line longer than " + std::to_string(kMaxTraceLine >> 20) + " MB, far more than any event's trace");
    try {
        // The callback gets the nesting depth of each parse event. Its TraceError is not a
        // parse_error, so it passes out of the catch below unchanged.
        return json::parse(line, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxTraceDepth) throw TraceError("nested deeper than " + std::to_string(kMaxTraceDepth) +
                                                         " levels, far more than any event's trace");
            return true;
        });
    } catch (const json::parse_error& e) {
        // The parser's own words quote the text: only the place is said.
        refuse("not JSON (the text goes wrong at byte " + std::to_string(e.byte) + ")");
    }
}

ReplayedEvent replay_event(const json& trace, std::vector<std::string>& warnings)
{
    Replay replay(warnings);
    return replay.build(trace);
}

void check_replayed_scenario(const json& scenario)
{
    // The scenario is checked by parsing its own dump, and a long reason is cut to 300 characters.
    try {
        (void)parse_scenario(scenario.dump(), "replay");
    } catch (const ScenarioError& e) {
        std::string why = e.what();
        if (why.size() > 300) why = why.substr(0, 300) + "...";
        refuse("the trace does not make a valid scenario: " + why);
    }
}

json replay_scenario(const json& trace, std::vector<std::string>& warnings)
{
    ReplayedEvent pieces = replay_event(trace, warnings);
    json& host = pieces.host;
    for (auto& [path, rao] : pieces.raos) {
        if (!rao.contains("xml")) rao["xml"] = "";  // the rule never read its text
        // Every RAO object is added to Archivio.RAO, in the map's order of object IDs.
        host["Archivio"]["RAO"].push_back(std::move(rao));
    }
    const std::string& event = pieces.step["event"].get_ref<const std::string&>();
    // When the trace has a textual "time", the name becomes "replay of EVENT at TIME".
    json scenario = {{"name", "replay of " + event + (trace.contains("time") && trace["time"].is_string()
                                                          ? " at " + trace["time"].get<std::string>()
                                                          : std::string())},
                     {"host", std::move(host)},
                     {"lines", std::move(pieces.lines)},
                     {"steps", json::array({std::move(pieces.step)})}};
    check_replayed_scenario(scenario);
    return scenario;
}

namespace {

// A trace file read for replay: its events, by line, and where the
// scenario goes. The output is made ready before anything is read: a
// target that is not a regular file is refused at once, and the scenario
// replaces it whole or not at all.
class TraceFile {
public:
    // Exit 2 when the file cannot be read or the output cannot be written.
    std::optional<int> open(const std::string& trace, const std::string& output, std::ostream& err)
    {
        // "-" means standard output. A file target is opened before the trace is read, so that a
        // bad target fails first.
        if (output != "-") {
            try {
                file_.emplace(output);
            } catch (const FileError& e) {
                err << "-o " << e.what() << "\n";
                return 2;
            }
        }
        try {
            // Reading stops with an error for anything that is not a regular file or is larger
            // than kMaxTraceFile.
            text_ = read_regular_file(trace, kMaxTraceFile);
        } catch (const FileError& e) {
            err << e.what() << "\n";
            return 2;
        }
        // One event per line; blank lines (a last newline) count for nothing.
        std::size_t start = 0, number = 0;
        // Every line is counted, blank ones included, so that messages give the file's own line
        // numbers. A final CR is stripped, and lines of only blanks and tabs are skipped. The
        // views point into text_, which lives as long as this object.
        while (start < text_.size()) {
            std::size_t end = text_.find('\n', start);
            if (end == std::string::npos) end = text_.size();
            ++number;
            std::string_view line(text_.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find_first_not_of(" \t") != std::string_view::npos) events.emplace_back(number, line);
            start = end + 1;
        }
        if (events.empty()) {
            err << trace << ": no event in the file\n";
            return 2;
        }
        return std::nullopt;
    }

    // The scenario written; false (said on `err`) when it could not be.
    bool write(const json& scenario, std::ostream& out, std::ostream& err)
    {
        // Invalid UTF-8 in texts is replaced rather than thrown on, so that the dump always
        // succeeds.
        const std::string document = scenario.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        if (!file_) {
            out << document;
            return true;
        }
        try {
            file_->stream() << document;
            file_->commit();
        } catch (const FileError& e) {
            err << "-o " << e.what() << "\n";
            return false;
        }
        return true;
    }

    bool to_file() const { return file_.has_value(); }

    std::vector<std::pair<std::size_t, std::string_view>> events; // line number, text

private:
    std::optional<OutputFile> file_;
    std::string text_;
};

} // namespace

int command_replay(const std::string& trace, std::optional<std::size_t> event, const std::string& output,
                   std::ostream& out, std::ostream& err)
{
    TraceFile file;
    if (const auto rc = file.open(trace, output, err)) return *rc;
    const auto& events = file.events;
    // Without --event the last event is taken: a file of 5 events gives 5.
    const std::size_t n = event.value_or(events.size());
    // Event 0, or a number past the last event, is refused with the range the file allows.
    if (n < 1 || n > events.size()) {
        err << trace << ": --event " << n << ": the file holds " << count(events.size(), "event", "events")
            << " (1 to " << events.size() << ")\n";
        return 2;
    }
    // The line is a view into the file's text and is valid while `file` lives.
    const auto [line_number, line] = events[n - 1];
    std::vector<std::string> warnings;
    json scenario;
    try {
        scenario = replay_scenario(parse_trace_line(line), warnings);
    } catch (const TraceError& e) {
        err << trace << ":" << line_number << ": " << e.what() << "\n";
        return 2;
    }
    // Warnings are printed only once the scenario was made.
    for (const std::string& w : warnings) err << trace << ":" << line_number << ": warning: " << w << "\n";
    if (!file.write(scenario, out, err)) return 2;
    // Confirmed on `err` only when writing to a file, so that standard output holds nothing but
    // the scenario.
    if (file.to_file())
        err << trace << ": event " << n << " of " << events.size() << " ("
            << scenario["steps"][0]["event"].get<std::string>() << ") written to " << output << "\n";
    return 0;
}

int command_replay_session(const std::string& trace, const std::string& output, std::ostream& out, std::ostream& err)
{
    TraceFile file;
    if (const auto rc = file.open(trace, output, err)) return *rc;
    std::vector<SessionEvent> events;
    std::vector<std::pair<std::size_t, std::string>> warnings;
    json scenario;
    try {
        for (const auto& [line_number, line] : file.events) {
            try {
                // Events are numbered from 1 in file order with their line numbers; a line that
                // does not parse is refused with its line number.
                events.push_back({events.size() + 1, line_number, parse_trace_line(line)});
            } catch (const TraceError& e) {
                throw SessionError(line_number, e.what());
            }
        }
        scenario = replay_session_scenario(events, warnings);
    } catch (const SessionError& e) {
        // A line number of 0 means no particular line, and then only the file is named.
        err << trace << (e.line ? ":" + std::to_string(e.line) : std::string()) << ": " << e.what() << "\n";
        return 2;
    }
    for (const auto& [line_number, w] : warnings) err << trace << ":" << line_number << ": warning: " << w << "\n";
    if (!file.write(scenario, out, err)) return 2;
    if (file.to_file())
        err << trace << ": " << count(events.size(), "event", "events") << " written to " << output << " as "
            << count(events.size(), "step", "steps") << "\n";
    return 0;
}

} // namespace rgl::host

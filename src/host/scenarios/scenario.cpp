/*
 * Reads scenario files into Scenario values and checks them before anything runs. ScenarioJson
 * first builds the JSON value, refusing repeated keys, deep nesting and numbers beyond a double.
 * Reader then walks that value, checking every key, type and reference and naming any problem by
 * its JSON path in a ScenarioError. Reader remembers the line IDs and patient names it has read,
 * so lines are read before the host and the steps that refer to them. The file also gathers
 * scenario files from command-line paths, loads a batch while reporting each invalid file, and
 * turns a step's param shape into a host array.
 */
#include "host/scenarios/scenario.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <set>

#include "host/io/files.h"

#include "host/io/console.h"

namespace rgl::host {

namespace fs = std::filesystem;

namespace {

// "steps[2].dialogs[0].do[3]" -> "dialog 1, action 4": how a step's failures
// name a dialog entry and a form action, counting from 1 as people do (the
// step is named before it).
std::string place_for_people(const std::string& where)
{
    // Searches for the last "key[" so that a nested path gives its innermost index, and stoul
    // stops at the closing bracket. For "steps[2].dialogs[0].do[3]" and "do", it reads "3]" as 3
    // and returns 4.
    auto index_after = [&](const std::string& key) -> std::optional<std::size_t> {
        const auto at = where.rfind(key + "[");
        if (at == std::string::npos) return std::nullopt;
        return std::stoul(where.substr(at + key.size() + 1)) + 1;
    };
    std::string out;
    if (auto d = index_after("dialogs")) out = "dialog " + std::to_string(*d);
    if (auto a = index_after("do")) out += ", action " + std::to_string(*a);
    // A path without a dialog or action index, such as "steps[1].param", is returned as it is.
    return out.empty() ? where : out;
}

} // namespace

// Built once, on the first call, and returned by reference, so the list is shared by every caller
// for the rest of the run.
const std::vector<std::string>& event_names()
{
    static const std::vector<std::string> names = {"init", "prescrizione.beforeadd", "prescrizione.refresh",
                                                    "prescrizione.associabili"};
    return names;
}

// dialog() checks a "form" entry against this list and quotes the whole list in its message when
// the name is not in it.
const std::vector<std::string>& form_names()
{
    static const std::vector<std::string> names = {"frmTempistica", "frmQuesiti", "frmListaRAO"};
    return names;
}

namespace {

// Both helpers pass their text through excerpt, so a long key or value cannot flood an error
// message.
std::string shown(std::string_view text) { return excerpt(quote(text)); }
std::string shown_value(const json& v) { return excerpt(compact(v)); }

// Places in the file, written as JSON paths: host.Utente.Items,
// steps[2].dialogs[0].msgbox, lines["my line"].Flag03.
std::string at(const std::string& where, std::string_view key)
{
    // A key is simple when it is non-empty, does not start with a digit, and has only ASCII
    // letters, digits, '_' or '$'. Simple keys of up to 60 characters are joined with a dot; any
    // other key goes in brackets as quoted text. For example, at("", "host") gives host,
    // at("host", "$fail") gives host.$fail, and at("lines", "my line") gives lines["my line"].
    bool simple = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            simple = false;
    if (simple && key.size() <= 60) return where.empty() ? std::string(key) : where + "." + std::string(key);
    return where + "[" + shown(key) + "]";
}

// Array indexes are always bracketed and counted from 0, as in the file; place_for_people turns
// them into counts from 1 for dialog entries.
std::string at(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

// Names the JSON type found for "expected X, found Y" messages; signed and unsigned integers both
// read as "an integer", while floats are "a number".
std::string kind_of(const json& v)
{
    switch (v.type()) {
    case json::value_t::string: return "a text";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a number";
    case json::value_t::boolean: return "a Boolean";
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    default: return "an unknown value";
    }
}

// Gives a comma-separated list, or an empty text for no names; it is used to list the allowed
// keys, members or forms in a message.
std::string join(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Members of each host object, for the fault markers: those the host answers.
const std::vector<std::string> kRegoleMembers = host_member_names(HostObjectKind::Regole);
const std::vector<std::string> kUtenteMembers = host_member_names(HostObjectKind::Utente);
const std::vector<std::string> kItemsMembers = host_member_names(HostObjectKind::Items);
const std::vector<std::string> kPazienteMembers = host_member_names(HostObjectKind::Paziente);
const std::vector<std::string> kPrescrizioneMembers = host_member_names(HostObjectKind::Prescrizione);
// These are the plain values host.Framework may set, which read_host passes as allowed keys. They
// are kept apart from kFrameworkMembers, which only its markers may name.
const std::vector<std::string> kFrameworkValues = {"DialogCancel", "DialogResult", "DialogResult3", "DialogParameter"};
const std::vector<std::string> kFrameworkMembers = host_member_names(HostObjectKind::Framework);
const std::vector<std::string> kArchivioMembers = host_member_names(HostObjectKind::Archivio);
const std::vector<std::string> kPrioritaMembers = host_member_names(HostObjectKind::Priorita);
const std::vector<std::string> kDbMembers = host_member_names(HostObjectKind::Db);
const std::vector<std::string> kCatalogoMembers = host_member_names(HostObjectKind::Catalogo);

// The objects that host.faults names, with their place in the setup.
struct FaultsKey {
    // key is the dotted name accepted under host.faults, and kind selects the member list its
    // markers are checked against. faults is a pointer to a member of HostSetup, so read_host
    // stores each entry through h.*faults without a case per key.
    const char* key;
    HostObjectKind kind;
    Faults HostSetup::*faults;
};
// read_host uses this table both for the allowed keys of host.faults and for where each one is
// stored, so a row added here is accepted and filled with no other change.
const FaultsKey kFaultsKeys[] = {
    {"Archivio.RAO", HostObjectKind::RaoArchivio, &HostSetup::rao_archivio},
    {"Archivio.RAO.getRAO", HostObjectKind::Rao, &HostSetup::rao_found},
    {"Framework.TaskDialog", HostObjectKind::TaskDialog, &HostSetup::task_dialog},
    {"Framework.TaskDialog.TaskDialog1", HostObjectKind::TaskDialog1, &HostSetup::task_dialog1},
    {"Prescrizione.Lista", HostObjectKind::Lista, &HostSetup::lista_faults},
};

// Without the method, these are the names a line may set as values (from line_members()). With it,
// the name of the last entry of host_members(HostObjectKind::Line) is added, which markers may
// name but a line may not set.
std::vector<std::string> line_member_names(bool with_method)
{
    std::vector<std::string> names;
    for (const auto& [n, v] : line_members()) names.push_back(n);
    if (with_method) names.push_back(host_members(HostObjectKind::Line).back().name);
    return names;
}

// One Reader per file. It throws at the first problem it meets, so a file reports one problem at a
// time, and it keeps the line IDs and patient names read so far for the checks that follow.
class Reader {
public:
    Reader(std::string file, fs::path folder) : file_(std::move(file)), folder_(std::move(folder)) {}

    // Lines are read before the host and the steps, because $line values, host.Prescrizione.Lista
    // and step lista entries are checked against line_ids_. The host is read before the steps,
    // because a step's paziente is checked against patient_names_. Without "name", the file's stem
    // is used, so cases/ok.json is named "ok".
    Scenario read(const json& root)
    {
        Scenario s;
        object(root, "");
        // Only these five keys may appear at the top, so a misspelt key is refused here instead of
        // being ignored.
        keys(root, "", {"name", "host", "lines", "steps", "lista"});
        s.name = root.contains("name") ? text(root["name"], "name") : fs::path(file_).stem().string();
        if (root.contains("lista")) {
            const std::string mode = text(root["lista"], "lista");
            if (mode != "host" && mode != "file")
                error("lista", "expected \"host\" (the list follows the rule's answers) or \"file\", found " +
                                   shown(mode));
            // Only "host" sets host_lista; "file" sets it false, and an absent "lista" leaves the
            // Scenario's default.
            s.host_lista = mode == "host";
        }
        if (root.contains("lines")) read_lines(root["lines"], s);
        if (root.contains("host")) read_host(root["host"], s.host);
        if (!root.contains("steps")) error("", "a scenario needs \"steps\"");
        const json& steps = array(root["steps"], "steps");
        if (steps.empty()) error("steps", "a scenario needs at least one step");
        // Seeded with the host's starting list; each step's adds and removes are then followed in
        // file order, so an error names the first step that goes wrong.
        ListaCheck lista{s.host.lista, {}};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            s.steps.push_back(read_step(steps[i], at("steps", i)));
            follow_lista(s.steps.back(), at("steps", i), s.host_lista, lista);
        }
        return s;
    }

private:
    // The message reads "FILE: PATH: what", or "FILE: what" when the path is empty (the root).
    // Being noreturn, it lets the callers below use it where no value follows.
    [[noreturn]] void error(const std::string& where, const std::string& what) const
    {
        throw ScenarioError(file_ + ": " + (where.empty() ? std::string() : where + ": ") + what);
    }

    // --- Shapes --------------------------------------------------------------

    const json& object(const json& v, const std::string& where) const
    {
        // The shape helpers return their argument or its converted value, so a check and its use
        // fit in one expression.
        if (!v.is_object()) error(where, "expected an object, found " + kind_of(v));
        return v;
    }
    const json& array(const json& v, const std::string& where) const
    {
        if (!v.is_array()) error(where, "expected an array, found " + kind_of(v));
        return v;
    }
    std::string text(const json& v, const std::string& where) const
    {
        if (!v.is_string()) error(where, "expected a text, found " + kind_of(v));
        return v.get<std::string>();
    }
    bool boolean(const json& v, const std::string& where) const
    {
        if (!v.is_boolean()) error(where, "expected true or false, found " + kind_of(v));
        return v.get<bool>();
    }
    int32_t integer(const json& v, const std::string& where) const
    {
        if (!v.is_number_integer()) error(where, "expected an integer, found " + kind_of(v));
        // An unsigned value is compared only against the int32 maximum; a signed one is compared
        // against both bounds. For example, 3000000000 is refused, while -5 passes.
        if (v.is_number_unsigned() ? v.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())
                                   : (v.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                      v.get<int64_t>() > std::numeric_limits<int32_t>::max()))
            error(where, "the integer " + shown_value(v) + " does not fit 32 bits");
        // The range check above has already run, so this narrowing keeps the value.
        return static_cast<int32_t>(v.get<int64_t>());
    }

    // Every key of an object must be one of `allowed`.
    void keys(const json& obj, const std::string& where, const std::vector<std::string>& allowed) const
    {
        // Stops at the first key not in `allowed`. When nearest offers a name, it is shown as "did
        // you mean", and the full allowed list always follows.
        for (const auto& [k, v] : obj.items()) {
            if (std::find(allowed.begin(), allowed.end(), k) != allowed.end()) continue;
            const std::string near = nearest(k, allowed);
            const std::string hint = near.empty() ? std::string() : " (did you mean \"" + near + "\"?)";
            error(at(where, k), "unknown key " + shown(k) + hint + "; allowed here: " + join(allowed));
        }
    }

    // A scenario value: text, number, Boolean, null, {"$empty": true},
    // {"$nothing": true}, {"$line": ID}; arrays only where `arrays`.
    void value(const json& v, const std::string& where, bool arrays = false) const
    {
        // Integers go through integer() only for its 32-bit check, and the result is not used.
        // Floats are not checked again here, because the JSON reader has already refused numbers
        // beyond a double.
        if (v.is_number_integer()) {
            integer(v, where);
            return;
        }
        if (v.is_string() || v.is_number_float() || v.is_boolean() || v.is_null()) return;
        // When arrays are allowed, each element is checked with arrays still allowed, so nested
        // arrays pass too.
        if (v.is_array() && arrays) {
            for (std::size_t i = 0; i < v.size(); ++i) value(v[i], at(where, i), true);
            return;
        }
        // Only a one-key object can be a marker value; an object with more keys, or with an
        // unknown single key, falls through to the error below.
        if (v.is_object() && v.size() == 1) {
            const std::string k = v.begin().key();
            const json& inner = v.begin().value();
            if (k == "$empty" || k == "$nothing") {
                if (inner != true) error(at(where, k), "must be true");
                return;
            }
            if (k == "$line") {
                const std::string id = text(inner, at(where, k));
                // This works for lines declared anywhere in the file, because read_lines collects
                // every ID before it reads any line.
                if (!line_ids_.count(id)) error(at(where, k), "no line " + shown(id) + " in \"lines\"");
                return;
            }
        }
        error(where, "not a value: " + shown_value(v) +
                         " (a value is a text, a number, true/false, null, {\"$empty\": true}, "
                         "{\"$nothing\": true} or {\"$line\": \"ID\"})");
    }

    // "$missing" and "$fail" of a host object or a line; "enum" fails the
    // enumeration of a collection.
    Faults markers(const json& obj, const std::string& where, const std::vector<std::string>& members,
                   bool collection = false) const
    {
        // Each named member is matched against `members` through lower_ascii and stored in its
        // lower_ascii form. A "$fail" entry is split at its first blank into a verb (get, put or
        // call) and a member, and is stored as "verb member". For example, "put Catalogo" is
        // stored as "put " plus lower_ascii("Catalogo").
        Faults f;
        // error is noreturn, so when no member matches, the lambda never reaches its end without
        // returning.
        auto member = [&](const std::string& name, const std::string& w) {
            for (const auto& m : members)
                if (lower_ascii(m) == lower_ascii(name)) return lower_ascii(m);
            const std::string near = nearest(name, members);
            error(w, "no member " + shown(name) + " here" + (near.empty() ? "" : " (did you mean \"" + near + "\"?)") +
                         "; members: " + join(members));
        };
        if (obj.contains("$missing")) {
            const std::string w = at(where, "$missing");
            const json& list = array(obj["$missing"], w);
            for (std::size_t i = 0; i < list.size(); ++i) f.missing.insert(member(text(list[i], at(w, i)), at(w, i)));
        }
        if (obj.contains("$fail")) {
            const std::string w = at(where, "$fail");
            const json& list = array(obj["$fail"], w);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string entry = text(list[i], at(w, i));
                // "enum" is accepted only for a collection and is stored as given, with no member
                // after it.
                if (collection && entry == "enum") {
                    f.failing.insert(entry);
                    continue;
                }
                const auto blank = entry.find(' ');
                const std::string verb = entry.substr(0, blank);
                if (blank == std::string::npos || (verb != "get" && verb != "put" && verb != "call"))
                    error(at(w, i), std::string(collection ? "expected \"enum\", " : "expected ") +
                                        "\"get Member\", \"put Member\" or \"call Member\", found " + shown(entry));
                f.failing.insert(verb + " " + member(entry.substr(blank + 1), at(w, i)));
            }
        }
        return f;
    }

    // An object of plain values under known names, with markers.
    ObjectSetup host_object(const json& v, const std::string& where, const std::vector<std::string>& values,
                            const std::vector<std::string>& members) const
    {
        // The allowed keys are `values` plus the two markers. The markers are read first; the loop
        // then skips every '$' key and keeps each plain value in file order.
        object(v, where);
        std::vector<std::string> allowed = values;
        allowed.insert(allowed.end(), {"$missing", "$fail"});
        keys(v, where, allowed);
        ObjectSetup s;
        s.faults = markers(v, where, members);
        for (const auto& [k, x] : v.items()) {
            // keys() has already refused any key not in `allowed`, so each key here is a known
            // name or a marker, and k[0] is defined.
            if (k[0] == '$') continue;
            value(x, at(where, k));
            s.values.emplace_back(k, x);
        }
        return s;
    }

    // A map of free names to values (Items, Priorita), with markers.
    ObjectSetup named_values(const json& v, const std::string& where, const std::vector<std::string>& members,
                             bool texts_only) const
    {
        // Names are free here, so keys() is not used; only keys starting with '$' are limited, to
        // the two markers. With texts_only, as for Utente.Items, every value must be a text.
        object(v, where);
        ObjectSetup s;
        for (const auto& [k, x] : v.items()) {
            if (!k.empty() && k[0] == '$') {
                if (k != "$missing" && k != "$fail")
                    error(at(where, k), "unknown marker " + shown(k) + "; allowed: $missing, $fail");
                continue;
            }
            if (texts_only)
                text(x, at(where, k));
            else
                value(x, at(where, k));
            s.values.emplace_back(k, x);
        }
        s.faults = markers(v, where, members);
        return s;
    }

    // --- Lines and host ------------------------------------------------------

    void read_lines(const json& v, Scenario& s)
    {
        // This first pass records every ID before any line is read, so one line's value may be
        // {"$line": ID} for a line that comes later in the file.
        object(v, "lines");
        for (const auto& [id, line] : v.items()) {
            if (id.empty()) error("lines", "a line ID cannot be empty");
            line_ids_.insert(id);
        }
        const std::vector<std::string> names = line_member_names(false);
        const std::vector<std::string> members = line_member_names(true);
        for (const auto& [id, line] : v.items()) {
            const std::string where = at("lines", id);
            object(line, where);
            std::vector<std::string> allowed = names;
            allowed.insert(allowed.end(), {"$missing", "$fail"});
            keys(line, where, allowed);
            LineSetup l;
            l.id = id;
            l.members.faults = markers(line, where, members);
            for (const auto& [k, x] : line.items()) {
                if (k[0] == '$') continue;
                // An object under Catalogo is read as a nested object with its own members. An
                // object holding $empty, $nothing or $line is a plain value instead, and value()
                // then refuses it if it has other keys.
                if (k == "Catalogo" && x.is_object() && !x.contains("$empty") && !x.contains("$nothing") &&
                    !x.contains("$line")) {
                    l.catalogo = host_object(x, at(where, k), kCatalogoMembers, kCatalogoMembers);
                    continue;
                }
                value(x, at(where, k));
                l.members.values.emplace_back(k, x);
            }
            s.lines.push_back(std::move(l));
        }
    }

    void read_host(const json& v, HostSetup& h)
    {
        const std::string where = "host";
        object(v, where);
        keys(v, where,
             {"Utente", "Paziente", "Pazienti", "Variabile", "Archivio", "Prescrizione", "Framework", "DB", "faults",
              "$missing", "$fail"});
        // "$missing" and "$fail" given directly under "host" apply to the Regole object.
        h.regole = markers(v, where, kRegoleMembers);
        if (v.contains("Utente")) {
            const std::string w = at(where, "Utente");
            const json& u = v["Utente"];
            object(u, w);
            // Items is removed from a copy before host_object reads it, because Items is a map of
            // its own, read by named_values. gives_items records that it was given at all, even
            // when it is empty.
            json plain = u;
            plain.erase("Items");
            h.utente = host_object(plain, w, {"CodiceAttivita", "codicefiscale", "Items"}, kUtenteMembers);
            if (u.contains("Items")) {
                h.items = named_values(u["Items"], at(w, "Items"), kItemsMembers, true);
                h.gives_items = true;
            }
        }
        if (v.contains("Paziente"))
            h.paziente = host_object(v["Paziente"], at(where, "Paziente"), {"CodiceRegione"}, kPazienteMembers);
        // An empty patient name is refused because, in a step, an empty paziente means the file's
        // own host.Paziente (see read_step).
        if (v.contains("Pazienti")) {
            const std::string w = at(where, "Pazienti");
            for (const auto& [name, p] : object(v["Pazienti"], w).items()) {
                if (name.empty()) error(w, "a patient's name cannot be empty");
                h.pazienti.emplace_back(name, host_object(p, at(w, name), {"CodiceRegione"}, kPazienteMembers));
                patient_names_.insert(name);
            }
        }
        // Variabile takes free names and any plain value, with no markers.
        if (v.contains("Variabile")) {
            const std::string w = at(where, "Variabile");
            for (const auto& [k, x] : object(v["Variabile"], w).items()) {
                value(x, at(w, k));
                h.variabili.emplace_back(k, x);
            }
        }
        if (v.contains("Archivio")) read_archivio(v["Archivio"], at(where, "Archivio"), h);
        if (v.contains("Prescrizione")) {
            const std::string w = at(where, "Prescrizione");
            const json& p = v["Prescrizione"];
            object(p, w);
            // Lista is removed from the copy and read apart as a list of declared line IDs, which
            // becomes the starting list that ListaCheck follows.
            json plain = p;
            plain.erase("Lista");
            h.prescrizione = host_object(plain, w, {"Lista"}, kPrescrizioneMembers);
            if (p.contains("Lista")) {
                const std::string wl = at(w, "Lista");
                const json& list = array(p["Lista"], wl);
                for (std::size_t i = 0; i < list.size(); ++i) {
                    const std::string id = text(list[i], at(wl, i));
                    if (!line_ids_.count(id)) error(at(wl, i), "no line " + shown(id) + " in \"lines\"");
                    h.lista.push_back(id);
                }
            }
        }
        if (v.contains("Framework"))
            h.framework = host_object(v["Framework"], at(where, "Framework"), kFrameworkValues, kFrameworkMembers);
        // DB takes no plain values, only markers.
        if (v.contains("DB")) h.db = host_object(v["DB"], at(where, "DB"), {}, kDbMembers);
        if (v.contains("faults")) {
            const std::string w = at(where, "faults");
            std::vector<std::string> paths;
            for (const auto& k : kFaultsKeys) paths.push_back(k.key);
            keys(object(v["faults"], w), w, paths);
            for (const auto& k : kFaultsKeys) {
                // Every key of host.faults has been checked by keys() above; each entry may hold
                // only "$missing" and "$fail".
                if (!v["faults"].contains(k.key)) continue;
                const std::string wk = at(w, k.key);
                const json& markers_of = v["faults"][k.key];
                keys(object(markers_of, wk), wk, {"$missing", "$fail"});
                // Only Prescrizione.Lista is read as a collection, so it is the only fault entry
                // that accepts "enum".
                h.*k.faults = markers(markers_of, wk, host_member_names(k.kind), k.kind == HostObjectKind::Lista);
            }
        }
    }

    void read_archivio(const json& v, const std::string& where, HostSetup& h)
    {
        object(v, where);
        json plain = v;
        // The three nested parts are removed from a copy for host_object and read below. Each
        // gives_* flag records that its part appeared, so an empty list can be told from an absent
        // one.
        for (const char* k : {"Priorita", "RAO", "arcvisite"}) plain.erase(k);
        h.archivio = host_object(plain, where, {"Priorita", "RAO", "arcvisite"}, kArchivioMembers);
        if (v.contains("Priorita")) {
            h.priorita = named_values(v["Priorita"], at(where, "Priorita"), kPrioritaMembers, false);
            h.gives_priorita = true;
        }
        if (v.contains("RAO")) {
            h.gives_rao = true;
            const std::string w = at(where, "RAO");
            const json& list = array(v["RAO"], w);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string we = at(w, i);
                const json& e = object(list[i], we);
                keys(e, we, {"codice", "regione", "xml", "file"});
                RaoEntry r;
                if (!e.contains("codice")) error(we, "an RAO entry needs \"codice\"");
                if (!e.contains("regione")) error(we, "an RAO entry needs \"regione\"");
                r.codice = text(e["codice"], at(we, "codice"));
                r.regione = text(e["regione"], at(we, "regione"));
                // The two contains() results are equal when both keys are given or neither is;
                // either way the entry is refused.
                if (e.contains("xml") == e.contains("file")) error(we, "an RAO entry needs either \"xml\" or \"file\"");
                if (e.contains("xml"))
                    r.text = text(e["xml"], at(we, "xml"));
                else
                    r.text = read_file(text(e["file"], at(we, "file")), at(we, "file"));
                h.rao.push_back(std::move(r));
            }
        }
        if (v.contains("arcvisite")) {
            h.arcvisite = rows(v["arcvisite"], at(where, "arcvisite"));
            h.gives_arcvisite = true;
        }
    }

    // The name is resolved against the scenario file's folder. A FileError becomes a ScenarioError
    // at this place, and because error() is noreturn, no return is needed after the catch.
    std::string read_file(const std::string& name, const std::string& where) const
    {
        try {
            return read_regular_file(folder_ / name);
        } catch (const FileError& e) {
            error(where, e.what());
        }
    }

    // A column that is absent or null is left unset; any other value must be a text.
    std::vector<ArcvisiteRow> rows(const json& v, const std::string& where) const
    {
        std::vector<ArcvisiteRow> out;
        const json& list = array(v, where);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string w = at(where, i);
            const json& r = object(list[i], w);
            keys(r, w, {"monitoraggio", "codiceregioneasl"});
            ArcvisiteRow row;
            auto column = [&](const char* name, std::optional<std::string>& into) {
                if (!r.contains(name) || r[name].is_null()) return;
                into = text(r[name], at(w, name));
            };
            column("monitoraggio", row.monitoraggio);
            column("codiceregioneasl", row.codiceregioneasl);
            out.push_back(row);
        }
        return out;
    }

    // --- Steps ---------------------------------------------------------------

    Step read_step(const json& v, const std::string& where) const
    {
        // An absent paziente leaves the field unset; null sets it to an empty text, meaning the
        // file's own patient. remove is read before add, and follow_lista applies them in the same
        // order.
        object(v, where);
        keys(v, where, {"note", "paziente", "lista", "event", "option", "param", "dialogs", "expect"});
        Step s;
        if (v.contains("note")) s.note = text(v["note"], at(where, "note"));
        if (v.contains("paziente")) {
            const std::string w = at(where, "paziente");
            // null: back to the file's own patient (host.Paziente).
            s.paziente = v["paziente"].is_null() ? std::string() : text(v["paziente"], w);
            if (!s.paziente->empty() && !patient_names_.count(*s.paziente))
                error(w, "no patient " + shown(*s.paziente) + " in \"host.Pazienti\" (null is the file's own " +
                             "\"host.Paziente\")");
        }
        if (v.contains("lista")) {
            const std::string w = at(where, "lista");
            keys(object(v["lista"], w), w, {"add", "remove"});
            auto ids = [&](const char* key, std::vector<std::string>& into) {
                if (!v["lista"].contains(key)) return;
                const std::string wk = at(w, key);
                const json& list = array(v["lista"][key], wk);
                for (std::size_t i = 0; i < list.size(); ++i) {
                    const std::string id = text(list[i], at(wk, i));
                    if (!line_ids_.count(id)) error(at(wk, i), "no line " + shown(id) + " in \"lines\"");
                    into.push_back(id);
                }
            };
            ids("remove", s.lista_remove);
            ids("add", s.lista_add);
        }
        // Any text is accepted as the event here; the name itself is not checked against
        // event_names().
        if (!v.contains("event")) error(where, "a step needs \"event\"");
        s.event = text(v["event"], at(where, "event"));
        if (v.contains("option")) s.option = integer(v["option"], at(where, "option"));
        // A step without "param" sends an empty array.
        s.param = v.contains("param") ? v["param"] : json::array();
        param(s.param, at(where, "param"));
        if (v.contains("dialogs")) {
            const std::string w = at(where, "dialogs");
            const json& list = array(v["dialogs"], w);
            for (std::size_t i = 0; i < list.size(); ++i) s.dialogs.push_back(dialog(list[i], at(w, i)));
        }
        if (v.contains("expect")) s.expect = expect(v["expect"], at(where, "expect"));
        return s;
    }

    // Prescrizione.Lista as the steps leave it, followed before anything
    // runs: a line listed twice or removed when it is not listed is the
    // file's mistake. With "lista": "host" a line sent to beforeadd may have
    // joined (if the rule accepted it): such a line is not refused here, and
    // the step that adds or removes it is checked again when it runs.
    struct ListaCheck {
        // The lines listed at this point of the steps, in order.
        std::vector<std::string> listed;
        // These are lines sent to beforeadd in "host" mode while not listed. A later remove of one
        // is accepted once and drops it from the set, and an add moves it into `listed`.
        std::set<std::string> may_have_joined;
    };

    // For example, with host list ["a"], step 1 sends beforeadd with param [{"$line": "b"}] in
    // "host" mode, so b may have joined. Step 2 removes b, which is accepted and drops b from the
    // set. A step 3 that removes b again is refused.
    void follow_lista(const Step& s, const std::string& where, bool host_lista, ListaCheck& lista) const
    {
        const std::string w = at(where, "lista");
        // Removes are followed before adds, so a step may remove a line and add it back.
        for (std::size_t i = 0; i < s.lista_remove.size(); ++i) {
            const std::string& id = s.lista_remove[i];
            auto it = std::find(lista.listed.begin(), lista.listed.end(), id);
            if (it != lista.listed.end())
                lista.listed.erase(it);
            else if (!lista.may_have_joined.erase(id))
                error(at(at(w, "remove"), i), "line " + shown(id) + " is not in \"Prescrizione.Lista\" at this step");
        }
        for (std::size_t i = 0; i < s.lista_add.size(); ++i) {
            const std::string& id = s.lista_add[i];
            if (std::find(lista.listed.begin(), lista.listed.end(), id) != lista.listed.end())
                error(at(at(w, "add"), i), "line " + shown(id) + " is in \"Prescrizione.Lista\" already at this step");
            lista.may_have_joined.erase(id);
            lista.listed.push_back(id);
        }
        // The event is compared through lower_ascii, so its case does not matter here. Only the
        // first param element is looked at, and only when it is a {"$line": ID} object.
        if (host_lista && lower_ascii(s.event) == "prescrizione.beforeadd" && s.param.is_array() &&
            !s.param.empty()) {
            const json& first = s.param[0];
            if (first.is_object() && first.contains("$line") && first["$line"].is_string()) {
                const std::string id = first["$line"].get<std::string>();
                if (std::find(lista.listed.begin(), lista.listed.end(), id) == lista.listed.end())
                    lista.may_have_joined.insert(id);
            }
        }
    }

    void param(const json& v, const std::string& where) const
    {
        // A plain array's elements are single values; nested arrays are not allowed in it.
        if (v.is_array()) {
            for (std::size_t i = 0; i < v.size(); ++i) value(v[i], at(where, i));
            return;
        }
        if (!v.is_object())
            error(where, "expected an array, {\"lbound\": L, \"items\": [...]} or {\"rows\": [[...], ...]}, found " +
                             kind_of(v));
        // Each row must be as long as the first one. An empty "rows" passes, and make_param then
        // builds an array with no elements.
        if (v.contains("rows")) {
            keys(v, where, {"rows"});
            const std::string w = at(where, "rows");
            const json& rows = array(v["rows"], w);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const json& row = array(rows[i], at(w, i));
                if (row.size() != rows[0].size())
                    error(at(w, i),
                          "every row needs " + std::to_string(rows[0].size()) + " elements, as the first one");
                for (std::size_t j = 0; j < row.size(); ++j) value(row[j], at(at(w, i), j));
            }
            return;
        }
        keys(v, where, {"lbound", "items"});
        if (!v.contains("lbound") || !v.contains("items")) error(where, "expected both \"lbound\" and \"items\"");
        // lbound is checked to fit 32 bits, which make_param later relies on when it reads it as
        // int32_t.
        integer(v["lbound"], at(where, "lbound"));
        const std::string w = at(where, "items");
        const json& items = array(v["items"], w);
        for (std::size_t i = 0; i < items.size(); ++i) value(items[i], at(w, i));
    }

    DialogEntry dialog(const json& v, const std::string& where) const
    {
        object(v, where);
        DialogEntry d;
        d.where = place_for_people(where);
        // Counts the kind keys present, so two or three kinds give one message and none gives
        // another that lists the keys found.
        const int kinds = int(v.contains("msgbox")) + int(v.contains("taskdialog")) + int(v.contains("form"));
        if (kinds != 1) {
            std::string found;
            for (const auto& [k, x] : v.items()) found += (found.empty() ? "" : ", ") + quote(k);
            found = excerpt(found);
            error(where, kinds ? "a dialog entry is one dialog: only one of \"msgbox\", \"taskdialog\", \"form\""
                               : "unknown kind of dialog entry (keys " + found +
                                     "); expected one of \"msgbox\", \"taskdialog\", \"form\"");
        }
        if (v.contains("msgbox")) {
            keys(v, where, {"msgbox", "title", "style", "text"});
            MsgBoxEntry m;
            const std::string w = at(where, "msgbox");
            m.answer = text(v["msgbox"], w);
            if (m.answer != "ok" && m.answer != "yes" && m.answer != "no")
                error(w, "expected \"ok\", \"yes\" or \"no\", found " + shown(m.answer));
            if (v.contains("title")) m.title = text(v["title"], at(where, "title"));
            if (v.contains("style")) m.style = integer(v["style"], at(where, "style"));
            if (v.contains("text")) m.text = text(v["text"], at(where, "text"));
            d.what = m;
        } else if (v.contains("taskdialog")) {
            keys(v, where, {"taskdialog", "verification", "expect"});
            TaskDialogEntry t;
            const std::string w = at(where, "taskdialog");
            const json& answer = v["taskdialog"];
            // The answer is either the text "cancel" or an integer button id; any other text or
            // type is refused.
            if (answer.is_string()) {
                if (answer != "cancel")
                    error(w, "expected a button id or \"cancel\", found " + shown(answer.get<std::string>()));
                t.cancel = true;
            } else if (answer.is_number_integer()) {
                t.id = integer(answer, w);
            } else {
                error(w, "expected a button id or \"cancel\", found " + kind_of(answer));
            }
            if (v.contains("verification")) t.verification = boolean(v["verification"], at(where, "verification"));
            // The expectations are checked here and kept as JSON for the runner to compare.
            if (v.contains("expect")) t.expect = task_dialog_expect(v["expect"], at(where, "expect"));
            d.what = t;
        } else {
            keys(v, where, {"form", "do"});
            FormEntry f;
            const std::string w = at(where, "form");
            f.name = text(v["form"], w);
            const auto& names = form_names();
            if (std::find(names.begin(), names.end(), f.name) == names.end())
                error(w, "unknown form " + shown(f.name) + "; the rule's forms are " + join(names));
            if (v.contains("do")) {
                const std::string wd = at(where, "do");
                const json& list = array(v["do"], wd);
                for (std::size_t i = 0; i < list.size(); ++i) f.actions.push_back(action(list[i], at(wd, i)));
            }
            d.what = f;
        }
        return d;
    }

    json task_dialog_expect(const json& v, const std::string& where) const
    {
        object(v, where);
        // The allowed keys are the task dialog's properties plus "buttons" and "disabled". Each
        // button must be a pair [id, "caption"] of plain values.
        std::vector<std::string> allowed = task_dialog_properties();
        allowed.insert(allowed.end(), {"buttons", "disabled"});
        keys(v, where, allowed);
        for (const auto& [k, x] : v.items()) {
            const std::string w = at(where, k);
            if (k == "buttons") {
                const json& list = array(x, w);
                for (std::size_t i = 0; i < list.size(); ++i) {
                    const json& b = array(list[i], at(w, i));
                    if (b.size() != 2) error(at(w, i), "expected [id, \"caption\"]");
                    value(b[0], at(at(w, i), 0));
                    value(b[1], at(at(w, i), 1));
                }
            } else if (k == "disabled") {
                const json& list = array(x, w);
                for (std::size_t i = 0; i < list.size(); ++i) value(list[i], at(w, i));
            } else {
                value(x, w);
            }
        }
        return v;
    }

    FormAction action(const json& v, const std::string& where) const
    {
        using K = FormAction::Kind;
        // Table order decides the message when an entry has two actions. For example, {"click":
        // "OK", "key": "Esc"} is refused as having both "click" and "key".
        static const std::vector<std::pair<std::string, K>> kinds = {
            {"type", K::Type},         {"select", K::Select}, {"focus", K::Focus},
            {"dblclick", K::DblClick}, {"group", K::Group},   {"click", K::Click},
            {"key", K::Key},           {"close", K::Close},   {"check", K::Check},
        };
        object(v, where);
        FormAction a;
        a.where = place_for_people(where);
        std::string name;
        for (const auto& [n, k] : kinds)
            if (v.contains(n)) {
                if (!name.empty()) error(where, "one action per entry: found both \"" + name + "\" and \"" + n + "\"");
                name = n;
                a.kind = k;
            }
        if (name.empty()) {
            std::vector<std::string> all;
            for (const auto& [n, k] : kinds) all.push_back(n);
            error(where, "unknown action " + shown_value(v) + "; actions: " + join(all));
        }
        const std::string w = at(where, name);
        const json& x = v[name];
        const bool with_text = a.kind == K::Type || a.kind == K::Select;
        // Only type and select may carry "text"; every other action allows its own key and nothing
        // else.
        keys(v, where, with_text ? std::vector<std::string>{name, "text"} : std::vector<std::string>{name});
        switch (a.kind) {
        case K::Type:
        case K::Select:
            a.control = text(x, w);
            if (!v.contains("text")) error(where, "\"" + name + "\" needs \"text\"");
            a.text = text(v["text"], at(where, "text"));
            break;
        case K::Focus:
        case K::DblClick:
            a.row = integer(x, w);
            // Rows are counted from 0, so a negative row is refused.
            if (a.row < 0) error(w, "grid rows are counted from 0");
            break;
        case K::Group:
            // null leaves the column unset; otherwise the column must be a 32-bit integer.
            if (!x.is_null()) a.column = integer(x, w);
            break;
        case K::Click: a.control = text(x, w); break;
        case K::Key: {
            const std::string key = text(x, w);
            if (key == "Esc")
                a.key = FormKey::Esc;
            else if (key == "Enter")
                a.key = FormKey::Enter;
            else
                error(w, "expected \"Esc\" or \"Enter\", found " + shown(key));
            break;
        }
        case K::Close:
            if (x != true) error(w, "must be true");
            break;
        case K::Check:
            object(x, w);
            if (x.empty()) error(w, "nothing to check");
            // Each key is a path into the form, and its expected value may be an array.
            for (const auto& [path, expected] : x.items()) value(expected, at(w, path), true);
            a.check = x;
            break;
        }
        return a;
    }

    Expect expect(const json& v, const std::string& where) const
    {
        object(v, where);
        // Each expectation is optional; an absent key leaves the corresponding member of Expect at
        // its default.
        keys(v, where, {"param", "lines", "host", "statements", "arcvisite", "calls", "untouched"});
        Expect e;
        if (v.contains("param")) {
            param(v["param"], at(where, "param"));
            e.param = v["param"];
        }
        if (v.contains("lines")) {
            const std::string w = at(where, "lines");
            const std::vector<std::string> names = line_member_names(false);
            for (const auto& [id, members] : object(v["lines"], w).items()) {
                const std::string wl = at(w, id);
                if (!line_ids_.count(id)) error(wl, "no line " + shown(id) + " in \"lines\"");
                object(members, wl);
                keys(members, wl, names);
                std::vector<std::pair<std::string, json>> list;
                for (const auto& [m, x] : members.items()) {
                    // A Catalogo whose first key does not start with '$' is read as a nested
                    // object of Catalogo members; anything else is read as a plain value.
                    if (m == "Catalogo" && x.is_object() && x.size() > 0 && x.begin().key()[0] != '$') {
                        object(x, at(wl, m));
                        keys(x, at(wl, m), kCatalogoMembers);
                        for (const auto& [k, y] : x.items()) value(y, at(at(wl, m), k));
                    } else {
                        value(x, at(wl, m));
                    }
                    list.emplace_back(m, x);
                }
                e.lines.emplace_back(id, std::move(list));
            }
        }
        if (v.contains("host")) {
            const std::string w = at(where, "host");
            const json& host = object(v["host"], w);
            // Allowed host keys are the dotted paths from host_paths(); under Utente.Items, every
            // value must be a text.
            keys(host, w, host_paths());
            for (const auto& [path, x] : host.items()) {
                if (path == "Utente.Items") {
                    for (const auto& [k, y] : object(x, at(w, path)).items()) text(y, at(at(w, path), k));
                } else {
                    value(x, at(w, path));
                }
                e.host.emplace_back(path, x);
            }
        }
        // Called only after contains(), because reading a missing key through a const json's
        // operator[] is not allowed.
        auto texts = [&](const char* key) {
            const std::string w = at(where, key);
            std::vector<std::string> out;
            const json& list = array(v[key], w);
            for (std::size_t i = 0; i < list.size(); ++i) out.push_back(text(list[i], at(w, i)));
            return out;
        };
        if (v.contains("statements")) e.statements = texts("statements");
        if (v.contains("calls")) e.calls = texts("calls");
        if (v.contains("arcvisite")) e.arcvisite = rows(v["arcvisite"], at(where, "arcvisite"));
        if (v.contains("untouched")) e.untouched = boolean(v["untouched"], at(where, "untouched"));
        return e;
    }

    // The file name as given, used as the start of every message.
    std::string file_;
    // The scenario's folder, against which RAO "file" entries are read.
    fs::path folder_;
    // Filled by read_lines before anything else is read; every $line value and lista entry is
    // checked against it.
    std::set<std::string> line_ids_;
    // Filled by read_host from host.Pazienti and checked by read_step.
    std::set<std::string> patient_names_;
};

// Builds the JSON value of a scenario file, refusing what the JSON library
// alone would let through or fail on without a place: a key given twice
// (JSON allows it; in a scenario the second would hide the first), nesting
// deeper than kMaxDepth (no real scenario comes near; a hostile one would
// exhaust the stack of every recursive walk over the value), and a number
// too large for a double. The first problem is kept with its place.
class ScenarioJson : public nlohmann::json_sax<json> {
public:
    // open() refuses when 100 containers are already open, so 100 nested arrays pass and the 101st
    // is refused.
    static constexpr std::size_t kMaxDepth = 100;

    // Keeps only a view of the text, so the text must outlive the reader; place() reads it to turn
    // an offset into a line and column.
    explicit ScenarioJson(std::string_view text) : text_(text) {}

    json& root() { return root_; }
    const std::string& problem() const { return problem_; }

    // Each scalar is written into slot(). Returning true lets sax_parse go on, while a refusal
    // returns false, which stops it.
    bool null() override { return add(json(nullptr)); }
    bool boolean(bool v) override { return add(json(v)); }
    bool number_integer(number_integer_t v) override { return add(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return add(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return add(json(v)); }
    bool string(string_t& v) override { return add(json(std::move(v))); }
    bool binary(binary_t&) override { return refuse(path(), "binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    // Each object frame keeps the keys it has seen. The place reported is that of the enclosing
    // object, so {"a": 1, "a": 2} at the root gives "a: the key is given twice".
    bool key(string_t& k) override
    {
        Frame& top = stack_.back();
        if (!top.keys.insert(k).second) return refuse(at(path_of(stack_.size() - 1), k), "the key is given twice");
        top.key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // The library reports the position after the token, so the token's length is subtracted to
    // point at its start; min keeps the subtraction from going below zero.
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) override
    {
        if (ex.id == 406) // a number beyond the range of a double
            return refuse(path(), "the number " + excerpt(last_token) + " is out of range (" +
                                      place(position - std::min(position, last_token.size())) + ")");
        // Removes the library's bracketed exception name, which ends in "] ", so the message
        // starts with the problem itself.
        std::string what = ex.what();
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        // The last token may be a whole (huge) text: quote its beginning only.
        if (auto p = what.find("; last read: '"); p != std::string::npos)
            what = what.substr(0, p) + "; last read: '" + excerpt(last_token) + "'";
        problem_ = "not valid JSON: " + what;
        return false;
    }

private:
    // value points at the container's place in its parent. The parent gets no new element until
    // this frame is closed, so the pointer stays valid while the frame is on the stack.
    struct Frame {
        json* value;
        std::set<std::string> keys; // objects
        std::string key;            // objects: the key being read
    };

    // Where the next value goes: the root, an array's next element, or an
    // object's current key.
    json* slot()
    {
        // For an array, a null placeholder is appended and returned. For an object, operator[]
        // creates the member under the key just read.
        if (stack_.empty()) return &root_;
        Frame& top = stack_.back();
        if (top.value->is_array()) {
            top.value->push_back(nullptr);
            return &top.value->back();
        }
        return &(*top.value)[top.key];
    }
    bool add(json v)
    {
        *slot() = std::move(v);
        return true;
    }
    bool open(json v)
    {
        // The depth is checked before slot(), so a refused container adds nothing to the tree.
        if (stack_.size() >= kMaxDepth)
            return refuse(path(), "nested more than " + std::to_string(kMaxDepth) + " levels deep");
        json* into = slot();
        *into = std::move(v);
        stack_.push_back({into, {}, {}});
        return true;
    }
    bool close()
    {
        // The parser calls end_object and end_array only after their matching start, so the stack
        // is not empty here.
        stack_.pop_back();
        return true;
    }
    bool refuse(const std::string& where, const std::string& what)
    {
        problem_ = (where.empty() ? std::string() : where + ": ") + what;
        return false;
    }
    // The place of the value about to be read, built only for a message.
    std::string path() const { return path_of(stack_.size()); }
    // The place of the value open at `depth`: each array's element in
    // progress is its last one, except at the top, where it is the next.
    std::string path_of(std::size_t depth) const
    {
        // For example, while the third element of a top-level array is being read, two elements
        // exist and the path is "[2]". In deeper frames, the element in progress has already been
        // appended, which is why size() minus one is used there.
        std::string out;
        for (std::size_t i = 0; i < depth; ++i) {
            const Frame& f = stack_[i];
            if (f.value->is_array())
                out = at(out, f.value->size() - (i + 1 < stack_.size() ? 1 : 0));
            else
                out = at(out, f.key);
        }
        return out;
    }
    // "line L, column C" of the character at `offset`, both from 1.
    std::string place(std::size_t offset) const
    {
        offset = std::min(offset, text_.size());
        const std::string_view before = text_.substr(0, offset);
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t line_start = before.rfind('\n');
        const std::size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    std::string_view text_;
    json root_;
    std::vector<Frame> stack_;
    std::string problem_;
};

} // namespace

Scenario parse_scenario(std::string_view text, const fs::path& file)
{
    const std::string name = file.string();
    ScenarioJson reader(text);
    // sax_parse returns false when the handler refuses. problem() is also checked, and when the
    // parse failed without a recorded problem, the plain message "not valid JSON" is used.
    if (!json::sax_parse(text.begin(), text.end(), &reader) || !reader.problem().empty())
        throw ScenarioError(name + ": " + (reader.problem().empty() ? "not valid JSON" : reader.problem()));
    try {
        // Reader's own errors already carry the file name. This catch covers only exceptions that
        // the JSON library raises during the walk.
        Scenario s = Reader(name, file.parent_path()).read(reader.root());
        s.file = file;
        return s;
    } catch (const json::exception& e) {
        // The checks above come first; a value they let through and the
        // JSON library still refuses is named all the same.
        throw ScenarioError(name + ": " + e.what());
    }
}

// A read failure keeps the FileError's message, turned into a ScenarioError so callers handle a
// single error type.
Scenario load_scenario(const fs::path& file)
{
    std::string text;
    try {
        text = read_regular_file(file);
    } catch (const FileError& e) {
        throw ScenarioError(e.what());
    }
    return parse_scenario(text, file);
}

// Paths keep the order given. A folder contributes the *.json files that files_in_folder returns,
// and a folder with none is an error. An existing path that is not a folder is taken whatever its
// extension. The error_code overloads keep a failed status check from throwing.
std::vector<fs::path> scenario_files(const std::vector<std::string>& paths)
{
    std::vector<fs::path> out;
    for (const auto& p : paths) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> found;
            try {
                found = files_in_folder(p, [](const fs::path& f) { return f.extension() == ".json"; });
            } catch (const FileError& e) {
                throw ScenarioError(e.what());
            }
            if (found.empty()) throw ScenarioError("no scenario files (*.json) in " + p + " or below");
            out.insert(out.end(), found.begin(), found.end());
        } else if (fs::exists(p, ec)) {
            out.emplace_back(p);
        } else {
            // A pattern the shell found nothing for reaches us as it was typed.
            if (p.find_first_of("*?[") != std::string::npos)
                throw ScenarioError(p + ": no file matches this pattern (no scenario files found)");
            throw ScenarioError(p + ": no such file or folder");
        }
    }
    return out;
}

// Expects a shape that Reader::param has accepted. Otherwise the reads of "items" and "lbound"
// below could throw or miss.
Variant make_param(const json& shape, const LineLookup& lines)
{
    if (shape.is_object() && shape.contains("rows")) {
        // Two dimensions; the first varies fastest, as the host stores them.
        const json& rows = shape["rows"];
        auto a = std::make_shared<Array>();
        // The element in row i and column j goes to i + j*n. For rows [[1,2,3],[4,5,6]], n is 2
        // and m is 3, so the 6 at row 1, column 2 lands at index 5. An empty "rows" gives n and m
        // both 0.
        const std::size_t n = rows.size(), m = n ? rows[0].size() : 0;
        a->bounds = {{0, n}, {0, m}};
        a->items.resize(n * m);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < m; ++j) a->items[i + j * n] = to_variant(rows[i][j], lines);
        return Variant(a);
    }
    const json& items = shape.is_object() ? shape["items"] : shape;
    // A plain array starts at index 0; the object form starts at its lbound, which was checked to
    // fit 32 bits when it was read.
    const int32_t lower = shape.is_object() ? shape["lbound"].get<int32_t>() : 0;
    std::vector<Variant> values;
    for (const auto& item : items) values.push_back(to_variant(item, lines));
    return Variant(Array::vector(std::move(values), lower));
}

// Every file is read even after an invalid one, so all the invalid files are printed to err (and
// added to `invalid` when it is given). Any invalid file gives nullopt, so nothing runs. A path
// that cannot be listed ends the load at once, without an entry in `invalid`.
std::optional<std::vector<Scenario>> load_scenarios(const std::vector<std::string>& paths, std::ostream& err,
                                                    std::vector<InvalidScenarioFile>* invalid)
{
    std::vector<Scenario> scenarios;
    bool any_invalid = false;
    try {
        for (const auto& file : scenario_files(paths)) {
            try {
                scenarios.push_back(load_scenario(file));
            } catch (const ScenarioError& ex) {
                err << ex.what() << "\n";
                if (invalid) invalid->push_back({file.generic_string(), ex.what()});
                any_invalid = true;
            }
        }
    } catch (const ScenarioError& ex) {
        err << ex.what() << "\n";
        return std::nullopt;
    }
    if (any_invalid) return std::nullopt;
    return scenarios;
}

} // namespace rgl::host

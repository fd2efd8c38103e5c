// A practice's morning from its trace: the events of one process and day
// joined into one scenario of consecutive steps. The trace numbers the lines
// each event met afresh; the session tells which host line each one was,
// carries the values the rule read and wrote from one event to the next,
// keeps Prescrizione.Lista as the host did, and refuses a trace where the
// host changed something between events that the trace does not show.
#include "host/replay/replay_session.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "host/replay/replay.h"
#include "host/replay/replay_event.h"

namespace rgl::host {

namespace {

// Where a line's ID ends and the part of it that names a member object
// ("3.Catalogo") begins.
std::pair<std::string, std::string> split_line(const std::string& id)
{
    const auto dot = id.find('.');
    if (dot == std::string::npos) return {id, {}};
    return {id.substr(0, dot), id.substr(dot)};
}

bool is_value_object(const json& v)
{
    return v.is_object() &&
           (v.contains("$nothing") || v.contains("$empty") || v.contains("$line") || v.contains("$object"));
}

bool is_fault_key(const std::string& k) { return k == "$missing" || k == "$fail"; }

// What a message says of a value: texts quoted by their beginning.
std::string said(const json& v)
{
    if (v.is_string()) return shown_text(v.get_ref<const std::string&>());
    return excerpt(compact(v));
}

// A value's key in the session ("line\n2\nPriorita") told to people.
std::string described(const std::vector<std::string>& key)
{
    if (key.at(0) == "line") {
        std::string member;
        for (std::size_t i = 2; i < key.size(); ++i) member += (i > 2 ? "." : "") + key[i];
        return "line " + key.at(1) + "'s " + member;
    }
    if (key.size() == 4 && key[1] == "Utente" && key[2] == "Items") return "Utente.Items " + shown_text(key[3]);
    if (key.size() == 3 && key[1] == "Variabile") return "Variabile(" + shown_text(key[2]) + ")";
    if (key.size() == 4 && key[1] == "Archivio" && key[2] == "Priorita")
        return "Archivio.Priorita.Descrizione(" + shown_text(key[3]) + ")";
    std::string path;
    for (std::size_t i = 1; i < key.size(); ++i) path += (i > 1 ? "." : "") + key[i];
    return path;
}

std::string joined(const std::vector<std::string>& key)
{
    std::string out;
    for (const auto& k : key) out += k + '\n';
    return out;
}

// Lines as the trace meets them: in Param, in the list's enumeration, in
// the host calls; each once, in that order.
void lines_met(const json& v, std::vector<std::string>& out, int depth = 0)
{
    if (depth > kMaxTraceDepth) return;
    if (const std::string id = line_of(v); !id.empty()) {
        const std::string head = split_line(id).first;
        if (std::find(out.begin(), out.end(), head) == out.end()) out.push_back(head);
        return;
    }
    if (v.is_array() || v.is_object())
        for (const auto& x : v) lines_met(x, out, depth + 1);
}

// The trace with every line renamed: {"$line": ID} values and line:ID paths.
json renamed(const json& v, const std::map<std::string, std::string>& ids, int depth = 0)
{
    if (depth > kMaxTraceDepth) return v;
    if (const std::string id = line_of(v); !id.empty()) {
        const auto [head, rest] = split_line(id);
        return json{{"$line", ids.at(head) + rest}};
    }
    if (v.is_array()) {
        json out = json::array();
        for (const auto& x : v) out.push_back(renamed(x, ids, depth + 1));
        return out;
    }
    if (v.is_object()) {
        json out = json::object();
        for (const auto& [k, x] : v.items()) out[k] = renamed(x, ids, depth + 1);
        return out;
    }
    return v;
}

std::string renamed_path(const std::string& path, const std::map<std::string, std::string>& ids)
{
    if (!path.starts_with("line:")) return path;
    const auto [head, rest] = split_line(path.substr(5));
    return "line:" + ids.at(head) + rest;
}

// Param's elements by index, for the plain and the lbound forms.
std::optional<json> param_at(const json& param, long long index)
{
    if (param.is_array()) {
        if (index < 0 || index >= static_cast<long long>(param.size())) return std::nullopt;
        return param[static_cast<std::size_t>(index)];
    }
    if (param.is_object() && param.contains("lbound") && param["lbound"].is_number_integer() &&
        param.contains("items") && param["items"].is_array()) {
        const long long at = index - param["lbound"].get<long long>();
        if (at < 0 || at >= static_cast<long long>(param["items"].size())) return std::nullopt;
        return param["items"][static_cast<std::size_t>(at)];
    }
    return std::nullopt;
}

// The objects whose faults a scenario can set, as a fault's key names them.
bool fault_settable(const std::string& path)
{
    static const char* const kObjects[] = {"clsRegole",
                                           "clsRegole.Utente",
                                           "clsRegole.Utente.Items",
                                           "clsRegole.Paziente",
                                           "clsRegole.Prescrizione",
                                           "clsRegole.Prescrizione.Lista",
                                           "clsRegole.Framework",
                                           "clsRegole.Framework.TaskDialog",
                                           "clsRegole.Framework.TaskDialog.TaskDialog1",
                                           "clsRegole.DB",
                                           "clsRegole.Archivio",
                                           "clsRegole.Archivio.Priorita",
                                           "clsRegole.Archivio.RAO"};
    if (path.starts_with("line:") || path.starts_with("rao:")) return true;
    return std::find(std::begin(kObjects), std::end(kObjects), path) != std::end(kObjects);
}

struct Known {
    json value;
    std::size_t event; // the last event that read or wrote it
};

// A host call as a fault marker would catch it.
struct CallUse {
    std::string object; // the scenario's object: the path, every catalogue as one, each patient apart
    std::string verb, member;
    std::string error;  // "missing", "failed", or empty for a call that succeeded
    std::string text;   // the call as expect.calls writes it
    std::size_t event, line;
    std::string event_name;
};

class SessionReplay {
public:
    explicit SessionReplay(std::vector<std::pair<std::size_t, std::string>>& warnings) : warnings_(warnings) {}

    void add(const SessionEvent& e)
    {
        const json& trace = e.trace;
        event_ = e.number;
        line_ = e.line;
        std::vector<std::string> ignored;
        const ReplayedEvent local = replay_event(trace, ignored);
        event_name_ = local.step["event"].get<std::string>();
        const std::string kind = lower_ascii(event_name_);

        json step_lista = json::object();
        const std::map<std::string, std::string> ids = identify(trace, local, kind, step_lista);
        json named = trace;
        named["param"] = renamed(trace["param"], ids);
        named["param_after"] = renamed(trace["param_after"], ids);
        for (json& c : named["calls"]) {
            if (!c.is_object()) continue;
            if (c.contains("path") && c["path"].is_string()) c["path"] = renamed_path(c["path"].get<std::string>(), ids);
            if (c.contains("args")) c["args"] = renamed(c["args"], ids);
            if (c.contains("result")) c["result"] = renamed(c["result"], ids);
        }
        std::vector<std::string> said;
        ReplayedEvent event = replay_event(named, said);
        for (std::string& w : said)
            if (std::none_of(warnings_.begin(), warnings_.end(), [&w](const auto& x) { return x.second == w; }))
                warnings_.emplace_back(line_, std::move(w));

        json step = std::move(event.step);
        patient(event.host, step);
        if (!step_lista.empty()) step["lista"] = std::move(step_lista);
        merge(event.host, host_, {"host"});
        for (auto& [id, values] : event.lines.items()) merge(values, lines_[id], {"line", id});
        raos(event);
        writes(event, step);
        uses(named);
        join(step);
        steps_.push_back(std::move(step));
    }

    json scenario(const std::string& name)
    {
        check_faults();
        json host = host_;
        if (enumerated_) host["Prescrizione"]["Lista"] = first_list_;
        if (catalogues_) {
            json& list = host["Archivio"]["RAO"];
            list = json::array();
            for (auto& [key, rao] : raos_) {
                if (!rao.contains("xml")) rao["xml"] = "";  // the rule never read its text
                list.push_back(rao);
            }
        }
        return {{"name", name}, {"lista", "host"}, {"host", host}, {"lines", lines_}, {"steps", steps_}};
    }

private:
    [[noreturn]] void refuse(const std::string& why) const
    {
        throw TraceError("event " + std::to_string(event_) + " (" + event_name_ + "): " + why);
    }

    std::string new_id() { return std::to_string(next_id_++); }

    // Which session line each line of the event is, and how the list
    // changed before it (`lista`).
    std::map<std::string, std::string> identify(const json& trace, const ReplayedEvent& local, const std::string& kind,
                                                json& lista)
    {
        std::vector<std::string> met;  // the event's own numbering, in order
        lines_met(trace["param"], met);
        lines_met(trace["param_after"], met);
        const json* listed = nullptr;  // the first enumeration's items
        for (const json& c : trace["calls"])
            if (c.is_object() && c.value("verb", "") == "enum" && c.value("path", "") == "clsRegole.Prescrizione.Lista" &&
                c.contains("result") && c["result"].is_array()) {
                if (!listed) listed = &c["result"];
                else if (*listed != c["result"])
                    refuse("Prescrizione.Lista held other lines at its second enumeration within the event");
            }
        if (listed) lines_met(*listed, met);
        for (const json& c : trace["calls"])
            if (c.is_object()) {
                if (c.contains("path") && c["path"].is_string() && c["path"].get<std::string>().starts_with("line:"))
                    lines_met(json{{"$line", c["path"].get<std::string>().substr(5)}}, met);
                lines_met(c.value("args", json()), met);
                lines_met(c.value("result", json()), met);
            }

        // Decided first, numbered after: a new line takes the next session
        // ID in the order the event met it.
        std::map<std::string, std::string> ids;
        std::vector<std::string> prepended, appended;  // the event's IDs of lines new to the list
        if (listed) {
            std::vector<std::string> items;
            for (const json& item : *listed) {
                const std::string id = line_of(item);
                if (id.empty()) refuse("Prescrizione.Lista listed something other than a line");
                if (std::find(items.begin(), items.end(), id) != items.end())
                    refuse("Prescrizione.Lista listed line " + id + " twice");
                items.push_back(id);
            }
            std::size_t have = listed_.size();
            if (!enumerated_ && items.size() > have) {
                // Lines listed before the trace began: the host's list at the start.
                prepended.assign(items.begin(), items.end() - static_cast<std::ptrdiff_t>(have));
                have = items.size();
            }
            const std::size_t common = std::min(have, items.size());
            const std::size_t skip = have - common;  // the session's lines the host no longer lists
            json removed = json::array();
            for (std::size_t i = 0; i < skip; ++i) removed.push_back(listed_[i]);
            for (std::size_t i = 0; i < common; ++i) {
                const std::size_t at = i + skip;
                if (at < prepended.size()) continue;
                ids[items[i]] = listed_[at - prepended.size()];
            }
            for (std::size_t i = common; i < items.size(); ++i) appended.push_back(items[i]);
            if (!removed.empty()) {
                lista["remove"] = removed;
                listed_.erase(listed_.begin(), listed_.begin() + static_cast<std::ptrdiff_t>(skip));
            }
        }
        // Param's other lines: a line sent to beforeadd is new; one refreshed
        // or paired is the listed line whose values agree with what the event
        // read, else a line the host never listed.
        std::vector<std::string> taken;
        for (const auto& [id, sid] : ids) taken.push_back(sid);
        const bool matches = kind == "prescrizione.refresh" || kind == "prescrizione.associabili";
        std::vector<std::string> in_param;
        lines_met(trace["param"], in_param);
        for (const std::string& id : in_param) {
            if (ids.count(id) || !matches) continue;
            const json& read = local.lines.contains(id) ? local.lines[id] : json::object();
            for (const std::string& sid : listed_) {
                if (std::find(taken.begin(), taken.end(), sid) != taken.end() || !agrees(read, {"line", sid})) continue;
                ids[id] = sid;
                taken.push_back(sid);
                break;
            }
        }
        for (const std::string& id : met)
            if (!ids.count(id)) ids[id] = new_id();

        if (listed) {
            for (const std::string& id : prepended) first_list_.push_back(ids[id]);
            listed_.insert(listed_.begin(), first_list_.end() - static_cast<std::ptrdiff_t>(prepended.size()),
                           first_list_.end());
            if (!appended.empty()) {
                json added = json::array();
                for (const std::string& id : appended) {
                    added.push_back(ids[id]);
                    listed_.push_back(ids[id]);
                }
                lista["add"] = added;
            }
            enumerated_ = true;
        }
        return ids;
    }

    // Whether every value the event read of a line is what the session
    // knows of that line (a value it does not know agrees).
    bool agrees(const json& read, const std::vector<std::string>& key) const
    {
        for (const auto& [k, v] : read.items()) {
            if (is_fault_key(k)) continue;
            std::vector<std::string> at = key;
            at.push_back(k);
            if (v.is_object() && !is_value_object(v)) {
                if (!agrees(v, at)) return false;
                continue;
            }
            if (auto found = known_.find(joined(at)); found != known_.end() && found->second.value != v) return false;
        }
        return true;
    }

    // The patient: the region the event read, the first one the file's own
    // Paziente, each other one a patient of Pazienti.
    void patient(json& host, json& step)
    {
        if (!host.contains("Paziente")) return;
        json event_patient = std::move(host["Paziente"]);
        host.erase("Paziente");
        if (event_patient.contains("CodiceRegione")) {
            const json region = event_patient["CodiceRegione"];
            event_patient.erase("CodiceRegione");
            auto found = std::find(regions_.begin(), regions_.end(), region);
            const std::size_t index = static_cast<std::size_t>(found - regions_.begin());
            if (found == regions_.end()) {
                regions_.push_back(region);
                patient_object(index)["CodiceRegione"] = region;
            }
            if (index != patient_) step["paziente"] = index ? json(patient_name(index)) : json();
            patient_ = index;
        }
        merge(event_patient, patient_object(patient_), {"host", "Paziente"});
    }

    static std::string patient_name(std::size_t index) { return "paziente " + std::to_string(index + 1); }

    json& patient_object(std::size_t index)
    {
        json& p = index ? host_["Pazienti"][patient_name(index)] : host_["Paziente"];
        if (!p.is_object()) p = json::object();
        return p;
    }

    // The event's view of the host joined to the session's: a value the
    // session knows must be the one the event read; one it does not know is
    // the host's from the start. Faults add up.
    void merge(const json& event, json& into, const std::vector<std::string>& key)
    {
        if (!into.is_object()) into = json::object();
        for (const auto& [k, v] : event.items()) {
            if (is_fault_key(k)) {
                for (const json& m : v)
                    if (!into.contains(k) || std::find(into[k].begin(), into[k].end(), m) == into[k].end())
                        into[k].push_back(m);
                continue;
            }
            if (key.size() == 1 && key[0] == "host" && k == "Prescrizione") {
                json rest = v;
                rest.erase("Lista");  // the session keeps the list
                merge(rest, into[k], {"host", k});
                continue;
            }
            if (key.size() == 2 && key[1] == "Archivio" && k == "RAO") continue;  // the catalogues, apart
            std::vector<std::string> at = key;
            at.push_back(k);
            if (v.is_object() && !is_value_object(v)) {
                merge(v, into[k], at);
                continue;
            }
            const std::string name = joined(at);
            json seen = v;
            if (at[0] == "line" && at.size() == 3 && lower_ascii(k) == "notaprescrizionefissa")
                seen = own_note(at, v, into, k);
            else if (!known_.count(name))
                into[k] = v;
            check(name, at, seen);
        }
    }

    // The note the host appended to in earlier events, the line's own note
    // unknown then: what the event read ends with what was appended.
    json own_note(const std::vector<std::string>& at, const json& v, json& into, const std::string& k)
    {
        const std::string name = joined(at);
        auto pending = pending_notes_.find(at[1]);
        if (known_.count(name)) return v;
        if (pending == pending_notes_.end()) {
            into[k] = v;
            return v;
        }
        const std::string text = v.is_string() ? v.get<std::string>() : std::string();
        if (!v.is_string() || !text.ends_with(pending->second.first))
            refuse(described(at) + " had " + shown_text(pending->second.first) + " appended in event " +
                   std::to_string(pending->second.second) + ", the event read " + said(v) +
                   "; the trace does not show how it changed");
        into[k] = text.substr(0, text.size() - pending->second.first.size());
        pending_notes_.erase(pending);
        return v;
    }

    void check(const std::string& name, const std::vector<std::string>& at, const json& v)
    {
        auto found = known_.find(name);
        if (found != known_.end() && found->second.value != v)
            refuse(described(at) + " was " + said(found->second.value) + " after event " +
                   std::to_string(found->second.event) + ", the event read " + said(v) +
                   "; the trace does not show how it changed");
        known_[name] = {v, event_};
    }

    void raos(const ReplayedEvent& event)
    {
        if (event.host.contains("Archivio") && event.host["Archivio"].contains("RAO")) catalogues_ = true;
        for (const auto& [path, rao] : event.raos) {
            const std::string key = rao.value("codice", "") + "\n" + rao.value("regione", "");
            json& have = raos_[key];
            if (have.is_null()) have = {{"codice", rao["codice"]}, {"regione", rao["regione"]}};
            if (!rao.contains("xml")) continue;
            if (have.contains("xml") && have["xml"] != rao["xml"])
                refuse("the RAO catalogue " + shown_text(rao.value("codice", "")) + " of region " +
                       shown_text(rao.value("regione", "")) + " was " + said(have["xml"]) + " after event " +
                       std::to_string(rao_read_[key]) + ", the event read " + said(rao["xml"]) +
                       "; the trace does not show how it changed");
            have["xml"] = rao["xml"];
            rao_read_[key] = event_;
        }
    }

    // What the rule wrote stays for the events after it.
    void writes(const ReplayedEvent& event, const json& step)
    {
        const json& expect = step["expect"];
        std::set<std::string> noted;  // lines whose note the rule wrote
        if (expect.contains("lines"))
            for (const auto& [id, members] : expect["lines"].items())
                for (const auto& [m, v] : members.items()) {
                    json value = v;
                    if (lower_ascii(m) == "notaprescrizionefissa") {
                        noted.insert(id);
                        pending_notes_.erase(id);
                        if (auto more = event.appended.find("line:" + id); more != event.appended.end() && v.is_string())
                            value = v.get<std::string>() + more->second;
                    }
                    known_[joined({"line", id, m})] = {value, event_};
                }
        for (const auto& [path, text] : event.appended) {
            const std::string id = path.substr(5);
            if (path.find('.') != std::string::npos || noted.count(id)) continue;
            const std::string name = joined({"line", id, "NotaPrescrizioneFissa"});
            if (auto found = known_.find(name); found != known_.end() && found->second.value.is_string())
                found->second = {found->second.value.get<std::string>() + text, event_};
            else {
                auto& pending = pending_notes_[id];
                pending = {pending.first + text, event_};
            }
        }
        for (const auto& [k, v] : event.items_set) known_[joined({"host", "Utente", "Items", k})] = {v, event_};
        if (expect.contains("host"))
            for (const auto& [path, v] : expect["host"].items()) {
                std::vector<std::string> at{"host"};
                for (std::size_t start = 0;;) {
                    const auto dot = path.find('.', start);
                    at.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
                    if (dot == std::string::npos) break;
                    start = dot + 1;
                }
                known_[joined(at)] = {v, event_};
            }
    }

    // Each host call of the event, for the faults that a scenario sets for
    // the whole file.
    void uses(const json& trace)
    {
        for (const json& c : trace["calls"]) {
            std::string object = c["path"].get<std::string>();
            if (!fault_settable(object)) continue;
            if (object.starts_with("rao:")) object = "rao:";
            if (object == "clsRegole.Paziente") object += "@" + std::to_string(patient_);
            const std::string verb = c["verb"].get<std::string>();
            const std::string member = c["member"].get<std::string>();
            std::string text = verb + " " + c["path"].get<std::string>() + (verb == "enum" ? "" : "." + member);
            uses_.push_back({object, verb, lower_ascii(member), c.value("error", ""), std::move(text), event_, line_,
                             event_name_});
        }
    }

    // A line sent to beforeadd and not refused joins the list, as the
    // replacement host's "lista": "host" does.
    void join(const json& step)
    {
        if (lower_ascii(step["event"].get<std::string>()) != "prescrizione.beforeadd") return;
        const json& after = step["expect"].contains("param") ? step["expect"]["param"] : step["param"];
        if (after.is_object() && (!after.contains("lbound") || !after["lbound"].is_number_integer() ||
                                  after["lbound"].get<long long>() > 0))
            return;
        const auto line = param_at(after, 0);
        const auto refused = param_at(after, 1);
        if (!line || !refused || *refused != json(false)) return;
        const std::string id = line_of(*line);
        if (id.empty() || std::find(listed_.begin(), listed_.end(), id) != listed_.end()) return;
        listed_.push_back(id);
    }

    void check_faults() const
    {
        // The calls that succeeded, by object and member: a trace of many
        // failures is not checked against every call.
        std::multimap<std::string, const CallUse*> succeeded;
        for (const CallUse& use : uses_)
            if (use.error.empty()) succeeded.emplace(use.object + "\n" + use.member, &use);
        for (const CallUse& fault : uses_) {
            if (fault.error.empty()) continue;
            const auto [from, to] = succeeded.equal_range(fault.object + "\n" + fault.member);
            for (auto it = from; it != to; ++it) {
                const CallUse& use = *it->second;
                if (use.event == fault.event || (fault.error != "missing" && use.verb != fault.verb)) continue;
                throw SessionError(fault.line, "event " + std::to_string(fault.event) + " (" + fault.event_name +
                                                   "): the host call " + quote(fault.text) + " failed there and " +
                                                   quote(use.text) + " succeeded in event " +
                                                   std::to_string(use.event) +
                                                   "; a scenario's faults hold for the whole file: replay the event "
                                                   "alone (--event " +
                                                   std::to_string(fault.event) + ")");
            }
        }
    }

    std::vector<std::pair<std::size_t, std::string>>& warnings_;
    std::size_t event_ = 0, line_ = 0;
    std::string event_name_;
    std::size_t next_id_ = 1;
    json host_ = json::object();
    json lines_ = json::object();
    json steps_ = json::array();
    json first_list_ = json::array();          // host.Prescrizione.Lista
    std::vector<std::string> listed_;           // the host's list after the last event
    bool enumerated_ = false;                   // an event has listed the lines
    std::map<std::string, Known> known_;        // the host's values as the last event left them
    std::map<std::string, std::pair<std::string, std::size_t>> pending_notes_;  // line -> appended, when
    std::vector<json> regions_;                 // each patient's region; the first is Paziente's
    std::size_t patient_ = 0;
    bool catalogues_ = false;                   // an event looked catalogues up
    std::map<std::string, json> raos_;          // "codice\nregione" -> the catalogue
    std::map<std::string, std::size_t> rao_read_;
    std::vector<CallUse> uses_;
};

} // namespace

json replay_session_scenario(const std::vector<SessionEvent>& events,
                             std::vector<std::pair<std::size_t, std::string>>& warnings)
{
    if (events.empty()) throw SessionError(0, "no event in the file");
    // One process and one day: the file's name says so, each line must too.
    json process;
    std::string day;
    for (const SessionEvent& e : events) {
        try {
            if (!e.trace.is_object()) throw TraceError("a trace line is a JSON object");
            const json& pid = trace_member(e.trace, "process", json::value_t::number_integer, "a number");
            const std::string& time =
                trace_member(e.trace, "time", json::value_t::string, "a text").get_ref<const std::string&>();
            if (time.size() < 10 || time[4] != '-' || time[7] != '-')
                throw TraceError("the trace's \"time\" " + shown_text(time) + " is not a UTC time");
            const std::string date = time.substr(0, 10);
            if (process.is_null()) {
                process = pid;
                day = date;
            } else if (pid != process || date != day) {
                const json name = e.trace.contains("event") ? e.trace["event"] : json();
                throw TraceError("event " + std::to_string(e.number) + " (" +
                                 (name.is_string() ? name.get<std::string>() : compact(name)) + ") is " +
                                 (pid != process ? "of process " + pid.dump() + ", the events before it of process " +
                                                       process.dump()
                                                 : "of " + date + ", the events before it of " + day) +
                                 ": a session is one process on one day (replay the event alone with --event " +
                                 std::to_string(e.number) + ")");
            }
        } catch (const SessionError&) {
            throw;
        } catch (const TraceError& x) {
            throw SessionError(e.line, x.what());
        }
    }
    SessionReplay session(warnings);
    for (const SessionEvent& e : events) {
        try {
            session.add(e);
        } catch (const SessionError&) {
            throw;
        } catch (const TraceError& x) {
            throw SessionError(e.line, x.what());
        }
    }
    json scenario = session.scenario("replay of the session of process " + process.dump() + " on " + day + " (" +
                                     count(events.size(), "event", "events") + ")");
    try {
        check_replayed_scenario(scenario);
    } catch (const SessionError&) {
        throw;
    } catch (const TraceError& x) {
        throw SessionError(0, x.what());
    }
    return scenario;
}

} // namespace rgl::host

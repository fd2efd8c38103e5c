/*
 * Builds one markdown table per host event, listing which members of which host objects the
 * scenarios read, write and call, and checks or rewrites those tables between two markers in a
 * document. contract_tables runs every scenario step by step in a Session and files each Access
 * entry of the journal under an ObjectName. Only steps with a known event are recorded, and the
 * tables come out in event_names order. command_contract reads the document and finds the markers
 * before building the tables. It then prints the tables, compares them, or replaces the text
 * between the markers through an OutputFile committed last.
 */
#include "host/commands/contract.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <tuple>

#include "host/io/console.h"
#include "host/io/files.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"
#include "host/scenarios/values.h"

namespace rgl::host {

namespace {

// A host object as the guide names it: the rule-set objects by path, then
// the lines and what the archive gives (the rank and the path order the rows).
struct ObjectName {
    // Orders the rows: 0 rule-set objects, 1 prescription lines, 2 a line's Catalogo, 3 the getRAO
    // object.
    int rank;
    std::string path;
    std::string words;
    // words is not compared, so every line path, with its empty path, falls into one row per rank.
    auto operator<=>(const ObjectName& o) const { return std::tie(rank, path) <=> std::tie(o.rank, o.path); }
};

ObjectName object_name(const std::string& path)
{
    // rfind from position 0 tests for a prefix only.
    if (path.rfind("line:", 0) == 0) {
        // The size check keeps compare from starting before the text; "line:3.Catalogo" ends in
        // ".Catalogo" and ranks 2.
        const bool catalogue = path.size() > 9 && path.compare(path.size() - 9, 9, ".Catalogo") == 0;
        return catalogue ? ObjectName{2, "", "a prescription line's `Catalogo`"}
                         : ObjectName{1, "", "a prescription line"};
    }
    if (path.rfind("rao:", 0) == 0) return {3, "", "the object `Archivio.RAO.getRAO` returns"};
    // Any other path keeps itself as the key, so these rows sort by path.
    return {0, path, "`" + path + "`"};
}

// Sets ignore duplicates, so a member used in many steps or scenarios is listed once.
struct Uses {
    std::set<std::string> reads, writes, calls;
};

// Members in alphabetical order, without regard to case, each in backquotes.
std::string cell(const std::set<std::string>& members)
{
    std::vector<std::string> sorted(members.begin(), members.end());
    // Case is ignored only for ASCII letters, through lower_ascii.
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return lower_ascii(a) < lower_ascii(b); });
    std::string out;
    // A member that starts with '(' is a description, such as the _NewEnum note, and is written
    // without backquotes; an empty set gives an empty cell.
    for (const auto& m : sorted) out += (out.empty() ? "" : ", ") + (m.front() == '(' ? m : "`" + m + "`");
    return out;
}

} // namespace

std::string contract_tables(const std::vector<std::string>& paths, const RunOptions& options)
{
    // event -> object (rank, name) -> members
    std::map<std::string, std::map<ObjectName, Uses>> events;
    for (const auto& file : scenario_files(paths)) {
        const Scenario scenario = load_scenario(file);
        Session session(scenario, options);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            // Lower-cased so that the step's spelling of the event does not matter when it is
            // looked up in event_names.
            const std::string event = lower_ascii(scenario.steps[i].event);
            const auto& known = event_names();
            // The step runs even when its event is not known, so later steps see its effects; only
            // its recording is skipped.
            session.run_step(i);
            if (std::find(known.begin(), known.end(), event) == known.end()) continue;
            auto& objects = events[event];
            // An entry seen again after a later step adds nothing, since the sets keep one copy.
            for (const auto& entry : session.host().journal().entries()) {
                const auto* a = std::get_if<Access>(&entry);
                if (!a) continue;
                Uses& uses = objects[object_name(a->path)];
                switch (a->kind) {
                case Access::Kind::Get: uses.reads.insert(a->member); break;
                case Access::Kind::Put: uses.writes.insert(a->member); break;
                case Access::Kind::Call: uses.calls.insert(a->member); break;
                // Enumeration is shown as a read, with a description in place of a member name.
                case Access::Kind::Enum: uses.reads.insert("(its items, by `_NewEnum`)"); break;
                }
            }
        }
    }
    std::string out;
    // Going by event_names gives every known event a heading, in that order, even one that no
    // scenario reaches.
    for (const auto& event : event_names()) {
        const auto found = events.find(event);
        out += "\n#### \"" + event + "\"\n\n";
        if (found == events.end() || found->second.empty()) {
            out += "No host object is used.\n";
            continue;
        }
        out += "| Host object | Read | Written | Called |\n|---|---|---|---|\n";
        // Rows follow ObjectName order: rank first, then path.
        for (const auto& [object, uses] : found->second)
            out += "| " + object.words + " | " + cell(uses.reads) + " | " + cell(uses.writes) + " | " +
                   cell(uses.calls) + " |\n";
    }
    return out;
}

int command_contract(const std::vector<std::string>& paths, const std::string& document, bool update,
                     const RunOptions& options, std::ostream& out, std::ostream& err)
{
    // The document first, read as every other input is, and made ready to
    // be replaced: a FIFO or a device is refused before anything runs.
    std::string text;
    // Engaged only with --update; opening the output here makes an unfit target fail before any
    // scenario runs.
    std::optional<OutputFile> replaced;
    if (!document.empty()) {
        try {
            text = read_regular_file(document);
            if (update) replaced.emplace(document);
        } catch (const FileError& ex) {
            err << ex.what() << "\n";
            return 2;
        }
    }
    const auto begin = text.find(kContractBegin);
    // The end marker is looked for only after the begin marker, so one that stands before it is
    // not taken.
    const auto end = begin == std::string::npos ? std::string::npos : text.find(kContractEnd, begin);
    // Without a document the text is empty, so a missing marker is an error only when a document
    // is named.
    if (!document.empty() && end == std::string::npos) {
        err << document << ": the markers of the generated host members are missing (" << kContractBegin << " ... "
            << kContractEnd << ")\n";
        return 2;
    }
    std::string tables;
    try {
        tables = contract_tables(paths, options);
    } catch (const ScenarioError& ex) {
        err << ex.what() << "\n";
        return 2;
    } catch (const std::exception& ex) {
        err << "the host could not run the scenarios: " << ex.what() << "\n";
        return 2;
    }
    if (document.empty()) {
        out << tables;
        return 0;
    }
    // The block starts right after the begin marker and ends where the end marker starts.
    const std::size_t from = begin + std::string(kContractBegin).size();
    const std::string current = text.substr(from, end - from);
    // The block holds the tables plus one trailing newline; the tables begin with a newline of
    // their own.
    const std::string wanted = tables + "\n";
    if (current == wanted) {
        out << document << ": the host members are current\n";
        return 0;
    }
    // In check mode a difference exits 1, not 2, and nothing is written.
    if (!update) {
        err << document << ": the host members differ from what the scenarios show the rule using; "
            << "give --update instead of --check to write them in\n";
        return 1;
    }
    text.replace(from, end - from, wanted);
    try {
        // replaced is engaged here: a document is named and update is set, or this line would not
        // be reached.
        replaced->stream() << text;
        // The whole new text is written before the commit.
        replaced->commit();
    } catch (const FileError& ex) {
        err << ex.what() << "\n";
        return 2;
    }
    out << document << ": host members regenerated\n";
    return 0;
}

} // namespace rgl::host

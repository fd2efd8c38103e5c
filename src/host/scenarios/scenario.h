// A scenario file, read and checked as a whole before anything runs: the
// host's setup, the lines, and the steps with their dialog entries and
// expectations. A file that is not a valid scenario is refused with the
// place in it (a JSON path such as steps[2].dialogs[0].msgbox) and what is
// wrong.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/form.h"
#include "host/archive/archive.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/values.h"

namespace rgl::host {

class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Values of a host object by member name, and its injected faults.
struct ObjectSetup {
    std::vector<std::pair<std::string, json>> values;
    Faults faults;
};

struct RaoEntry {
    std::string codice;
    std::string regione;
    std::string text; // the catalogue text, inline or read from its file
};

struct HostSetup {
    Faults regole; // markers on clsRegole itself
    ObjectSetup utente, items, paziente, prescrizione, framework, archivio, priorita, db;
    std::vector<std::pair<std::string, json>> variabili;
    std::vector<RaoEntry> rao;
    std::vector<ArcvisiteRow> arcvisite;
    std::vector<std::string> lista; // line IDs, in the host's order
    // Markers on the objects that have no key of their own (host.faults):
    // the RAO archive, every catalogue it finds, the task dialog and its
    // component, the prescription's list.
    Faults rao_archivio, rao_found, task_dialog, task_dialog1, lista_faults;
    // The parts of the archive that the file gives (a part left out is what
    // the archive holds).
    bool gives_items = false, gives_priorita = false, gives_rao = false, gives_arcvisite = false;
    // Further patients by name (host.Pazienti), for steps that name one.
    std::vector<std::pair<std::string, ObjectSetup>> pazienti;
};

struct LineSetup {
    std::string id;
    ObjectSetup members;
    std::optional<ObjectSetup> catalogo; // when given as an object
};

struct MsgBoxEntry {
    std::string answer; // "ok", "yes", "no"
    std::optional<std::string> title;
    std::optional<int32_t> style;
    std::optional<std::string> text;
};

struct TaskDialogEntry {
    bool cancel = false;
    int32_t id = 0;
    bool verification = false;
    json expect; // an object, or null
};

struct FormAction {
    enum class Kind { Type, Select, Focus, DblClick, Group, Click, Key, Close, Check };
    Kind kind = Kind::Close;
    std::string control;
    std::string text;
    int row = 0;
    std::optional<int> column;
    FormKey key = FormKey::Esc;
    json check;        // path -> value
    std::string where; // "dialog 1, action 3": its place in the step, counted from 1
};

struct FormEntry {
    std::string name;
    std::vector<FormAction> actions;
};

struct DialogEntry {
    std::string where; // "dialog 2": its place in the step, counted from 1
    std::variant<MsgBoxEntry, TaskDialogEntry, FormEntry> what;
};

struct Expect {
    json param; // null when not stated
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, json>>>> lines;
    std::vector<std::pair<std::string, json>> host;
    std::optional<std::vector<std::string>> statements;
    std::optional<std::vector<ArcvisiteRow>> arcvisite;
    std::optional<std::vector<std::string>> calls;
    bool untouched = false;
};

struct Step {
    std::string note;                    // a word for the account, shown before the step
    // The patient from this step on: a name of host.Pazienti, or "" for the
    // file's own Paziente (written null); unset, the patient stays.
    std::optional<std::string> paziente;
    // Lines that leave Prescrizione.Lista, then lines that join it at its
    // end, before the event is sent.
    std::vector<std::string> lista_remove, lista_add;
    std::string event;
    int32_t option = 1;
    json param; // an array, {"lbound", "items"} or {"rows"}
    std::vector<DialogEntry> dialogs;
    Expect expect;
};

struct Scenario {
    std::filesystem::path file;
    std::string name;
    HostSetup host;
    std::vector<LineSetup> lines;
    std::vector<Step> steps;
    // "lista": "host": after each prescrizione.beforeadd the replacement
    // host lists the line the rule accepted, as the host does. Otherwise
    // ("file") the list changes only where a step says so.
    bool host_lista = false;
};

// Reads and checks a scenario; `file` names it in messages and anchors the
// files of RAO entries. Throws ScenarioError.
Scenario parse_scenario(std::string_view text, const std::filesystem::path& file);
Scenario load_scenario(const std::filesystem::path& file);

// The scenario files named on the command line: files as given, folders
// searched recursively for *.json; sorted. Throws ScenarioError for a path
// that does not exist.
std::vector<std::filesystem::path> scenario_files(const std::vector<std::string>& paths);

// A scenario file that could not be read, and why (ScenarioError's text).
struct InvalidScenarioFile {
    std::string file;  // with / between folders
    std::string message;
};

// Every scenario under `paths`, all or none: each file that is not a valid
// scenario (or a path that cannot be read) is reported on `err`, and on
// `invalid` when given, and then nothing is returned.
std::optional<std::vector<Scenario>> load_scenarios(const std::vector<std::string>& paths, std::ostream& err,
                                                    std::vector<InvalidScenarioFile>* invalid = nullptr);

// The rule's forms, by name.
const std::vector<std::string>& form_names();

// The events the rule acts on, as it spells them (it reads them without
// regard to case).
const std::vector<std::string>& event_names();

// A step's param as the host passes it: a one- or two-dimensional array.
Variant make_param(const json& shape, const LineLookup& lines);

} // namespace rgl::host

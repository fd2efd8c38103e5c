// The replacement host's objects: clsRegole with its user, patient,
// prescription, task dialog, archive and database, and the prescription
// lines, built from a scenario. Every access the rule makes is recorded in
// the journal as one trace text; faults named by the scenario ($missing,
// $fail) raise Failure.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/host_object.h"
#include "dialogs/task_dialog.h"
#include "host/archive/archive.h"

namespace rgl::host {

struct Scenario;
struct HostSetup;
class ScriptObject;

// Members a scenario removes or makes fail, in lower case: "flag03",
// "get flag03", "put priorita", "call execute".
struct Faults {
    std::set<std::string> missing;
    std::set<std::string> failing;
};

// One host call, as the trace records it.
struct Access {
    enum class Kind { Get, Put, Call, Enum };
    Kind kind = Kind::Get;
    std::string path;          // the object: "clsRegole.Utente", "line:new"
    std::string member;        // as the rule spelled it
    std::vector<Variant> args; // for a put, the value written
    Variant result;
    std::string error; // why the access failed, empty when it did not
    std::string text;  // "get line:new.Tipo", "put ... = 1", "call ...(...)", "enum ..."
};

// What happened besides host calls: a dialog and its answer, an action on a
// form, a difference from the script.
struct Note {
    enum class Kind { Dialog, Action, Closed, Problem };
    Kind kind;
    std::string text;   // one line
    std::string body;   // a dialog's content, lines separated by LF
    std::string answer; // a dialog's answer
};

// Everything one step did, in order.
class Journal {
public:
    using Entry = std::variant<Access, Note>;

    std::size_t begin(Access access);
    void finish(std::size_t index, const Variant& result);
    void failed(std::size_t index, std::string error);
    void note(Note::Kind kind, std::string text, std::string body = {}, std::string answer = {});
    void clear() { entries_.clear(); }

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<std::string> calls() const;
    std::vector<std::string> problems() const;

private:
    std::vector<Entry> entries_;
};

// The host's task dialog as the rule configured it before Show.
struct TaskDialogSettings {
    std::vector<std::pair<std::string, Variant>> properties; // by name, in the order first set
    std::vector<std::pair<Variant, Variant>> buttons;        // AddButton: id, caption
    std::vector<std::pair<Variant, Variant>> enabling;       // EnableButton: id, enabled, in call order

    const Variant* property(std::string_view name) const;
};

// What Show sets in Framework: DialogCancel, DialogResult, DialogResult3.
struct TaskDialogAnswer {
    bool cancel = true;
    int32_t result = tdCancel;
    bool verification = false;
};

class TaskDialogPresenter {
public:
    virtual ~TaskDialogPresenter() = default;
    virtual TaskDialogAnswer show_task_dialog(const TaskDialogSettings& dialog) = 0;
};

// A piece of the archive data the rule read (a catalogue, a priority
// description, a setting), and where it came from.
struct ArchiveRead {
    std::string what;   // "RAO RAO.P12, region 050", "priority description \"B\"", "setting \"K\" of user \"U\""
    std::string source; // "from the scenario file", "from the archive", or why there was none
};

// The names the host gives the pieces of archive data.
std::string rao_name(std::string_view codice, std::string_view regione);
std::string priority_name(std::string_view letter);
std::string setting_name(std::string_view user, std::string_view key);

// A fault the host makes on its own, besides the scenario's markers, for
// the fault sweep: the access at this place of the step's journal fails,
// or one member of one object is missing.
struct InjectedFault {
    std::optional<std::size_t> failing; // an index of Journal::entries()
    std::string missing_path;           // "line:new", "clsRegole.Framework.TaskDialog"
    std::string missing_member;         // in lower case
};

// What the objects of one host share.
struct HostContext {
    Journal journal;
    std::unique_ptr<Archive> archive;
    TaskDialogPresenter* presenter = nullptr; // set while a session runs
    std::vector<std::string> statements;      // sent to DB.Execute in this step
    // The archive data the rule read, each piece once, in the order first
    // read; the pieces the scenario file gave, and the settings the rule
    // wrote, by name.
    std::vector<ArchiveRead> reads;
    std::set<std::string> from_file;
    std::set<std::string> written;
    // Records a read; `missing` says why there was nothing, null when found.
    void note_read(const std::string& what, const char* missing);
    InjectedFault injected;
    // Every object made, so that the host can break the references between
    // them when the run ends.
    std::vector<std::weak_ptr<ScriptObject>> objects;
};

// The host's objects by kind.
enum class HostObjectKind {
    Regole,       // clsRegole
    Utente,       // clsRegole.Utente
    Items,        // clsRegole.Utente.Items
    Paziente,     // clsRegole.Paziente
    Prescrizione, // clsRegole.Prescrizione
    Lista,        // clsRegole.Prescrizione.Lista (a collection, no members)
    Framework,    // clsRegole.Framework
    TaskDialog,   // clsRegole.Framework.TaskDialog, fresh on every fetch
    TaskDialog1,  // its TaskDialog1 component
    Archivio,     // clsRegole.Archivio
    Priorita,     // clsRegole.Archivio.Priorita
    RaoArchivio,  // clsRegole.Archivio.RAO
    Rao,          // a catalogue found by getRAO (rao:CODE)
    Db,           // clsRegole.DB
    Line,         // a prescription line (line:ID)
    Catalogo,     // a line's Catalogo
};

// One member of a host object: a property (read-write or read-only) with
// its initial value, or a method with its number of arguments.
struct HostMember {
    enum class Kind { Property, ReadOnly, Method };
    std::string name;
    Kind kind = Kind::Property;
    Variant value;                          // properties
    std::size_t min_args = 0, max_args = 0; // methods
};

// The members each kind of host object answers: the host builds its
// objects from this table, and scenario files may name exactly these in
// their markers.
const std::vector<HostMember>& host_members(HostObjectKind kind);
std::vector<std::string> host_member_names(HostObjectKind kind);

// A host object with named members (matched without regard to case), each
// a property (read-write or read-only) or a method. Derived objects add
// their members and implement the methods.
class ScriptObject : public HostObject, public std::enable_shared_from_this<ScriptObject> {
public:
    ScriptObject(std::shared_ptr<HostContext> context, std::string path, Faults faults = {});

    const std::string& path() const { return path_; }
    // The line ID when this object is a prescription line.
    virtual std::optional<std::string> line_id() const { return std::nullopt; }

    Variant get(TextView member) override;
    void put(TextView member, const Variant& value) override;
    Variant call(TextView member, std::span<Variant> args) override;
    std::vector<Variant> enumerate() override;

    // Without a trace, for the host's own checks and reports.
    const Variant* peek(std::string_view member) const;
    void assign(std::string_view member, Variant value);
    // The canonical spelling of a member, if the object has it.
    std::optional<std::string> member_name(std::string_view member) const;

    // Drops the values the object holds, when its host goes away.
    virtual void release();

protected:
    using Kind = HostMember::Kind;
    using Member = HostMember;
    // The members of a kind of object, from the table above.
    void add_members(HostObjectKind kind);

    virtual Variant read(Member& member) { return member.value; }
    virtual Variant invoke(const std::string& method, std::span<Variant> args);
    virtual bool enumerable() const { return false; }
    virtual std::vector<Variant> items() { return {}; }

    HostContext& context() const { return *context_; }
    const std::shared_ptr<HostContext>& context_ptr() const { return context_; }

private:
    Member* find(std::string_view name);
    const Member* find(std::string_view name) const;
    Member& resolve(TextView member, const char* access, std::size_t journal_index);
    // One access to a member, journaled: `body` runs on the resolved member
    // and gives the result, if the access has one; a failure is journaled
    // before it goes on to the rule.
    template <class Body>
    Variant journaled(Access entry, const char* access, TextView member, Body body);
    void injected_failure(std::size_t journal_index, const char* access, const std::string& member) const;

    std::shared_ptr<HostContext> context_;
    std::string path_;
    Faults faults_;
    std::vector<Member> members_;
};

// The members of a prescription line, in the order reports list them, with
// their defaults: texts "", Booleans False, Tipo 2, MassimaQtPerRicetta 0.
const std::vector<std::pair<std::string, Variant>>& line_members();

// The properties of the task dialog component TaskDialog1.
const std::vector<std::string>& task_dialog_properties();

// Paths that a scenario may state with expect.host.
const std::vector<std::string>& host_paths();

// How a scenario's archive data (Archivio.Priorita, Archivio.RAO,
// Archivio.arcvisite, Utente.Items) meet what the archive holds already. A
// part the scenario leaves out is always the archive's.
enum class Seeding {
    Fill,    // the archive keeps what it has and takes what it lacks: each
             // RAO catalogue, priority description and setting whose key it
             // has not, the arcvisite rows when its table is empty (run,
             // play: a kept archive goes on from where it stands)
    Replace, // a part the scenario gives replaces the archive's (test)
    Merge,   // RAO catalogues, priority descriptions and settings are added
             // or replace those with the same key; arcvisite rows replace
             // the table's (import)
};

// Writes a scenario's archive data into the archive; the settings go to
// the scenario's user. Answers the names of the catalogues, priority
// descriptions and settings taken from the scenario.
std::vector<std::string> seed_archive(Archive& archive, const HostSetup& setup, Seeding seeding);

// The user a scenario's settings belong to: Utente.codicefiscale as text.
std::string scenario_user(const HostSetup& setup);

// The host of one scenario run: its objects, over an archive seeded from
// the scenario. Lines, store and archive keep their state from step to
// step.
class Host {
public:
    Host(const Scenario& scenario, std::unique_ptr<Archive> archive, Seeding seeding = Seeding::Fill);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void attach(TaskDialogPresenter* presenter) { context_->presenter = presenter; }

    // Makes a patient of host.Pazienti the current one (clsRegole.Paziente);
    // an empty name brings back the file's own.
    void switch_patient(const std::string& name);

    // The prescription's lines (Prescrizione.Lista) by ID, in the host's
    // order; a line joins at the end and leaves from where it stands.
    const std::vector<std::string>& listed() const { return listed_; }
    bool is_listed(const std::string& id) const;
    void list_add(const std::string& id);
    void list_remove(const std::string& id);

    Variant clsRegole() const;
    Variant line(const std::string& id) const; // Nothing for an unknown ID
    const std::vector<std::string>& line_ids() const { return line_ids_; }
    ScriptObject& line_object(const std::string& id) const;

    HostContext& context() const { return *context_; }
    Journal& journal() const { return context_->journal; }

    // Without a trace: a path of expect.host ("Framework.DialogParameter"),
    // the current user's settings store, the visit table.
    Variant host_value(std::string_view path) const;
    std::string user() const;
    std::map<std::string, std::string> settings() const;
    std::vector<ArcvisiteRow> arcvisite() const;
    // The archive data the rule read so far, with where each came from.
    const std::vector<ArchiveRead>& archive_reads() const { return context_->reads; }

private:
    std::shared_ptr<HostContext> context_;
    std::shared_ptr<ScriptObject> regole_;
    std::map<std::string, std::shared_ptr<ScriptObject>> lines_;
    std::vector<std::string> line_ids_; // in the scenario's order
    std::map<std::string, std::shared_ptr<ScriptObject>> patients_;
    std::shared_ptr<ScriptObject> own_patient_;
    std::shared_ptr<ScriptObject> lista_;
    std::vector<std::string> listed_;
    void relist();
};

} // namespace rgl::host

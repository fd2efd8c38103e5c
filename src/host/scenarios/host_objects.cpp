/*
 * Simulates the host object graph that a rule script talks to. The root is clsRegole, with its
 * user, patient, prescription list, framework, task dialog, archive and DB objects, plus one
 * object per scenario line. Every get, put, call and enumerate made through ScriptObject writes
 * one entry to the shared HostContext journal. It then resolves the member, applying the
 * scenario's faults and the sweep's single injected fault, and records the result or the error.
 * Host builds the graph from a Scenario, seeds the archive and keeps the prescription list; its
 * destructor releases every registered object so that objects referring to each other are freed.
 */
#include "host/scenarios/host_objects.h"

#include <algorithm>

#include "core/failure.h"
#include "host/scenarios/scenario.h"
#include "host/scenarios/values.h"

namespace rgl::host {

namespace {

// Builds a host object and registers it in the context's object list, which the Host destructor
// walks to release everything; each object made in this file is created through here.
template <class T, class... Args>
std::shared_ptr<T> make(const std::shared_ptr<HostContext>& context, Args&&... args)
{
    auto object = std::make_shared<T>(context, std::forward<Args>(args)...);
    context->objects.push_back(object);
    return object;
}

Variant object(const std::shared_ptr<ScriptObject>& o) { return Variant(Object(o)); }

} // namespace

// --- Journal ---------------------------------------------------------------

std::size_t Journal::begin(Access a)
{
    // Appended in place: every host access makes one of these texts.
    auto member = [&a](const char* verb) {
        // The reserve covers the verb, the path, the dot and the member. A get on path
        // "clsRegole.Utente" with member "codicefiscale" gives "get
        // clsRegole.Utente.codicefiscale"; a put adds " = value" and a call adds the compact
        // arguments in parentheses.
        a.text.reserve(std::char_traits<char>::length(verb) + a.path.size() + 1 + a.member.size() + 2);
        a.text.append(verb).append(a.path).append(".").append(a.member);
    };
    switch (a.kind) {
    case Access::Kind::Get: member("get "); break;
    case Access::Kind::Put: member("put "); a.text.append(" = ").append(compact(a.args.at(0))); break;
    case Access::Kind::Call: {
        member("call ");
        a.text += "(";
        for (std::size_t i = 0; i < a.args.size(); ++i) {
            if (i) a.text += ", ";
            a.text += compact(a.args[i]);
        }
        a.text += ")";
        break;
    }
    case Access::Kind::Enum: a.text = "enum " + a.path; break;
    }
    // The returned index is the position among all entries, notes included; finish, failed and the
    // sweep's injected failure index all refer to this position.
    entries_.emplace_back(std::move(a));
    return entries_.size() - 1;
}

// The index always comes from begin, so the entry is an Access; at() throws if the journal was
// cleared in between.
void Journal::finish(std::size_t index, const Variant& result) { std::get<Access>(entries_.at(index)).result = result; }

void Journal::failed(std::size_t index, std::string error)
{
    std::get<Access>(entries_.at(index)).error = std::move(error);
}

// Notes share the entry sequence with accesses, so each note shifts the index of every later
// access by one.
void Journal::note(Note::Kind kind, std::string text, std::string body, std::string answer)
{
    entries_.emplace_back(Note{kind, std::move(text), std::move(body), std::move(answer)});
}

// Only the texts of accesses, in the order they were begun, whether they succeeded or failed.
std::vector<std::string> Journal::calls() const
{
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (auto a = std::get_if<Access>(&e)) out.push_back(a->text);
    return out;
}

// Only notes of kind Problem; other notes and all accesses are left out.
std::vector<std::string> Journal::problems() const
{
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (auto n = std::get_if<Note>(&e); n && n->kind == Note::Kind::Problem) out.push_back(n->text);
    return out;
}

// ASCII case-insensitive match; with duplicate names the first one added wins.
const Variant* TaskDialogSettings::property(std::string_view name) const
{
    for (const auto& [n, v] : properties)
        if (same_ascii_nocase(n, name)) return &v;
    return nullptr;
}

// --- ScriptObject ----------------------------------------------------------

ScriptObject::ScriptObject(std::shared_ptr<HostContext> context, std::string path, Faults faults)
    : context_(std::move(context)), path_(std::move(path)), faults_(std::move(faults))
{
}

// Copies the kind's table, so each object holds its own member values, starting from the table's
// initial values.
void ScriptObject::add_members(HostObjectKind kind)
{
    const auto& table = host_members(kind);
    members_.insert(members_.end(), table.begin(), table.end());
}

// Linear ASCII case-insensitive search, so "CodiceFiscale" finds the member "codicefiscale"; the
// first match wins.
ScriptObject::Member* ScriptObject::find(std::string_view name)
{
    for (auto& m : members_)
        if (same_ascii_nocase(m.name, name)) return &m;
    return nullptr;
}

const ScriptObject::Member* ScriptObject::find(std::string_view name) const
{
    // Reuses the non-const lookup; nothing is modified through the cast pointer.
    return const_cast<ScriptObject*>(this)->find(name);
}

// Checks run in a fixed order: scenario-removed member, sweep-removed member (by lowercase name
// and exact path), real lookup, scenario-injected failure keyed as access plus lowercase name (for
// example "call getitem"), then the sweep's failure by journal index. A removed member therefore
// fails even though the object has it.
ScriptObject::Member& ScriptObject::resolve(TextView member, const char* access, std::size_t journal_index)
{
    const std::string name = to_utf8(member);
    const InjectedFault& injected = context_->injected;
    // The key of the faults, made only when there are faults to look up.
    std::string key;
    if (!faults_.missing.empty() || !faults_.failing.empty() || !injected.missing_member.empty())
        key = lower_ascii(name);
    // When every fault set is empty the key is never computed, and none of these lookups can
    // match.
    if (faults_.missing.count(key)) fail(path_ + " has no member " + name + " (removed by the scenario)");
    if (!injected.missing_member.empty() && injected.missing_member == key && injected.missing_path == path_)
        fail(path_ + " has no member " + name + " (removed by the sweep)");
    Member* m = find(name);
    if (!m) fail(path_ + " has no member " + name);
    if (!faults_.failing.empty() && faults_.failing.count(std::string(access) + " " + key))
        fail("host failure on " + std::string(access) + " " + path_ + "." + m->name + " (injected by the scenario)");
    // Runs after the member is found, so the message uses the member's own spelling rather than
    // the rule's.
    injected_failure(journal_index, access, m->name);
    return *m;
}

// The sweep's failure, when it falls on this access: its message is made
// only then.
void ScriptObject::injected_failure(std::size_t journal_index, const char* access, const std::string& member) const
{
    // The sweep picks one access by its journal position; only that access fails, whatever its
    // kind.
    if (context_->injected.failing == journal_index)
        fail("host failure on " + std::string(access) + " " + path_ + "." + member + " (injected by the sweep)");
}

// The entry is begun before resolving, so lookup failures are journaled against it too. Only a
// Failure is recorded as the entry's error before being rethrown; a body returning nullopt leaves
// the entry without a result and yields an empty Variant.
template <class Body>
Variant ScriptObject::journaled(Access entry, const char* access, TextView member, Body body)
{
    auto& journal = context_->journal;
    const std::size_t i = journal.begin(std::move(entry));
    try {
        const std::optional<Variant> r = body(resolve(member, access, i));
        if (!r) return Variant();
        journal.finish(i, *r);
        return *r;
    } catch (const Failure& f) {
        journal.failed(i, f.what());
        throw;
    }
}

// Properties go through the virtual read, which FrameworkObject overrides. A method with min_args
// zero is invoked with no arguments; any other method fails here.
Variant ScriptObject::get(TextView member)
{
    return journaled({Access::Kind::Get, path_, to_utf8(member), {}, {}, {}, {}}, "get", member,
                     [&](Member& m) -> std::optional<Variant> {
                         if (m.kind != Kind::Method) return read(m);
                         // A method named without arguments is called, as a Basic client does.
                         if (m.min_args > 0) fail(path_ + "." + m.name + ": argument not optional");
                         return invoke(m.name, {});
                     });
}

// Only members of kind Property accept a put; methods and read-only members fail, and the failure
// is journaled.
void ScriptObject::put(TextView member, const Variant& value)
{
    journaled({Access::Kind::Put, path_, to_utf8(member), {value}, {}, {}, {}}, "put", member,
              [&](Member& m) -> std::optional<Variant> {
                  if (m.kind == Kind::Method) fail(path_ + "." + m.name + " is a method, not a property");
                  if (m.kind == Kind::ReadOnly) fail(path_ + "." + m.name + " is read-only");
                  m.value = value;
                  return std::nullopt;  // a put has no result
              });
}

// The arguments are copied into the journal entry before anything is checked. A property called
// with no arguments is read, as a get would. A method needs an argument count within its range:
// GetItem takes 1 to 2, so a call with 3 fails with "wrong number of arguments (3)".
Variant ScriptObject::call(TextView member, std::span<Variant> args)
{
    return journaled({Access::Kind::Call, path_, to_utf8(member), std::vector<Variant>(args.begin(), args.end()), {}, {}, {}},
                     "call", member, [&](Member& m) -> std::optional<Variant> {
                         if (m.kind != Kind::Method) {
                             if (!args.empty()) fail(path_ + "." + m.name + " takes no arguments");
                             return read(m);
                         }
                         if (args.size() < m.min_args || args.size() > m.max_args)
                             fail(path_ + "." + m.name + ": wrong number of arguments (" + std::to_string(args.size()) + ")");
                         return invoke(m.name, args);
                     });
}

// Failure reasons are checked in order: not a collection, the scenario's "enum" fault, then the
// sweep's index. On success the entry gets no result, and the items are returned as a copy of the
// object's list.
std::vector<Variant> ScriptObject::enumerate()
{
    auto& journal = context_->journal;
    const std::size_t i = journal.begin({Access::Kind::Enum, path_, {}, {}, {}, {}, {}});
    std::string error;
    if (!enumerable())
        error = path_ + " is not a collection";
    else if (faults_.failing.count("enum"))
        error = "host failure on enum " + path_ + " (injected by the scenario)";
    else if (context_->injected.failing == i)
        error = "host failure on enum " + path_ + " (injected by the sweep)";
    if (!error.empty()) {
        journal.failed(i, error);
        fail(error);
    }
    return items();
}

// Base behaviour for methods a subclass does not handle; each subclass below overrides it for the
// methods of its kind.
Variant ScriptObject::invoke(const std::string& method, std::span<Variant>)
{
    fail(path_ + "." + method + " is not implemented");
}

// A host-side read that is not journaled and ignores faults; a method or an unknown member gives
// nullptr.
const Variant* ScriptObject::peek(std::string_view member) const
{
    const Member* m = find(member);
    return m && m->kind != Kind::Method ? &m->value : nullptr;
}

// A host-side write that bypasses the journal, the faults and the read-only check; this is how
// read-only members such as clsRegole.Utente get their objects. It fails only for an unknown
// member or a method.
void ScriptObject::assign(std::string_view member, Variant value)
{
    Member* m = find(member);
    if (!m || m->kind == Kind::Method) fail(path_ + " has no property " + std::string(member));
    m->value = std::move(value);
}

// Gives the member's spelling as declared in the table, not as the caller wrote it.
std::optional<std::string> ScriptObject::member_name(std::string_view member) const
{
    const Member* m = find(member);
    if (!m) return std::nullopt;
    return m->name;
}

// Clearing the values drops the references that members hold to other objects, which breaks cycles
// between objects.
void ScriptObject::release()
{
    for (auto& m : members_) m.value = Variant();
}

// --- The objects -------------------------------------------------------------

namespace {

// Joins the variant's text form and converts it to UTF-8, for use as a lookup key.
std::string text_arg(const Variant& v) { return to_utf8(v.concat_text()); }

class CatalogoObject : public ScriptObject {
public:
    CatalogoObject(std::shared_ptr<HostContext> c, std::string path, Faults f)
        : ScriptObject(std::move(c), std::move(path), std::move(f))
    {
        add_members(HostObjectKind::Catalogo);
    }
};

// The path is "line:" followed by the scenario's id, so line "A" journals as "line:A.Descrizione".
class LineObject : public ScriptObject {
public:
    LineObject(std::shared_ptr<HostContext> c, std::string id, Faults f)
        : ScriptObject(std::move(c), "line:" + id, std::move(f)), id_(std::move(id))
    {
        add_members(HostObjectKind::Line);
    }
    std::optional<std::string> line_id() const override { return id_; }

protected:
    // AddNotaPrescrizioneFissa is this kind's only method and call has already enforced exactly
    // one argument, so the name is ignored and args[0] exists. The peek is non-null because the
    // property is in the line table. Example: a fixed note "X" plus argument "Y" becomes "XY".
    Variant invoke(const std::string&, std::span<Variant> args) override
    {
        // AddNotaPrescrizioneFissa: the text is appended to the fixed note.
        const Variant* note = peek("NotaPrescrizioneFissa");
        assign("NotaPrescrizioneFissa", Variant(note->concat_text() + args[0].concat_text()));
        return Variant();
    }

private:
    std::string id_;
};

// Has no members of its own, since add_members is never called. It is the only object in this file
// that can be enumerated, yielding its line objects.
class ListaObject : public ScriptObject {
public:
    ListaObject(std::shared_ptr<HostContext> c, std::vector<Variant> lines, Faults f)
        : ScriptObject(std::move(c), "clsRegole.Prescrizione.Lista", std::move(f)), lines_(std::move(lines))
    {
    }
    // Also drops the line objects, so the list does not keep lines alive after release.
    void release() override
    {
        ScriptObject::release();
        lines_.clear();
    }

    // Replaces the whole list; Host::relist calls it after every change to the listed ids.
    void assign_lines(std::vector<Variant> lines) { lines_ = std::move(lines); }

protected:
    bool enumerable() const override { return true; }
    std::vector<Variant> items() override { return lines_; }

private:
    std::vector<Variant> lines_;
};

// The user is held weakly, so Items does not keep the user object alive even though the user holds
// Items in a member.
class ItemsObject : public ScriptObject {
public:
    ItemsObject(std::shared_ptr<HostContext> c, Faults f, std::weak_ptr<ScriptObject> utente)
        : ScriptObject(std::move(c), "clsRegole.Utente.Items", std::move(f)), utente_(std::move(utente))
    {
        add_members(HostObjectKind::Items);
    }

protected:
    Variant invoke(const std::string& method, std::span<Variant> args) override
    {
        // The key is the first argument's text. GetItem and SetItem both require it, since their
        // minimum argument counts are at least one.
        const std::string key = to_utf8(args[0].to_text());
        const std::string name = setting_name(user(), key);
        // Reads the archive setting for the current user and notes where it came from. With no
        // setting, the second argument is returned, or else empty text; GetItem("Colore", "rosso")
        // with nothing stored returns "rosso" and notes that the default was taken.
        if (method == "GetItem") {
            auto v = context().archive->setting(user(), key);
            context().note_read(name, v ? nullptr : "not set: the rule took its default");
            if (v) return Variant(from_utf8(*v));
            return args.size() > 1 ? args[1] : Variant(Text());
        }
        // The only other method is SetItem, with exactly two arguments. Recording the name in
        // written makes a later first read report it as written by the rule in this run.
        context().archive->set_setting(user(), key, to_utf8(args[1].to_text()));
        context().written.insert(name);
        return Variant();
    }

private:
    // Reads codicefiscale without journaling. An object or array value gives an empty user, and
    // the call fails once the user object is gone.
    std::string user() const
    {
        auto utente = utente_.lock();
        if (!utente) fail("the user is gone");
        const Variant* cf = utente->peek("codicefiscale");
        return cf && !cf->is_object() && !cf->is_array() ? text_arg(*cf) : std::string();
    }
    std::weak_ptr<ScriptObject> utente_;
};

class TaskDialogComponent : public ScriptObject {
public:
    TaskDialogComponent(std::shared_ptr<HostContext> c, Faults f)
        : ScriptObject(std::move(c), "clsRegole.Framework.TaskDialog.TaskDialog1", std::move(f))
    {
        add_members(HostObjectKind::TaskDialog1);
    }
    // The dereference relies on ScriptObject::put having succeeded, because put throws for unknown
    // members. Only the first put of each property is recorded, so the order reflects when each
    // property was first set.
    void put(TextView member, const Variant& value) override
    {
        ScriptObject::put(member, value);
        // Remember the order in which the rule set the properties.
        std::string name = *member_name(to_utf8(member));
        if (std::find(set_.begin(), set_.end(), name) == set_.end()) set_.push_back(name);
    }
    // Properties appear in the order they were first set, each with its latest value. The peek
    // cannot be null, because each name came from a successful put of a property.
    TaskDialogSettings settings() const
    {
        TaskDialogSettings s = settings_;
        for (const auto& name : set_) s.properties.emplace_back(name, *peek(name));
        return s;
    }

protected:
    // AddButton's two arguments are stored in swapped order, while EnableButton, the only other
    // method, stores its arguments as given.
    Variant invoke(const std::string& method, std::span<Variant> args) override
    {
        if (method == "AddButton")
            settings_.buttons.emplace_back(args[1], args[0]);
        else
            settings_.enabling.emplace_back(args[0], args[1]);
        return Variant();
    }

private:
    TaskDialogSettings settings_;
    std::vector<std::string> set_;
};

// Each holder creates its own component, so buttons added to one dialog never appear on another.
class TaskDialogHolder : public ScriptObject {
public:
    TaskDialogHolder(std::shared_ptr<HostContext> c, std::shared_ptr<ScriptObject> framework, Faults f,
                     Faults component)
        : ScriptObject(c, "clsRegole.Framework.TaskDialog", std::move(f)), framework_(std::move(framework))
    {
        component_ = make<TaskDialogComponent>(c, std::move(component));
        add_members(HostObjectKind::TaskDialog);
        assign("TaskDialog1", object(component_));
    }
    // Dropping the framework and component makes a later Show fail instead of touching released
    // objects.
    void release() override
    {
        ScriptObject::release();
        framework_.reset();
        component_.reset();
    }

protected:
    // Show is the holder's only method. It fails after teardown, since the Host destructor nulls
    // the presenter, and after release. Otherwise it writes the answer into the framework's
    // DialogCancel, DialogResult and DialogResult3 through assign, bypassing the journal and the
    // read-only checks.
    Variant invoke(const std::string&, std::span<Variant>) override
    {
        if (!context().presenter || !framework_ || !component_) fail("the task dialog cannot be shown now");
        TaskDialogAnswer a = context().presenter->show_task_dialog(component_->settings());
        framework_->assign("DialogCancel", Variant(a.cancel));
        framework_->assign("DialogResult", Variant(a.result));
        framework_->assign("DialogResult3", Variant(a.verification));
        return Variant();
    }

private:
    std::shared_ptr<ScriptObject> framework_;
    std::shared_ptr<TaskDialogComponent> component_;
};

class FrameworkObject : public ScriptObject {
public:
    FrameworkObject(std::shared_ptr<HostContext> c, Faults f, Faults task_dialog, Faults task_dialog1)
        : ScriptObject(std::move(c), "clsRegole.Framework", std::move(f)), task_dialog_(std::move(task_dialog)),
          task_dialog1_(std::move(task_dialog1))
    {
        add_members(HostObjectKind::Framework);
    }

protected:
    // Used both by get and by call with no arguments. Any other member returns its stored value.
    Variant read(Member& m) override
    {
        // Every fetch of TaskDialog gives a fresh dialog, without the
        // buttons of an earlier one.
        if (m.name == "TaskDialog")
            return object(make<TaskDialogHolder>(context_ptr(), shared_from_this(), task_dialog_, task_dialog1_));
        return m.value;
    }

private:
    Faults task_dialog_, task_dialog1_;
};

// Values named by text (priority letters, host variables).
using NamedValues = std::vector<std::pair<std::string, Variant>>;

// An object whose method answers from values the scenario names; they go
// with the object's release, as they may hold objects of their own.
class NamedValuesObject : public ScriptObject {
public:
    // The values are set once at construction, and the method answers from them through named.
    NamedValuesObject(std::shared_ptr<HostContext> c, std::string path, Faults f, HostObjectKind kind, NamedValues values)
        : ScriptObject(std::move(c), std::move(path), std::move(f)), values_(std::move(values))
    {
        add_members(kind);
    }
    // Clears the named values too, because they can hold objects that would otherwise keep each
    // other alive.
    void release() override
    {
        ScriptObject::release();
        values_.clear();
    }

protected:
    // The value named `name`; nullptr for none.
    const Variant* named(const std::string& name) const
    {
        // Exact, case-sensitive match, unlike member lookup; the first pair with the name wins.
        for (const auto& [n, v] : values_)
            if (n == name) return &v;
        return nullptr;
    }

private:
    NamedValues values_;
};

class PrioritaObject : public NamedValuesObject {
public:
    // `overrides`: descriptions the scenario gives as values other than
    // text, which the archive cannot hold; they are answered as given.
    PrioritaObject(std::shared_ptr<HostContext> c, Faults f, NamedValues overrides)
        : NamedValuesObject(std::move(c), "clsRegole.Archivio.Priorita", std::move(f), HostObjectKind::Priorita,
                            std::move(overrides))
    {
    }

protected:
    // A scenario override for the letter is answered first, then the archive. A letter found in
    // neither gives empty text, and the read is noted with the reason. Each path records the first
    // read of priority_name(letter) in the context.
    Variant invoke(const std::string&, std::span<Variant> args) override
    {
        const std::string letter = text_arg(args[0]);
        if (const Variant* v = named(letter)) {
            context().note_read(priority_name(letter), nullptr);
            return *v;
        }
        // An unknown letter gives empty text, as the host does.
        const auto description = context().archive->priority(letter);
        context().note_read(priority_name(letter), description ? nullptr : "in neither: the rule got empty text");
        return Variant(from_utf8(description.value_or("")));
    }
};

class RaoObject : public ScriptObject {
public:
    // The path is "rao:" plus the code. RAO is read-only to the rule, so its text is set with
    // assign.
    RaoObject(std::shared_ptr<HostContext> c, const std::string& codice, const std::string& testo, Faults f)
        : ScriptObject(std::move(c), "rao:" + codice, std::move(f))
    {
        add_members(HostObjectKind::Rao);
        assign("RAO", Variant(from_utf8(testo)));
    }
};

// getRAO reads the archive's catalogue by exact code and region.
class RaoArchiveObject : public ScriptObject {
public:
    RaoArchiveObject(std::shared_ptr<HostContext> c, Faults f, Faults found)
        : ScriptObject(std::move(c), "clsRegole.Archivio.RAO", std::move(f)), found_(std::move(found))
    {
        add_members(HostObjectKind::RaoArchivio);
    }

protected:
    // Looks the archive up by the exact code and region. A hit returns a new RaoObject, registered
    // like any other object and carrying the found_ faults; a miss returns Nothing. Both outcomes
    // are noted as reads.
    Variant invoke(const std::string&, std::span<Variant> args) override
    {
        const std::string code = text_arg(args[0]);
        const std::string region = text_arg(args[1]);
        auto testo = context().archive->rao(code, region);
        context().note_read(rao_name(code, region), testo ? nullptr : "in neither: getRAO answered nothing");
        if (testo) return object(make<RaoObject>(context_ptr(), code, *testo, found_));
        return Variant::nothing();
    }

private:
    Faults found_; // the markers of every catalogue found
};

class DbObject : public ScriptObject {
public:
    DbObject(std::shared_ptr<HostContext> c, Faults f) : ScriptObject(std::move(c), "clsRegole.DB", std::move(f))
    {
        add_members(HostObjectKind::Db);
    }

protected:
    // The statement is listed in the context before the archive executes it.
    Variant invoke(const std::string&, std::span<Variant> args) override
    {
        const std::string statement = to_utf8(args[0].to_text());
        context().statements.push_back(statement);
        context().archive->execute(statement);
        return Variant();
    }
};

class RegoleObject : public NamedValuesObject {
public:
    RegoleObject(std::shared_ptr<HostContext> c, Faults f, NamedValues variables)
        : NamedValuesObject(std::move(c), "clsRegole", std::move(f), HostObjectKind::Regole, std::move(variables))
    {
    }

protected:
    // An unknown variable gives empty text, as the host does.
    Variant invoke(const std::string&, std::span<Variant> args) override
    {
        // Variable names are matched exactly, case included.
        const Variant* v = named(text_arg(args[0]));
        return v ? *v : Variant(Text());
    }
};

// A plain object with properties only (Utente, Paziente, Prescrizione, Archivio).
class PlainObject : public ScriptObject {
public:
    PlainObject(std::shared_ptr<HostContext> c, std::string path, Faults f, HostObjectKind kind)
        : ScriptObject(std::move(c), std::move(path), std::move(f))
    {
        add_members(kind);
    }
};

} // namespace

// --- Tables ------------------------------------------------------------------

const std::vector<std::pair<std::string, Variant>>& line_members()
{
    // Built once on first use. Catalogo starts empty here, and the Host constructor gives each
    // line its own Catalogo object.
    static const std::vector<std::pair<std::string, Variant>> members = {
        {"Tipo", Variant(int32_t(2))},
        {"Descrizione", Variant(Text())},
        {"CodiceDMR", Variant(Text())},
        {"CodicePrescrizione", Variant(Text())},
        {"Flag03", Variant(Text())},
        {"Monitoraggio", Variant(Text())},
        {"TipoAccesso", Variant(Text())},
        {"Priorita", Variant(Text())},
        {"IgnoraPriorita", Variant(false)},
        {"LockVisita", Variant(false)},
        {"Diagnosi", Variant(Text())},
        {"NotaPrescrizione", Variant(Text())},
        {"NotaPrescrizioneFissa", Variant(Text())},
        {"MassimaQtPerRicetta", Variant(int32_t(0))},
        {"Eliminato", Variant(false)},
        {"Catalogo", Variant()}, // an object whose Branca is "", made per line
    };
    return members;
}

// Each method carries an allowed argument range as (min, max), which call enforces and get checks
// against zero.
const std::vector<HostMember>& host_members(HostObjectKind kind)
{
    using K = HostMember::Kind;
    auto property = [](const char* name, Variant initial = Variant()) { return HostMember{name, K::Property, initial}; };
    auto read_only = [](const char* name) { return HostMember{name, K::ReadOnly, Variant()}; };
    auto method = [](const char* name, std::size_t min, std::size_t max) {
        return HostMember{name, K::Method, Variant(), min, max};
    };
    // The map is built once on the first call; the lambdas it captures are used only during that
    // build.
    static const std::map<HostObjectKind, std::vector<HostMember>> table = [&] {
        std::map<HostObjectKind, std::vector<HostMember>> t;
        using O = HostObjectKind;
        t[O::Regole] = {read_only("Utente"),    read_only("Paziente"), read_only("Prescrizione"),
                        read_only("Framework"), read_only("Archivio"), read_only("DB"),
                        method("Variabile", 1, 1)};
        t[O::Utente] = {property("CodiceAttivita", Text()), property("codicefiscale", Text()), read_only("Items")};
        t[O::Items] = {method("GetItem", 1, 2), method("SetItem", 2, 2)};
        t[O::Paziente] = {property("CodiceRegione", Text())};
        t[O::Prescrizione] = {read_only("Lista")};
        t[O::Lista] = {};
        t[O::Framework] = {read_only("TaskDialog"), property("DialogCancel", false),
                           property("DialogResult", int32_t(0)), property("DialogResult3", false),
                           property("DialogParameter")};
        t[O::TaskDialog] = {read_only("TaskDialog1"), method("Show", 1, 1)};
        // TaskDialog1 gets the ten properties listed in task_dialog_properties, followed by its
        // two methods.
        for (const auto& name : task_dialog_properties()) t[O::TaskDialog1].push_back(property(name.c_str()));
        t[O::TaskDialog1].push_back(method("AddButton", 2, 2));
        t[O::TaskDialog1].push_back(method("EnableButton", 2, 2));
        t[O::Archivio] = {read_only("Priorita"), read_only("RAO")};
        t[O::Priorita] = {method("Descrizione", 1, 1)};
        t[O::RaoArchivio] = {method("getRAO", 2, 2)};
        t[O::Rao] = {read_only("RAO")};
        t[O::Db] = {method("Execute", 1, 1)};
        // A line's members are the properties of line_members, with their initial values, plus one
        // method.
        for (const auto& [name, initial] : line_members()) t[O::Line].push_back(HostMember{name, K::Property, initial});
        t[O::Line].push_back(method("AddNotaPrescrizioneFissa", 1, 1));
        t[O::Catalogo] = {property("Branca", Text())};
        return t;
    }();
    // at() throws for a kind with no entry in the map.
    return table.at(kind);
}

std::vector<std::string> host_member_names(HostObjectKind kind)
{
    std::vector<std::string> names;
    for (const auto& m : host_members(kind)) names.push_back(m.name);
    return names;
}

const std::vector<std::string>& task_dialog_properties()
{
    static const std::vector<std::string> names = {
        "WindowTitle",   "MainIcon",   "MainInstructionText", "ContentText",        "CommonButtons",
        "DefaultButton", "FooterIcon", "VerificationText",    "EnableCommandLinks", "ShowCommandLinkIcons",
    };
    return names;
}

// Each path is written as owner, dot, member, the form host_value splits at the first dot.
const std::vector<std::string>& host_paths()
{
    static const std::vector<std::string> paths = {
        "Utente.CodiceAttivita",   "Utente.codicefiscale",      "Utente.Items",
        "Paziente.CodiceRegione",  "Framework.DialogCancel",    "Framework.DialogResult",
        "Framework.DialogResult3", "Framework.DialogParameter",
    };
    return paths;
}

// --- Host --------------------------------------------------------------------

namespace {

// Only the faults come from the setup; callers assign its values afterwards.
std::shared_ptr<PlainObject> plain_object(const std::shared_ptr<HostContext>& c, std::string path,
                                          const ObjectSetup& setup, HostObjectKind kind)
{
    return make<PlainObject>(c, std::move(path), setup.faults, kind);
}

// The conversion gets the line lookup, so a value may name a line and become that line object.
std::vector<std::pair<std::string, Variant>> variants(const std::vector<std::pair<std::string, json>>& values,
                                                      const LineLookup& lines)
{
    std::vector<std::pair<std::string, Variant>> out;
    for (const auto& [k, v] : values) out.emplace_back(k, to_variant(v, lines));
    return out;
}

} // namespace

Host::Host(const Scenario& scenario, std::unique_ptr<Archive> archive, Seeding seeding)
    : context_(std::make_shared<HostContext>())
{
    context_->archive = std::move(archive);
    // The lookup reads lines_, so values can only name lines once every line exists; the
    // construction order below follows from that.
    const LineLookup lookup = [this](const std::string& id) { return line(id); };
    const HostSetup& h = scenario.host;

    // Lines first, so that values may name them.
    for (const auto& l : scenario.lines) {
        auto line = make<LineObject>(context_, l.id, l.members.faults);
        const ObjectSetup catalogo = l.catalogo.value_or(ObjectSetup{});
        auto cat = make<CatalogoObject>(context_, "line:" + l.id + ".Catalogo", catalogo.faults);
        for (const auto& [k, v] : catalogo.values) cat->assign(k, to_variant(v, lookup));
        line->assign("Catalogo", object(cat));
        lines_[l.id] = line;
        line_ids_.push_back(l.id);
    }
    // The second pass assigns member values once all lines exist, so a line's value may name a
    // line listed after it.
    for (const auto& l : scenario.lines)
        for (const auto& [k, v] : l.members.values) lines_[l.id]->assign(k, to_variant(v, lookup));

    regole_ = make<RegoleObject>(context_, h.regole, variants(h.variabili, lookup));

    auto utente = plain_object(context_, "clsRegole.Utente", h.utente, HostObjectKind::Utente);
    // Items is given the user object, which it holds weakly to find the current user's
    // codicefiscale.
    utente->assign("Items", object(make<ItemsObject>(context_, h.items.faults, utente)));
    for (const auto& [k, v] : h.utente.values) utente->assign(k, to_variant(v, lookup));

    // Builds the host's own patient and each named patient in the same way; switch_patient later
    // swaps which one clsRegole.Paziente holds.
    auto make_patient = [&](const ObjectSetup& setup) {
        auto p = plain_object(context_, "clsRegole.Paziente", setup, HostObjectKind::Paziente);
        for (const auto& [k, v] : setup.values) p->assign(k, to_variant(v, lookup));
        return p;
    };
    auto paziente = make_patient(h.paziente);
    own_patient_ = paziente;
    for (const auto& [name, setup] : h.pazienti) patients_[name] = make_patient(setup);

    auto prescrizione = plain_object(context_, "clsRegole.Prescrizione", h.prescrizione, HostObjectKind::Prescrizione);
    // The list starts empty; relist fills it from the scenario's listed ids in order.
    lista_ = make<ListaObject>(context_, std::vector<Variant>(), h.lista_faults);
    listed_ = h.lista;
    relist();
    prescrizione->assign("Lista", object(lista_));

    auto framework = make<FrameworkObject>(context_, h.framework.faults, h.task_dialog, h.task_dialog1);
    for (const auto& [k, v] : h.framework.values) framework->assign(k, to_variant(v, lookup));

    auto archivio = plain_object(context_, "clsRegole.Archivio", h.archivio, HostObjectKind::Archivio);
    // Non-text priority descriptions cannot go to the archive, so they become overrides answered
    // by the object. Text descriptions are seeded into the archive instead.
    NamedValues overrides;
    for (const auto& [k, v] : h.priorita.values)
        if (!v.is_string()) overrides.emplace_back(k, to_variant(v, lookup));
    archivio->assign("Priorita", object(make<PrioritaObject>(context_, h.priorita.faults, std::move(overrides))));
    archivio->assign("RAO", object(make<RaoArchiveObject>(context_, h.rao_archivio, h.rao_found)));

    regole_->assign("Utente", object(utente));
    regole_->assign("Paziente", object(paziente));
    regole_->assign("Prescrizione", object(prescrizione));
    regole_->assign("Framework", object(framework));
    regole_->assign("Archivio", object(archivio));
    regole_->assign("DB", object(make<DbObject>(context_, h.db.faults)));

    // Entries written by the seeding, and the overrides, are marked as coming from the scenario
    // file, which note_read reports as their source.
    for (auto& name : seed_archive(*context_->archive, h, seeding)) context_->from_file.insert(std::move(name));
    for (const auto& [k, v] : h.priorita.values)
        if (!v.is_string()) context_->from_file.insert(priority_name(k));
}

std::string rao_name(std::string_view codice, std::string_view regione)
{
    return "RAO " + visible(codice) + ", region " + visible(regione);
}

std::string priority_name(std::string_view letter) { return "priority description " + quote(letter); }

std::string setting_name(std::string_view user, std::string_view key)
{
    return "setting " + quote(key) + " of user " + quote(user);
}

// Only the first read of each name is kept, so its source never changes after that. The source is
// chosen in this order: the missing reason, written by the rule, from the scenario file, from the
// archive.
void HostContext::note_read(const std::string& what, const char* missing)
{
    for (const auto& r : reads)
        if (r.what == what) return;
    std::string source = missing            ? missing
                         : written.count(what)   ? "written by the rule in this run"
                         : from_file.count(what) ? "from the scenario file"
                                                 : "from the archive";
    reads.push_back({what, std::move(source)});
}

// An empty name restores the host's own patient. Any other name must be one of the named patients,
// otherwise this fails; the rule's next read of Paziente then gets the new object.
void Host::switch_patient(const std::string& name)
{
    if (name.empty()) {
        regole_->assign("Paziente", object(own_patient_));
        return;
    }
    auto it = patients_.find(name);
    if (it == patients_.end()) fail("no patient " + name + " in host.Pazienti");
    regole_->assign("Paziente", object(it->second));
}

// Rebuilds the list's contents from listed_ in order; an id with no line becomes Nothing. lista_
// is always the ListaObject made in the constructor.
void Host::relist()
{
    std::vector<Variant> lines;
    for (const auto& id : listed_) lines.push_back(line(id));
    static_cast<ListaObject&>(*lista_).assign_lines(std::move(lines));
}

bool Host::is_listed(const std::string& id) const
{
    return std::find(listed_.begin(), listed_.end(), id) != listed_.end();
}

// Fails for an id that has no line or is already listed; otherwise appends the line at the end.
void Host::list_add(const std::string& id)
{
    if (!lines_.count(id)) fail("no line " + id + " in lines");
    if (is_listed(id)) fail("line " + id + " is in Prescrizione.Lista already");
    listed_.push_back(id);
    relist();
}

// Removes the first occurrence of the id, failing if it is absent, then rebuilds the list.
void Host::list_remove(const std::string& id)
{
    auto it = std::find(listed_.begin(), listed_.end(), id);
    if (it == listed_.end()) fail("line " + id + " is not in Prescrizione.Lista");
    listed_.erase(it);
    relist();
}

// Reads the user from the scenario's values, not from the host objects. The key must match
// "codicefiscale" exactly, and line names convert to Nothing because no lines exist at this point.
// A missing value, an object or an array gives an empty user.
std::string scenario_user(const HostSetup& setup)
{
    for (const auto& [k, v] : setup.utente.values)
        if (k == "codicefiscale") {
            const Variant user = to_variant(v, [](const std::string&) { return Variant::nothing(); });
            return user.is_object() || user.is_array() ? std::string() : to_utf8(user.concat_text());
        }
    return {};
}

// Replace clears each part the scenario gives, then writes all its entries. Merge clears only the
// visit table and overwrites the other entries. Fill writes visit rows only into an empty table
// and other entries only where missing. The returned names are those of the entries written; visit
// rows are not named.
std::vector<std::string> seed_archive(Archive& archive, const HostSetup& h, Seeding seeding)
{
    std::vector<std::string> taken;
    const std::string user = scenario_user(h);
    const bool fill = seeding == Seeding::Fill;
    if (seeding == Seeding::Replace) {
        if (h.gives_arcvisite) archive.clear_arcvisite();
        if (h.gives_rao) archive.clear_rao();
        if (h.gives_priorita) archive.clear_priorities();
        if (h.gives_items) archive.clear_settings(user);
    }
    // Filling, the visit table takes the rows only when it has none; the
    // other parts take each entry the archive lacks.
    if (h.gives_arcvisite && (!fill || archive.arcvisite().empty())) {
        if (seeding == Seeding::Merge) archive.clear_arcvisite();
        for (const auto& row : h.arcvisite) archive.add_arcvisite(row);
    }
    for (const auto& e : h.rao)
        if (!fill || !archive.rao(e.codice, e.regione)) {
            archive.put_rao({e.codice, e.regione, e.text});
            taken.push_back(rao_name(e.codice, e.regione));
        }
    for (const auto& [k, v] : h.priorita.values)
        if (v.is_string() && (!fill || !archive.priority(k))) {
            archive.put_priority(k, v.get<std::string>());
            taken.push_back(priority_name(k));
        }
    for (const auto& [k, v] : h.items.values)
        if (!fill || !archive.setting(user, k)) {
            archive.set_setting(user, k, v.get<std::string>());
            taken.push_back(setting_name(user, k));
        }
    return taken;
}

// The journal is cleared first because its arguments and results can hold objects. Nulling the
// presenter makes any later Show fail, and each object still alive is released, so the graph is
// freed even while the rule holds one of its objects.
Host::~Host()
{
    // Objects may refer to each other (a line written into another line,
    // the journal holding what calls returned): drop those references so
    // that everything goes, even if the rule still holds an object.
    context_->journal.clear();
    context_->presenter = nullptr;
    for (auto& weak : context_->objects)
        if (auto o = weak.lock()) o->release();
    context_->objects.clear();
}

Variant Host::clsRegole() const { return object(regole_); }

// An unknown id gives Nothing rather than failing.
Variant Host::line(const std::string& id) const
{
    auto it = lines_.find(id);
    return it == lines_.end() ? Variant::nothing() : object(it->second);
}

// at() throws for an unknown id.
ScriptObject& Host::line_object(const std::string& id) const { return *lines_.at(id); }

// Splits at the first dot: for "Utente.codicefiscale" it peeks clsRegole's Utente, then its
// codicefiscale, with no journaling. It fails when there is no dot, when the owner is not an
// object or is Nothing, or when the member is missing or a method.
Variant Host::host_value(std::string_view path) const
{
    const auto dot = path.find('.');
    const Variant* owner = regole_->peek(path.substr(0, dot));
    if (!owner || dot == std::string_view::npos || !owner->is_object() || owner->is_nothing())
        fail("no host value " + std::string(path));
    auto* o = dynamic_cast<ScriptObject*>(owner->to_object().get());
    const Variant* v = o ? o->peek(path.substr(dot + 1)) : nullptr;
    if (!v) fail("no host value " + std::string(path));
    return *v;
}

std::string Host::user() const
{
    // An object or array value gives an empty user, just as Items does for the rule.
    const Variant v = host_value("Utente.codicefiscale");
    return v.is_object() || v.is_array() ? std::string() : to_utf8(v.concat_text());
}

// Reads the archive's settings for whoever is the user at the time of the call.
std::map<std::string, std::string> Host::settings() const { return context_->archive->settings(user()); }

std::vector<ArcvisiteRow> Host::arcvisite() const { return context_->archive->arcvisite(); }

} // namespace rgl::host

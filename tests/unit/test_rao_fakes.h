// A small in-test host for the priority and RAO checks: objects that
// record every access, a task dialog that answers from a queue, and a UI
// that drives the rule's forms with scripted actions.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/failure.h"
#include "core/form.h"
#include "core/host_object.h"
#include "core/ui.h"

namespace fake {

using rgl::Text;
using rgl::TextView;
using rgl::Variant;

using Trace = std::vector<std::string>;

// A host object that stores its members in maps keyed without regard to case, and appends one line
// to a shared trace on each get, put and call it serves, so tests can check both the answers and
// the order of accesses. On get, a registered getter takes precedence over a stored value of the
// same name.
class FakeObject : public rgl::HostObject {
public:
    // path_ starts every trace line and failure message. The trace pointer is shared by every
    // object one Host makes, so a single vector holds all their accesses in order.
    FakeObject(std::string path, std::shared_ptr<Trace> trace) : path_(std::move(path)), trace_(std::move(trace)) {}

    // The access is recorded, and a member marked failing raises, before any lookup. A member with
    // neither a getter nor a stored value raises, naming the path and the member as the caller
    // spelled it.
    Variant get(TextView m) override
    {
        record("get", m);
        const std::string k = key(m);
        if (auto g = getters_.find(k); g != getters_.end()) return g->second();
        auto v = values_.find(k);
        if (v == values_.end()) rgl::fail(path_ + " has no " + rgl::to_utf8(m));
        return v->second;
    }
    // The trace line ends with " = " and the value's describe() text. A failing member raises
    // before the store, so its value is left unchanged.
    void put(TextView m, const Variant& value) override
    {
        record("put", m, " = " + value.describe());
        values_[key(m)] = value;
    }
    // The argument span goes straight to the registered function. A name with no registered method
    // raises instead.
    Variant call(TextView m, std::span<Variant> args) override
    {
        record("call", m);
        auto f = methods_.find(key(m));
        if (f == methods_.end()) rgl::fail(path_ + " has no method " + rgl::to_utf8(m));
        return f->second(args);
    }
    // This does not go through record(), so failing() has no effect on it. It returns a copy of
    // items.
    std::vector<Variant> enumerate() override
    {
        trace_->push_back("enum " + path_);
        return items;
    }

    // Setup for the test, not traced. It writes the same map that put() writes, and it returns
    // *this so that calls can be chained.
    FakeObject& set(TextView m, Variant v)
    {
        values_[key(m)] = std::move(v);
        return *this;
    }
    // Reads without tracing. Unlike get(), a missing member gives an empty Variant rather than a
    // failure, and getters are not consulted.
    Variant value(TextView m) const
    {
        auto v = values_.find(key(m));
        return v == values_.end() ? Variant() : v->second;
    }
    FakeObject& getter(TextView m, std::function<Variant()> g)
    {
        getters_[key(m)] = std::move(g);
        return *this;
    }
    FakeObject& method(TextView m, std::function<Variant(std::span<Variant>)> f)
    {
        methods_[key(m)] = std::move(f);
        return *this;
    }
    // Any access to this member raises a host failure.
    FakeObject& failing(TextView m)
    {
        failing_.insert(key(m));
        return *this;
    }

    std::vector<Variant> items;  // the collection, for enumerate()

private:
    // Members are keyed by their lower-cased UTF-8 text, so "GetItem" and "getitem" reach the same
    // entry. The trace still shows the spelling the caller used.
    static std::string key(TextView m) { return rgl::to_utf8(rgl::lower(m)); }
    // The line is pushed before the failing check, so an access that raises is still in the trace.
    void record(const char* what, TextView m, const std::string& tail = {})
    {
        trace_->push_back(std::string(what) + " " + path_ + "." + rgl::to_utf8(m) + tail);
        if (failing_.count(key(m))) rgl::fail("host failure on " + path_ + "." + rgl::to_utf8(m));
    }

    std::string path_;
    std::shared_ptr<Trace> trace_;
    std::map<std::string, Variant> values_;
    std::map<std::string, std::function<Variant()>> getters_;
    std::map<std::string, std::function<Variant(std::span<Variant>)>> methods_;
    std::set<std::string> failing_;
};

using Ptr = std::shared_ptr<FakeObject>;

inline Variant var(const Ptr& o) { return Variant(rgl::Object(o)); }

// The task dialog's answer: a button id, or a cancel; and the verification box.
struct Answer {
    bool cancel = false;
    // Show copies result into Framework.DialogResult, cancel into DialogCancel and verification
    // into DialogResult3.
    int32_t result = 0;
    bool verification = false;
};

// Builds the object tree under clsRegole, naming each node by its dotted path so trace lines read
// as member paths. Members are initialised in declaration order, so trace must stay declared
// before the Ptr members that make() builds from it.
struct Host {
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    Ptr regole = make("clsRegole");
    Ptr utente = make("clsRegole.Utente");
    Ptr items = make("clsRegole.Utente.Items");
    Ptr framework = make("clsRegole.Framework");
    Ptr archivio = make("clsRegole.Archivio");
    Ptr priorita = make("clsRegole.Archivio.Priorita");
    Ptr rao = make("clsRegole.Archivio.RAO");
    Ptr prescrizione = make("clsRegole.Prescrizione");
    Ptr lista = make("clsRegole.Prescrizione.Lista");

    std::map<Text, Text> settings;       // Utente.Items
    std::map<Text, Text> catalogue;      // monitoring code -> RAO text
    std::vector<Text> getrao_codes;      // codes asked of getRAO
    std::deque<Answer> answers;          // one per Show
    std::vector<Ptr> dialogs;            // TaskDialog1 of every dialog shown
    std::vector<std::vector<Text>> buttons;  // AddButton captions, per dialog shown

    Host()
    {
        regole->set(u"Utente", var(utente)).set(u"Framework", var(framework)).set(u"Archivio", var(archivio));
        regole->set(u"Prescrizione", var(prescrizione));
        utente->set(u"codicefiscale", u"RSSMRA70A01H501U").set(u"Items", var(items));
        // GetItem returns the stored setting if there is one. Otherwise it returns its second
        // argument as text, or empty text when there is none: GetItem("x", "1") with no "x" stored
        // gives "1".
        items->method(u"GetItem", [this](std::span<Variant> a) {
            auto s = settings.find(a[0].to_text());
            return Variant(s == settings.end() ? (a.size() > 1 ? a[1].to_text() : Text()) : s->second);
        });
        items->method(u"SetItem", [this](std::span<Variant> a) {
            settings[a[0].to_text()] = a[1].to_text();
            return Variant();
        });
        framework->set(u"DialogCancel", false).set(u"DialogResult", int32_t{0}).set(u"DialogResult3", false);
        framework->set(u"DialogParameter", Variant());
        // This is a getter, not a stored value, so every read of Framework.TaskDialog builds a new
        // dialog object with its own slot in buttons.
        framework->getter(u"TaskDialog", [this] { return var(new_task_dialog()); });
        archivio->set(u"Priorita", var(priorita)).set(u"RAO", var(rao));
        // Returns "entro " followed by its first argument: "B" gives "entro B".
        priorita->method(u"Descrizione", [](std::span<Variant> a) { return Variant(u"entro " + a[0].to_text()); });
        // Logs each code asked for and expects the second argument to be the text "050". For a
        // code missing from catalogue it returns Nothing. Otherwise it returns a new object whose
        // RAO member holds the catalogue text.
        rao->method(u"getRAO", [this](std::span<Variant> a) {
            getrao_codes.push_back(a[0].to_text());
            EXPECT_EQ(a[1].to_text(), u"050");
            auto c = catalogue.find(a[0].to_text());
            if (c == catalogue.end()) return Variant::nothing();
            Ptr found = make("rao:" + rgl::to_utf8(c->first));
            found->set(u"RAO", c->second);
            return var(found);
        });
        prescrizione->set(u"Lista", var(lista));
    }

    Variant clsRegole() const { return var(regole); }

    Ptr make(const std::string& path) const { return std::make_shared<FakeObject>(path, trace); }

    // A prescription line with the host's defaults.
    Ptr line(const std::string& id, int32_t tipo = 2) const
    {
        Ptr l = make("line:" + id);
        Ptr catalogo = make("line:" + id + ".Catalogo");
        catalogo->set(u"Branca", u"");
        l->set(u"Tipo", tipo).set(u"Flag03", u"").set(u"Descrizione", rgl::from_utf8(id));
        for (TextView m : {u"CodicePrescrizione", u"CodiceDMR", u"Priorita", u"TipoAccesso", u"Monitoraggio",
                           u"NotaPrescrizione", u"NotaPrescrizioneFissa", u"Diagnosi"})
            l->set(m, u"");
        l->set(u"Eliminato", false).set(u"IgnoraPriorita", false).set(u"LockVisita", false);
        l->set(u"Catalogo", var(catalogo));
        // A raw pointer is captured because a shared_ptr to l, stored in l's own method map, would
        // form a cycle and the line would never be freed.
        FakeObject* raw = l.get();
        l->method(u"AddNotaPrescrizioneFissa", [raw](std::span<Variant> a) {
            // Appends the argument to the current note through value() and set(), which are
            // untraced, so only the call itself shows in the trace.
            raw->set(u"NotaPrescrizioneFissa", raw->value(u"NotaPrescrizioneFissa").to_text() + a[0].to_text());
            return Variant();
        });
        return l;
    }

    std::size_t count(const std::string& prefix) const
    {
        std::size_t n = 0;
        // rfind(prefix, 0) == 0 is a starts-with test. For example, count("call line:a.") counts
        // the calls made on line "a".
        for (const auto& t : *trace) n += t.rfind(prefix, 0) == 0;
        return n;
    }

private:
    Ptr new_task_dialog()
    {
        Ptr holder = make("clsRegole.Framework.TaskDialog");
        Ptr settings1 = make("clsRegole.Framework.TaskDialog.TaskDialog1");
        // The slot index is captured rather than a reference, because buttons may reallocate as
        // later dialogs are added. Each caption is stored as its first and second arguments joined
        // by "#".
        const std::size_t n = buttons.size();
        buttons.emplace_back();
        settings1->method(u"AddButton", [this, n](std::span<Variant> a) {
            buttons[n].push_back(a[0].to_text() + u"#" + a[1].to_text());
            return Variant();
        });
        settings1->method(u"EnableButton", [](std::span<Variant>) { return Variant(); });
        holder->set(u"TaskDialog1", var(settings1));
        // Expects the argument 1 and records this dialog's TaskDialog1. It then takes the next
        // queued Answer. With the queue empty, it fails the test and answers as a cancel with
        // result 0, so the rule under test still sees a definite answer.
        holder->method(u"Show", [this, settings1](std::span<Variant> a) {
            EXPECT_EQ(a[0].to_int(), 1);
            dialogs.push_back(settings1);
            Answer ans{true, 0, false};
            if (answers.empty())
                ADD_FAILURE() << "task dialog without an answer";
            else {
                ans = answers.front();
                answers.pop_front();
            }
            framework->set(u"DialogCancel", ans.cancel).set(u"DialogResult", ans.result);
            framework->set(u"DialogResult3", ans.verification);
            return Variant();
        });
        return holder;
    }
};

// Shows each form with the next script; a form left open is a test failure.
class ScriptedUi : public rgl::Ui {
public:
    std::deque<std::function<void(rgl::Form&)>> scripts;
    std::vector<std::string> shown;

    // Every message box fails the test. It returns vbOK so the code under test can go on.
    int message_box(TextView, int, TextView) override
    {
        ADD_FAILURE() << "unexpected message box";
        return rgl::vbOK;
    }
    // The name goes into shown even when the form was not expected. If no script is left, or the
    // script leaves the form loaded, the test fails and the form is closed here, so no form stays
    // open past the call.
    void show_modal(rgl::Form& form) override
    {
        shown.emplace_back(form.name());
        form.load();
        if (scripts.empty()) {
            ADD_FAILURE() << "unexpected form " << form.name();
            form.close();
            return;
        }
        auto script = std::move(scripts.front());
        scripts.pop_front();
        script(form);
        if (form.loaded()) {
            ADD_FAILURE() << form.name() << " left open";
            form.close();
        }
    }
};

} // namespace fake

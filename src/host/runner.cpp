/*
 * Plays scenarios against a host and checks what happened against each step's expectations. A
 * Session builds a Host on an archive whose unit of work it has begun. It attaches either a
 * ScriptedUi of its own or a presenter from the caller, and makes the rule client. run_step sends
 * one step's event to the rule, then compares the param, lines, host values, statements, arcvisite
 * rows and host calls. The destructor rolls the archive back unless keep() committed it, so
 * command_test leaves the archive as it found it, while command_run keeps what the rule wrote.
 */
#include "host/runner.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <set>

#include "core/failure.h"
#include "host/host_objects.h"
#include "host/report.h"
#include "host/scenario.h"
#include "host/scripted_ui.h"
#ifdef _WIN32
#include "host/archive_memory.h"
#endif

namespace rgl::host {

namespace {

// A scenario's archive, in a unit of work that the session ends.
std::unique_ptr<Archive> scenario_archive(const RunOptions& options, std::unique_ptr<Archive> archive)
{
    // When the caller passes no archive, one is opened from the options. begin() starts the unit
    // of work that keep() later commits or the destructor rolls back.
    if (!archive) archive = open_archive(options.archive, options.opening);
    archive->begin();
    return archive;
}


// Reports only the first difference, or an empty string when the lists are equal. With expected
// {a,b} and actual {a,c,d}, index 1 differs first, so the result is "call 2 of 3: " followed by
// the text difference. With expected {a} and actual {a,b}, no shared item differs, so it reports
// the surplus "b".
std::string list_difference(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                            const std::string& noun)
{
    const std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < n; ++i)
        if (expected[i] != actual[i])
            return noun + " " + std::to_string(i + 1) + " of " + std::to_string(actual.size()) + ": " +
                   text_difference(expected[i], actual[i]);
    if (actual.size() > expected.size())
        return "expected " + count(expected.size(), noun, noun + "s") + ", found " + std::to_string(actual.size()) +
               "; the first unexpected one: " + quote(actual[expected.size()]);
    if (actual.size() < expected.size())
        return "expected " + count(expected.size(), noun, noun + "s") + ", found " + std::to_string(actual.size()) +
               "; the first missing one: " + quote(expected[actual.size()]);
    return {};
}

json row_json(const ArcvisiteRow& r)
{
    // An absent column becomes JSON null, so the printed rows show missing values.
    auto column = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
    return json{{"monitoraggio", column(r.monitoraggio)}, {"codiceregioneasl", column(r.codiceregioneasl)}};
}

json rows_json(const std::vector<ArcvisiteRow>& rows)
{
    json out = json::array();
    for (const auto& r : rows) out.push_back(row_json(r));
    return out;
}

// The expected items of a param's shape, in the order the array stores them.
std::vector<json> expected_items(const json& shape)
{
    std::vector<json> out;
    if (shape.is_object() && shape.contains("rows")) {
        const json& rows = shape["rows"];
        // The width is taken from the first row. Items go in column by column: rows
        // [[a,b,c],[d,e,f]] give n=2, m=3 and the order a,d,b,e,c,f, since b (i=0, j=1) lands at
        // 0+1*2=2.
        const std::size_t n = rows.size(), m = n ? rows[0].size() : 0;
        out.resize(n * m);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < m; ++j) out[i + j * n] = rows[i][j];
        return out;
    }
    // An object without "rows" gives its "items"; a plain array is the items themselves.
    const json& items = shape.is_object() ? shape["items"] : shape;
    return std::vector<json>(items.begin(), items.end());
}

std::string bounds_text(const Array& a)
{
    std::string out;
    // Each dimension prints as its first and last index: lower 1 with count 3 gives "1 to 3". The
    // sum is done in 64 bits, so lower 0 with count 0 prints "0 to -1".
    for (const auto& b : a.bounds)
        out += (out.empty() ? "" : ", ") + std::to_string(b.lower) + " to " +
               std::to_string(int64_t(b.lower) + int64_t(b.count) - 1);
    return "bounds " + out;
}

} // namespace

// On Windows this is always the memory archive, whatever the location. Elsewhere, locations that
// is_postgresql_location accepts go to PostgreSQL and all others to SQLite.
std::unique_ptr<Archive> open_archive(const std::string& location, const ArchiveOpening& how)
{
#ifdef _WIN32
    // No SQL engine on Windows: main refuses --archive there.
    (void)location;
    (void)how;
    return open_memory_archive();
#else
    if (is_postgresql_location(location)) return open_postgresql_archive(location, how);
    return open_sqlite_archive(location, how);
#endif
}

// With fresh set, the host seeds the archive with Seeding::Replace; otherwise it uses
// Seeding::Fill. This constructor drives dialogs from the step's scripted entries through its own
// ScriptedUi.
Session::Session(const Scenario& scenario, const RunOptions& options, std::unique_ptr<Archive> archive)
    : scenario_(scenario), fresh_(options.fresh),
      host_(std::make_unique<Host>(scenario, scenario_archive(options, std::move(archive)),
                                   fresh_ ? Seeding::Replace : Seeding::Fill))
{
    Host* host = host_.get();
    // The UI writes into the host's journal and resolves line ids through a raw pointer to the
    // host. That pointer stays valid only while host_ lives.
    ui_ = std::make_unique<ScriptedUi>(host->journal(), [host](const std::string& id) { return host->line(id); });
    host_->attach(ui_.get());
    // The one place where the rule is made.
    rule_ = make_rule_client(*ui_);
}

// ui_ stays null here, so run_step skips begin_step and end_step. The caller's ui serves the rule
// and the presenter is attached to the host, so both must outlive the session.
Session::Session(const Scenario& scenario, const RunOptions& options, Ui& ui, TaskDialogPresenter& presenter,
                 std::unique_ptr<Archive> archive)
    : scenario_(scenario), fresh_(options.fresh),
      host_(std::make_unique<Host>(scenario, scenario_archive(options, std::move(archive)),
                                   fresh_ ? Seeding::Replace : Seeding::Fill))
{
    host_->attach(&presenter);
    rule_ = make_rule_client(ui);
}

Session::~Session()
{
    // The rule client is dropped and the host detached from its presenter before the rollback.
    rule_.reset();
    host_->attach(nullptr);
    // A failed rollback is swallowed, because a destructor must not throw.
    if (!kept_) {
        try {
            host_->context().archive->rollback();
        } catch (const std::exception&) {
            // Closing the archive undoes the scenario all the same.
        }
    }
}

void Session::keep()
{
    // If commit throws, kept_ stays false and the destructor still rolls back.
    host_->context().archive->commit();
    kept_ = true;
}

StepResult Session::run_step(std::size_t index)
{
    const Step& step = scenario_.steps.at(index);
    const LineLookup lines = [this](const std::string& id) { return host_->line(id); };
    HostContext& context = host_->context();
    // Clearing these first makes the step's problems, calls and statements belong to this step
    // alone.
    context.journal.clear();
    context.statements.clear();

    StepResult r;
    Variant param = make_param(step.param, lines);
    // A separate array is taken before the rule runs, because param is handed to evento and may be
    // changed by it.
    r.param_before = Variant(std::make_shared<Array>(param.to_array()));

    // The patient switch happens before the event, so the rule sees the step's patient.
    if (step.paziente) host_->switch_patient(*step.paziente);
    if (ui_) ui_->begin_step(step.dialogs);
    rule_->evento(from_utf8(step.event), step.option, host_->clsRegole(), param);
    if (ui_) ui_->end_step();
    r.param_after = param;
    r.problems = context.journal.problems();

    // What the step expects.
    const Expect& e = step.expect;
    auto failed = [&](std::string what) { r.expectations.push_back(std::move(what)); };
    // A null expected param means the step states nothing about it.
    if (!e.param.is_null()) {
        // A plain array states the elements; the other forms state the
        // bounds too.
        const Array& actual = param.to_array();
        const Variant want = make_param(e.param, lines);
        const Array& expected = want.to_array();
        // Shapes match when both have the same number of dimensions and the same counts. Lower
        // bounds count only when the expectation is not a plain array: a plain [x,y] passes for
        // bounds 0 to 1 or 1 to 2.
        bool same_shape = actual.bounds.size() == expected.bounds.size();
        for (std::size_t d = 0; same_shape && d < actual.bounds.size(); ++d)
            same_shape = actual.bounds[d].count == expected.bounds[d].count &&
                         (e.param.is_array() || actual.bounds[d].lower == expected.bounds[d].lower);
        if (!same_shape) {
            failed("param: expected " + compact(e.param) + ", found an array of another shape (" + bounds_text(actual) +
                   "): " + compact(param));
        } else {
            // Items are compared in storage order. A one-dimensional array names each item by
            // lower + i (lower 1, i 0 gives "param(1)"); more dimensions name it by its flat
            // storage index.
            const std::vector<json> items = expected_items(e.param);
            for (std::size_t i = 0; i < items.size(); ++i) {
                const std::string m = mismatch(actual.items[i], items[i], lines);
                const std::string index_text =
                    actual.bounds.size() == 1 ? std::to_string(int64_t(i) + actual.bounds[0].lower) : std::to_string(i);
                if (!m.empty()) failed("param(" + index_text + "): " + m);
            }
        }
    }
    for (const auto& [id, members] : e.lines) {
        const ScriptObject& line = host_->line_object(id);
        for (const auto& [member, expected] : members) {
            const std::string m = mismatch(*line.peek(member), expected, lines);
            if (!m.empty()) failed("line " + id + ", " + member + ": " + m);
        }
    }
    for (const auto& [path, expected] : e.host) {
        // The user's settings are compared as one whole object, not item by item through mismatch.
        if (path == "Utente.Items") {
            json actual = json::object();
            for (const auto& [k, v] : host_->settings()) actual[k] = v;
            if (actual != expected)
                failed("Utente.Items (user " + quote(host_->user()) + "): expected " + compact(expected) + ", found " +
                       compact(actual));
            continue;
        }
        const std::string m = mismatch(host_->host_value(path), expected, lines);
        if (!m.empty()) failed(path + ": " + m);
    }
    if (e.statements) {
        const std::string m = list_difference(*e.statements, context.statements, "statement");
        if (!m.empty()) failed("statements: " + m);
    }
    // Without an SQL engine the arcvisite expectation is reported as unchecked, which does not
    // make the scenario fail.
    if (e.arcvisite && !kRunsSql) r.unchecked.push_back("arcvisite: not checked, this build has no SQL engine");
    if (e.arcvisite && kRunsSql) {
        std::vector<ArcvisiteRow> want = *e.arcvisite, have = host_->arcvisite();
        // Both lists are sorted so row order does not matter, while duplicate rows still count.
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        if (want != have)
            failed("arcvisite: expected the rows " + compact(rows_json(want)) + ", found " + compact(rows_json(have)));
    }
    const std::vector<std::string> calls = context.journal.calls();
    if (e.calls) {
        const std::string m = list_difference(*e.calls, calls, "call");
        if (!m.empty()) failed("calls: " + m);
    }
    // With untouched set, any host call fails the step; the message gives the number of calls and
    // the first one.
    if (e.untouched && !calls.empty())
        failed("expected no host call, found " + std::to_string(calls.size()) + ", the first " + quote(calls[0]));
    return r;
}

namespace {

// One JSON line of a traces file.
void trace_line(std::ostream* traces, const json& line)
{
    // Each record is dumped on one line with non-ASCII text unescaped, and invalid UTF-8 is
    // replaced instead of throwing. Without a stream nothing is written.
    if (traces) *traces << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
}

struct ScenarioOutcome {
    std::vector<std::string> failures;
    std::vector<std::string> unchecked;
};

// Each scenario gets a fresh Session that is never kept, so its archive changes are rolled back.
// An exception from building the session or from any step ends the scenario with one more failure,
// keeping those of earlier steps. One trace line is written for each finished step.
ScenarioOutcome play_scenario(const Scenario& scenario, const RunOptions& options, std::ostream* traces)
{
    const std::string file = scenario.file.generic_string();
    const std::string who = file + ": " + quote(scenario.name);
    ScenarioOutcome out;
    try {
        Session session(scenario, options);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            StepResult r = session.run_step(i);
            const std::string prefix = who + ", step " + std::to_string(i + 1) + ": ";
            for (const auto& p : r.problems) out.failures.push_back(prefix + p);
            for (const auto& x : r.expectations) out.failures.push_back(prefix + x);
            for (const auto& u : r.unchecked) out.unchecked.push_back(prefix + u);
            trace_line(traces, json{{"file", file}, {"step", i + 1}, {"calls", session.host().journal().calls()}});
        }
    } catch (const std::exception& ex) {
        out.failures.push_back(who + ": the host could not run the scenario: " + ex.what());
    }
    return out;
}

} // namespace

std::vector<std::string> run_scenario(const Scenario& scenario, const RunOptions& options)
{
    return play_scenario(scenario, options, nullptr).failures;
}

std::string skip_reason(const Scenario& scenario)
{
    // When forms can be played nothing is skipped. Otherwise the set names each form once, in
    // sorted order.
    if (kPlaysForms) return {};
    std::set<std::string> forms;
    for (const Step& step : scenario.steps)
        for (const DialogEntry& entry : step.dialogs)
            if (const auto* form = std::get_if<FormEntry>(&entry.what)) forms.insert(form->name);
    if (forms.empty()) return {};
    std::string names;
    for (const auto& name : forms) names += (names.empty() ? "" : ", ") + name;
    return "it needs the rule's forms (" + names + "), which this build cannot play yet";
}

namespace {

// The archive a command works on; an archive that cannot be used is a
// usage error, said before anything runs. Null (and said on `err`) then.
std::unique_ptr<Archive> command_archive(const RunOptions& options, std::ostream& err)
{
    // A failure to open is written to err and turned into null, so callers return 2 before running
    // anything.
    try {
        return open_archive(options.archive, options.opening);
    } catch (const std::exception& ex) {
        err << "--archive: " << ex.what() << "\n";
        return nullptr;
    }
}

// The archive data the rule read in a run, one line each, with where each
// came from: the scenario file or the kept archive.
void tell_archive_reads(std::ostream& out, const Host& host, const std::string& archive)
{
    const auto& reads = host.archive_reads();
    out << "\nArchive " << archive_name(archive);
    // An empty list still gets a line saying the rule read nothing.
    if (reads.empty()) {
        out << ": the rule read no RAO catalogue, priority description or setting\n";
        return;
    }
    out << ", what the rule read from it:\n";
    for (const auto& r : reads) out << "  " << r.what << ": " << r.source << "\n";
}

} // namespace

// Returns 2 when the files, the archive or the traces file cannot be used, 1 when any scenario
// failed, and 0 otherwise. Skipped scenarios never fail.
int command_test(const std::vector<std::string>& paths, const RunOptions& options, std::ostream& out, std::ostream& err)
{
    auto loaded = load_scenarios(paths, err);
    if (!loaded) {
        err << "nothing was run: fix the files above first\n";
        return 2;
    }
    std::vector<Scenario>& scenarios = *loaded;
    // Each scenario opens the archive on its own: one made here (--create)
    // is kept empty first.
    RunOptions each = options;
    // The archive is opened once here only to check it. One just made is committed empty so that
    // each scenario's own opening finds it, and create is cleared so none of them makes it again.
    // This archive object is destroyed at the end of the block.
    if (!options.archive.empty()) {
        auto archive = command_archive(options, err);
        if (!archive) return 2;
        if (archive->made()) {
            archive->begin();
            archive->commit();
        }
        each.opening.create = false;
    }
    std::ofstream traces;
    if (!options.traces.empty()) {
        traces.open(options.traces, std::ios::binary | std::ios::trunc);
        if (!traces) {
            err << "--traces " << options.traces << ": cannot write the file\n";
            return 2;
        }
    }
    std::ostream* trace_out = traces.is_open() ? &traces : nullptr;
    std::size_t passed = 0, failed = 0, skipped = 0;
    for (const auto& s : scenarios) {
        const std::string file = s.file.generic_string();
        if (const std::string why = skip_reason(s); !why.empty()) {
            out << file << ": " << quote(s.name) << ": skipped: " << why << "\n";
            ++skipped;
            trace_line(trace_out, json{{"file", file}, {"outcome", "skipped"}});
            continue;
        }
        const ScenarioOutcome o = play_scenario(s, each, trace_out);
        for (const auto& f : o.failures) out << f << "\n";
        for (const auto& u : o.unchecked) out << u << "\n";
        (o.failures.empty() ? passed : failed)++;
        trace_line(trace_out, json{{"file", file}, {"outcome", o.failures.empty() ? "passed" : "failed"}});
    }
    out << passed << " passed, " << failed << " failed";
    if (skipped) out << ", " << skipped << " skipped";
    out << "\n";
    // The flush is checked at the end, so a write failure returns 2 even after the tally was
    // printed.
    if (trace_out && !traces.flush()) {
        err << "--traces " << options.traces << ": cannot write the file\n";
        return 2;
    }
    return failed ? 1 : 0;
}

// Returns 2 when the file or the archive cannot be used, 1 for a skipped scenario, a host failure
// or any problem or unmet expectation, and 0 otherwise.
int command_run(const std::string& file, const RunOptions& options, std::ostream& out, std::ostream& err)
{
    Scenario scenario;
    try {
        scenario = load_scenario(file);
    } catch (const ScenarioError& ex) {
        err << ex.what() << "\n";
        return 2;
    }
    if (const std::string why = skip_reason(scenario); !why.empty()) {
        err << file << ": " << quote(scenario.name) << ": skipped: " << why << "\n";
        return 1;
    }
    auto archive = command_archive(options, err);
    if (!archive) return 2;
    std::size_t failures = 0;
    // The account is told once the run is over: which archive data the rule
    // read is known only then, and it comes first, after the heading.
    std::ostringstream told;
    try {
        RunOptions kept = options;
        kept.fresh = false; // a file archive goes on from the last run
        Session session(scenario, kept, std::move(archive));
        Report report(told, options.trace);
        report.header(scenario, session.rule());
        // The header's length is recorded so the archive reads can be printed between the heading
        // and the steps.
        const std::size_t heading = told.str().size();
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            StepResult r = session.run_step(i);
            report.step(scenario.steps[i], i, r, session.host().journal(), session.rule());
            failures += r.problems.size() + r.expectations.size();
        }
        report.footer(session.host(), failures);
        // What the rule wrote stays, as in the practice, whether or not it
        // was what the file expects; a run the host could not finish leaves
        // the archive as it was.
        session.keep();
        const std::string text = told.str();
        out << text.substr(0, heading);
        if (!options.archive.empty()) tell_archive_reads(out, session.host(), options.archive);
        out << text.substr(heading);
    } catch (const std::exception& ex) {
        // After a host failure the partial report is printed without the archive reads, and the
        // session's destructor rolls the archive back.
        out << told.str();
        err << file << ": the host could not run the scenario: " << ex.what() << "\n";
        return 1;
    }
    return failures ? 1 : 0;
}

} // namespace rgl::host

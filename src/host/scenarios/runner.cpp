#include "host/scenarios/runner.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <set>

#include "core/failure.h"
#include "host/io/console.h"
#include "host/io/files.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/junit.h"
#include "host/scenarios/report.h"
#include "host/scenarios/scenario.h"
#include "host/scenarios/values.h"
#include "host/scenarios/scripted_ui.h"

namespace rgl::host {

namespace {

// A scenario's archive, in a unit of work that the session ends.
std::unique_ptr<Archive> scenario_archive(const RunOptions& options, std::unique_ptr<Archive> archive)
{
    if (!archive) archive = open_archive(options.archive, options.opening);
    archive->begin();
    return archive;
}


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
        const std::size_t n = rows.size(), m = n ? rows[0].size() : 0;
        out.resize(n * m);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < m; ++j) out[i + j * n] = rows[i][j];
        return out;
    }
    const json& items = shape.is_object() ? shape["items"] : shape;
    return std::vector<json>(items.begin(), items.end());
}

std::string bounds_text(const Array& a)
{
    std::string out;
    for (const auto& b : a.bounds)
        out += (out.empty() ? "" : ", ") + std::to_string(b.lower) + " to " +
               std::to_string(int64_t(b.lower) + int64_t(b.count) - 1);
    return "bounds " + out;
}

} // namespace

std::unique_ptr<Archive> open_archive(const std::string& location, const ArchiveOpening& how)
{
#ifdef _WIN32
    // No libpq in the Windows build (main refuses such an --archive first).
    if (is_postgresql_location(location)) fail(postgresql_refusal(location));
#else
    if (is_postgresql_location(location)) return open_postgresql_archive(location, how);
#endif
    return open_sqlite_archive(location, how);
}

Session::Session(const Scenario& scenario, const RunOptions& options, std::unique_ptr<Archive> archive)
    : scenario_(scenario), fresh_(options.fresh),
      host_(std::make_unique<Host>(scenario, scenario_archive(options, std::move(archive)),
                                   fresh_ ? Seeding::Replace : Seeding::Fill))
{
    Host* host = host_.get();
    ui_ = std::make_unique<ScriptedUi>(host->journal(), [host](const std::string& id) { return host->line(id); });
    host_->attach(ui_.get());
    // The one place where the rule is made.
    rule_ = make_rule_client(*ui_);
}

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
    rule_.reset();
    host_->attach(nullptr);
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
    host_->context().archive->commit();
    kept_ = true;
}

void Session::prepare_step(std::size_t index)
{
    const Step& step = scenario_.steps.at(index);
    preparing_.clear();
    if (step.paziente) host_->switch_patient(*step.paziente);
    // The file was checked before anything ran; what it could not know is
    // whether a line sent to beforeadd joined the list ("lista": "host").
    auto edit = [&](const std::vector<std::string>& ids, const char* key, void (Host::*change)(const std::string&)) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            try {
                (host_.get()->*change)(ids[i]);
            } catch (const Failure& f) {
                preparing_.push_back(std::string("lista.") + key + "[" + std::to_string(i) + "]: " + f.what());
            }
        }
    };
    edit(step.lista_remove, "remove", &Host::list_remove);
    edit(step.lista_add, "add", &Host::list_add);
    prepared_ = index;
}

StepResult Session::run_step(std::size_t index)
{
    const Step& step = scenario_.steps.at(index);
    const LineLookup lines = [this](const std::string& id) { return host_->line(id); };
    HostContext& context = host_->context();
    context.journal.clear();
    context.statements.clear();

    StepResult r;
    Variant param = make_param(step.param, lines);
    r.param_before = Variant(std::make_shared<Array>(param.to_array()));

    if (prepared_ != index) prepare_step(index);
    prepared_.reset();
    r.problems = std::move(preparing_);
    preparing_.clear();
    r.lista = host_->listed();
    if (ui_) ui_->begin_step(step.dialogs);
    rule_->evento(from_utf8(step.event), step.option, host_->clsRegole(), param);
    if (ui_) ui_->end_step();
    r.param_after = param;
    for (auto& p : context.journal.problems()) r.problems.push_back(std::move(p));
    if (scenario_.host_lista) r.joined = list_accepted_line(step, param);

    // What the step expects, kind by kind.
    const Expect& e = step.expect;
    auto add = [&r](std::vector<std::string> failed) {
        r.expectations.insert(r.expectations.end(), failed.begin(), failed.end());
    };
    if (!e.param.is_null()) add(check_param(e.param, param));
    add(check_lines(e));
    add(check_host(e));
    if (e.statements) add(check_list("statements", "statement", *e.statements, context.statements));
    if (e.arcvisite) add(check_arcvisite(*e.arcvisite));
    const std::vector<std::string> calls = context.journal.calls();
    if (e.calls) add(check_list("calls", "call", *e.calls, calls));
    if (e.untouched && !calls.empty())
        r.expectations.push_back("expected no host call, found " + std::to_string(calls.size()) + ", the first " +
                                 quote(calls[0]));
    return r;
}

// What the host does once prescrizione.beforeadd has returned: the line
// the rule did not refuse (Param(1) still False) joins the prescription,
// at its end; one listed already stays where it is.
std::string Session::list_accepted_line(const Step& step, Variant& param) const
{
    if (lower_ascii(step.event) != "prescrizione.beforeadd" || !param.is_array()) return {};
    Array& p = param.to_array();
    if (p.bounds.size() != 1 || p.bounds[0].lower > 0 || p.bounds[0].lower + int64_t(p.bounds[0].count) < 2) return {};
    const Variant& line = p.at(0);
    const Variant& refused = p.at(1);
    if (!refused.bool_if() || *refused.bool_if() || !line.is_object() || line.is_nothing()) return {};
    const auto* o = dynamic_cast<const ScriptObject*>(line.to_object().get());
    const auto id = o ? o->line_id() : std::nullopt;
    if (!id || host_->is_listed(*id)) return {};
    host_->list_add(*id);
    return *id;
}

LineLookup Session::lines() const
{
    return [this](const std::string& id) { return host_->line(id); };
}

// The array after the event. A plain array states the elements; the other
// forms state the bounds too.
std::vector<std::string> Session::check_param(const json& expected_shape, const Variant& param) const
{
    const LineLookup lines = this->lines();
    const Array& actual = param.to_array();
    const Variant want = make_param(expected_shape, lines);
    const Array& expected = want.to_array();
    bool same_shape = actual.bounds.size() == expected.bounds.size();
    for (std::size_t d = 0; same_shape && d < actual.bounds.size(); ++d)
        same_shape = actual.bounds[d].count == expected.bounds[d].count &&
                     (expected_shape.is_array() || actual.bounds[d].lower == expected.bounds[d].lower);
    if (!same_shape)
        return {"param: expected " + compact(expected_shape) + ", found an array of another shape (" +
                bounds_text(actual) + "): " + compact(param)};
    std::vector<std::string> failed;
    const std::vector<json> items = expected_items(expected_shape);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string m = mismatch(actual.items[i], items[i], lines);
        const std::string index_text =
            actual.bounds.size() == 1 ? std::to_string(int64_t(i) + actual.bounds[0].lower) : std::to_string(i);
        if (!m.empty()) failed.push_back("param(" + index_text + "): " + m);
    }
    return failed;
}

// The members of the lines.
std::vector<std::string> Session::check_lines(const Expect& e) const
{
    const LineLookup lines = this->lines();
    std::vector<std::string> failed;
    for (const auto& [id, members] : e.lines) {
        const ScriptObject& line = host_->line_object(id);
        for (const auto& [member, expected] : members) {
            const std::string m = mismatch(*line.peek(member), expected, lines);
            if (!m.empty()) failed.push_back("line " + id + ", " + member + ": " + m);
        }
    }
    return failed;
}

// Paths into the host's objects; Utente.Items is the whole settings store.
std::vector<std::string> Session::check_host(const Expect& e) const
{
    const LineLookup lines = this->lines();
    std::vector<std::string> failed;
    for (const auto& [path, expected] : e.host) {
        if (path == "Utente.Items") {
            json actual = json::object();
            for (const auto& [k, v] : host_->settings()) actual[k] = v;
            if (actual != expected)
                failed.push_back("Utente.Items (user " + quote(host_->user()) + "): expected " + compact(expected) +
                                 ", found " + compact(actual));
            continue;
        }
        const std::string m = mismatch(host_->host_value(path), expected, lines);
        if (!m.empty()) failed.push_back(path + ": " + m);
    }
    return failed;
}

// The visit table's rows, in any order.
std::vector<std::string> Session::check_arcvisite(const std::vector<ArcvisiteRow>& expected) const
{
    std::vector<ArcvisiteRow> want = expected, have = host_->arcvisite();
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    if (want == have) return {};
    return {"arcvisite: expected the rows " + compact(rows_json(want)) + ", found " + compact(rows_json(have))};
}

// An exact, ordered list: the statements sent, the host calls made.
std::vector<std::string> Session::check_list(const std::string& what, const std::string& noun,
                                             const std::vector<std::string>& expected,
                                             const std::vector<std::string>& actual)
{
    const std::string m = list_difference(expected, actual, noun);
    if (m.empty()) return {};
    return {what + ": " + m};
}

namespace {

// One JSON line of a traces file.
void trace_line(std::ostream* traces, const json& line)
{
    if (traces) *traces << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
}

struct ScenarioOutcome {
    std::vector<std::string> failures;  // "FILE: \"NAME\", step N: what"
    std::vector<std::string> by_step;   // the same, from "step N" on
    bool error = false;
};

// "step 2: dialog 1: ..." reads "step 2, dialog 1: ...".
std::string step_place(std::size_t index, const std::string& what)
{
    const std::string step = "step " + std::to_string(index + 1);
    return step + (what.rfind("dialog ", 0) == 0 ? ", " : ": ") + what;
}

ScenarioOutcome play_scenario(const Scenario& scenario, const RunOptions& options, std::ostream* traces)
{
    const std::string file = scenario.file.generic_string();
    const std::string who = file + ": " + quote(scenario.name);
    ScenarioOutcome out;
    auto failure = [&](const std::string& what) {
        out.failures.push_back(who + ", " + what);
        out.by_step.push_back(what);
    };
    try {
        Session session(scenario, options);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            StepResult r = session.run_step(i);
            for (const auto& p : r.problems) failure(step_place(i, p));
            for (const auto& x : r.expectations) failure(step_place(i, x));
            trace_line(traces, json{{"file", file}, {"step", i + 1}, {"calls", session.host().journal().calls()}});
        }
    } catch (const std::exception& ex) {
        const std::string what = std::string("the host could not run the scenario: ") + ex.what();
        out.failures.push_back(who + ": " + what);
        out.by_step.push_back(what);
        out.error = true;
    }
    return out;
}

} // namespace

std::vector<std::string> run_scenario(const Scenario& scenario, const RunOptions& options)
{
    return play_scenario(scenario, options, nullptr).failures;
}

std::vector<std::string> event_warnings(const Scenario& scenario)
{
    std::vector<std::string> out;
    const std::vector<std::string>& events = event_names();
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step& step = scenario.steps[i];
        // A step that expects no host call at all knows the rule ignores it.
        if (step.expect.untouched) continue;
        if (std::find(events.begin(), events.end(), lower_ascii(step.event)) != events.end()) continue;
        const std::string near = nearest(step.event, events);
        out.push_back(scenario.file.generic_string() + ": " + quote(scenario.name) + ", step " +
                      std::to_string(i + 1) + ": warning: the rule does not act on the event " + quote(step.event) +
                      (near.empty() ? "" : " (did you mean " + quote(near) + "?)"));
    }
    return out;
}

namespace {

// The archive a command works on; an archive that cannot be used is a
// usage error, said before anything runs. Null (and said on `err`) then.
std::unique_ptr<Archive> command_archive(const RunOptions& options, std::ostream& err)
{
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
    if (reads.empty()) {
        out << ": the rule read no RAO catalogue, priority description or setting\n";
        return;
    }
    out << ", what the rule read from it:\n";
    for (const auto& r : reads) out << "  " << r.what << ": " << r.source << "\n";
}

// Without regard to case: "oncologia" finds "Oncologia" and "ONCOLOGIA".
bool selected(const Scenario& s, const std::string& filter)
{
    if (filter.empty()) return true;
    const Text wanted = lower(from_utf8(filter));
    return lower(from_utf8(s.name)).find(wanted) != Text::npos ||
           lower(from_utf8(s.file.generic_string())).find(wanted) != Text::npos;
}

// The file an option names, made ready for writing before anything runs
// (a target that is not a regular file is refused); no name, nothing.
bool open_output(std::optional<OutputFile>& file, const std::string& option, const std::string& path,
                 std::ostream& err)
{
    if (path.empty()) return true;
    try {
        file.emplace(path);
        return true;
    } catch (const FileError& e) {
        err << option << " " << e.what() << "\n";
        return false;
    }
}

// Keeps what was written to an option's file; false (and a message) when
// it could not be, the file then as it was.
bool keep_output(std::optional<OutputFile>& file, const std::string& option, std::ostream& err)
{
    if (!file) return true;
    try {
        file->commit();
        return true;
    } catch (const FileError& e) {
        err << option << " " << e.what() << "\n";
        return false;
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string milliseconds(double seconds) { return std::to_string(static_cast<long long>(seconds * 1000 + 0.5)) + " ms"; }

// How far a long run has got, "[3/40] FILE". On a terminal the line shows
// after the first second and is redrawn in place, cut to the terminal's
// width (a line that wrapped could not be taken back); each new line of
// output first wipes it. Asked for elsewhere, each scenario gets its own
// line on standard error, from the first.
class Progress {
public:
    Progress(std::ostream& out, std::ostream& err, const RunOptions& options)
        : out_(options.progress == ProgressStyle::lines ? err : out), style_(options.progress),
          width_(options.progress_width), start_(std::chrono::steady_clock::now())
    {
    }
    void show(std::size_t done, std::size_t total, const std::string& file)
    {
        const std::string line = "[" + std::to_string(done + 1) + "/" + std::to_string(total) + "] " + file;
        if (style_ == ProgressStyle::lines) {
            out_ << line << "\n" << std::flush;
            return;
        }
        if (style_ != ProgressStyle::redrawn || seconds_since(start_) < 1.0) return;
        clear();
        shown_ = fit_to_columns(line, width_ > 1 ? width_ - 1 : width_);
        out_ << shown_ << std::flush;
    }
    // Wipes the line with blanks: a Windows console that takes no erase
    // sequence clears the same way a terminal does.
    void clear()
    {
        if (!shown_.empty()) out_ << "\r" << std::string(display_width(shown_), ' ') << "\r" << std::flush;
        shown_.clear();
    }

private:
    std::ostream& out_;
    ProgressStyle style_;
    std::size_t width_;
    std::string shown_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace

int command_test(const std::vector<std::string>& paths, const RunOptions& options, std::ostream& out, std::ostream& err)
{
    std::vector<InvalidScenarioFile> invalid;
    auto loaded = load_scenarios(paths, err, &invalid);
    if (!loaded) {
        err << "nothing was run: fix the files above first\n";
        // The CI server reads the report: each file that could not be read
        // is in it, as an error, rather than no report at all.
        std::optional<OutputFile> junit;
        if (!invalid.empty() && open_output(junit, "--junit", options.junit, err) && junit) {
            std::vector<CaseOutcome> cases;
            for (const auto& f : invalid)
                cases.push_back(CaseOutcome{f.file, "not a valid scenario file", 0, {f.message}, false, true});
            write_junit(junit->stream(), cases, stamp_of_this_run());
            keep_output(junit, "--junit", err);
        }
        return 2;
    }
    std::vector<Scenario> scenarios;
    for (auto& s : *loaded)
        if (selected(s, options.filter)) scenarios.push_back(std::move(s));
    if (scenarios.empty()) {
        err << "no scenario's name or file contains " << excerpt(quote(options.filter)) << " (--filter), among the "
            << loaded->size() << " found; nothing was run\n";
        return 2;
    }
    for (const auto& s : scenarios)
        for (const auto& w : event_warnings(s)) err << w << "\n";

    // Each scenario opens the archive on its own: one made here (--create)
    // is kept empty first.
    RunOptions each = options;
    if (!options.archive.empty()) {
        auto archive = command_archive(options, err);
        if (!archive) return 2;
        if (archive->made()) {
            archive->begin();
            archive->commit();
        }
        each.opening.create = false;
    }
    std::optional<OutputFile> traces, junit;
    if (!open_output(traces, "--traces", options.traces, err) || !open_output(junit, "--junit", options.junit, err))
        return 2;
    std::ostream* trace_out = traces ? &traces->stream() : nullptr;
    const bool colour = options.colour;
    const RunStamp junit_stamp = stamp_of_this_run();
    Progress progress(out, err, options);
    std::vector<CaseOutcome> cases;
    std::size_t passed = 0, failed = 0;
    for (std::size_t n = 0; n < scenarios.size(); ++n) {
        const Scenario& s = scenarios[n];
        const std::string file = s.file.generic_string();
        progress.show(n, scenarios.size(), file);
        const auto scenario_start = std::chrono::steady_clock::now();
        const ScenarioOutcome o = play_scenario(s, each, trace_out);
        const double took = seconds_since(scenario_start);
        progress.clear();
        if (options.verbose)
            out << (o.failures.empty() ? paint("ok  ", Tone::Good, colour) : paint("FAIL", Tone::Bad, colour)) << "  "
                << file << ": " << quote(s.name) << " (" << milliseconds(took) << ")\n";
        for (const auto& f : o.failures) out << (options.verbose ? "      " : "") << paint(f, Tone::Bad, colour) << "\n";
        (o.failures.empty() ? passed : failed)++;
        cases.push_back(CaseOutcome{file, s.name, took, o.by_step, o.error});
        trace_line(trace_out, json{{"file", file}, {"outcome", o.failures.empty() ? "passed" : "failed"}});
    }
    progress.clear();
    const std::string closing = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    out << (failed ? paint(closing, Tone::Bad, colour) : closing);
    // A filtered run says what it did not run, so that a green line is not
    // read as the whole suite's.
    if (const std::size_t left_out = loaded->size() - scenarios.size())
        out << "; " << left_out << " left out by --filter";
    out << "\n";
    if (junit) write_junit(junit->stream(), cases, junit_stamp);
    const bool kept = keep_output(traces, "--traces", err);
    if (!keep_output(junit, "--junit", err) || !kept) return 2;
    return failed ? 1 : 0;
}

std::unique_ptr<Archive> open_scenario(const std::string& file, const RunOptions& options, Scenario& scenario,
                                       std::ostream& err)
{
    try {
        scenario = load_scenario(file);
    } catch (const ScenarioError& ex) {
        err << ex.what() << "\n";
        return nullptr;
    }
    return command_archive(options, err);
}

int command_run(const std::string& file, const RunOptions& options, std::ostream& out, std::ostream& err)
{
    Scenario scenario;
    auto archive = open_scenario(file, options, scenario, err);
    if (!archive) return 2;
    std::size_t failures = 0;
    // The account is told once the run is over: which archive data the rule
    // read is known only then, and it comes first, after the heading.
    std::ostringstream told;
    try {
        RunOptions kept = options;
        kept.fresh = false; // a file archive goes on from the last run
        Session session(scenario, kept, std::move(archive));
        Report report(told, ReportStyle{options.trace, options.brief, options.colour});
        report.header(scenario, session.rule(), &session.host());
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
        out << told.str();
        err << file << ": the host could not run the scenario: " << ex.what() << "\n";
        return 1;
    }
    return failures ? 1 : 0;
}

} // namespace rgl::host

// `regola-host replay`: a line of the rule's trace becomes a scenario that
// passes with the same host calls; a damaged or hostile trace is refused
// with exit 2 and a message that quotes nothing of it at length.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/replay/replay.h"
#include "host/scenarios/runner.h"

using namespace rgl::host;
namespace fs = std::filesystem;

namespace {

// Gives each test its own scratch folder under the system temp directory, named from the run's
// random seed and the test's name. It is created empty, and it is removed with everything in it
// when the object goes out of scope.
struct Folder {
    Folder()
    {
        path = fs::temp_directory_path() /
               ("rgl_replay_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left under the same name by an earlier run that stopped before its
        // destructor ran, so each test starts from an empty folder.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    // Writes in binary mode so the text lands byte for byte, with no newline translation. The
    // stream is a temporary, closed at the end of the statement, so the file is complete before
    // the path is returned for a command to read.
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
    fs::path path;
};

// Reads a file line by line and drops empty lines, so blank lines between trace events are not
// counted: "a\n\nb\n" gives {"a", "b"}. Since the file is opened in binary, a trailing carriage
// return stays part of its line.
std::vector<std::string> lines_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The host calls a trace line recorded, as `test --traces` writes them.
std::vector<std::string> recorded_calls(const std::string& line)
{
    // The warnings that replay_scenario collects are not looked at here. Only the calls that the
    // scenario's first step expects, as strings, are returned for comparison.
    std::vector<std::string> warnings;
    const json scenario = replay_scenario(parse_trace_line(line), warnings);
    return scenario["steps"][0]["expect"]["calls"].get<std::vector<std::string>>();
}

// Planted inside malformed lines, so the refusal tests can check that no error message repeats the
// text of the line it refuses.
const std::string kSecret = "CONTENUTO-RISERVATO-7731";

// A well-formed line of the rule's own trace, for the hostile cases to spoil.
const std::string kGood =
    R"({"schema":1,"rule":"1.00.0035","time":"2026-12-13T09:12:01.250Z","process":412,)"
    R"("event":"prescrizione.beforeadd","option":1,"param":[{"$line":"1"},false],"param_after":[{"$line":"1"},true],)"
    R"("calls":[{"verb":"get","path":"line:1","member":"Tipo","args":[],"result":2}],"dialogs":[],"outcome":"returned"})";

// Replaces only the first occurrence of from. A fragment missing from the text is reported as a
// test failure that names it.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from << " in the good line";
    return text.replace(at, from.size(), to);
}

// `test` on a replayed scenario passes, and its first step makes the host
// calls the trace line recorded.
void expect_replayed(const Folder& f, const std::string& scenario, const std::string& line)
{
    // Sends the run's own trace to a file in the folder, so the calls the scenario made can be
    // read back in the same format as the line being replayed.
    RunOptions options;
    options.traces = (f.path / "traces").string();
    std::ostringstream run_out, run_err;
    // On failure the run's report and errors are printed, showing which expectation of the
    // replayed scenario did not hold.
    EXPECT_EQ(command_test({scenario}, options, run_out, run_err), 0) << run_out.str() << run_err.str();
    const std::vector<std::string> traces = lines_of(f.path / "traces");
    // Stops the check here if the run traced nothing, before traces[0] is read.
    ASSERT_FALSE(traces.empty());
    // The first traced event is the scenario's first step. Its calls must equal the recorded ones
    // one for one and in order.
    EXPECT_EQ(json::parse(traces[0])["calls"].get<std::vector<std::string>>(), recorded_calls(line));
}

} // namespace

// Every trace line kept in tests/cli/traces (from the DLL under Wine, and a
// morning written by hand) replays to a scenario that passes on Linux with
// the host calls recorded: as the file's event N, and as a session of that
// event alone.
TEST(Replay, TracesFromTheDllReplayWithTheSameHostCalls)
{
    // Counts the lines replayed. The check at the end makes a folder with no .jsonl lines fail,
    // rather than pass with nothing tried.
    std::size_t replayed = 0;
    for (const auto& entry : fs::directory_iterator(RGL_TEST_TRACES)) {
        // Only .jsonl files are read as traces; anything else in the folder is skipped.
        if (entry.path().extension() != ".jsonl") continue;
        const std::vector<std::string> lines = lines_of(entry.path());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(entry.path().filename().string() + " event " + std::to_string(i + 1));
            // A new folder for each line keeps one line's scenario and traces apart from the next
            // line's.
            Folder f;
            const std::string scenario = (f.path / "scenario.json").string();
            std::ostringstream out, err;
            // Events are numbered from 1, and blank lines are not counted, as the event-choosing
            // test shows. So the i-th kept line from lines_of is event i + 1.
            ASSERT_EQ(command_replay(entry.path().string(), i + 1, scenario, out, err), 0) << err.str();
            // Any warning fails here, such as the one for another rule version: the kept traces
            // must replay without one.
            EXPECT_EQ(err.str().find("warning"), std::string::npos) << err.str();
            expect_replayed(f, scenario, lines[i]);

            // The same line, alone in a file, is replayed as a session over the same scenario
            // path. The second check shows that a one-event session gives the same first step as
            // choosing the event by number.
            const std::string alone = f.write("alone.jsonl", lines[i] + "\n");
            std::ostringstream session_out, session_err;
            ASSERT_EQ(command_replay_session(alone, scenario, session_out, session_err), 0) << session_err.str();
            expect_replayed(f, scenario, lines[i]);
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u);
}

// A trace from another rule version still replays with exit 0, and the scenario still goes out,
// but standard error names both versions. With "-" as the output path, the scenario is written to
// out.
TEST(Replay, AnotherVersionOfTheRuleIsWarnedAbout)
{
    Folder f;
    const std::string trace = f.write("t.jsonl", replaced(kGood, "1.00.0035", "1.00.0099") + "\n");
    std::ostringstream out, err;
    EXPECT_EQ(command_replay(trace, std::nullopt, "-", out, err), 0) << err.str();
    EXPECT_NE(err.str().find("warning: the trace comes from rule \"1.00.0099\", this tool plays rule 1.00.0035"),
              std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("\"steps\""), std::string::npos);
}

TEST(Replay, TheEventIsChosenByNumberAndTheLastByDefault)
{
    Folder f;
    // The second event differs from the first only in its event name, so the name found in the
    // output shows which event was replayed.
    const std::string second = replaced(kGood, "prescrizione.beforeadd", "prescrizione.refresh");
    // The blank line between the two events is not an event. The file holds 2, as the refusal of
    // event 3 says.
    const std::string trace = f.write("t.jsonl", kGood + "\n\n" + second + "\n");
    struct Case {
        std::optional<std::size_t> event;
        int status;
        std::string said;
    } cases[] = {
        {std::nullopt, 0, "\"prescrizione.refresh\""},
        {1, 0, "\"prescrizione.beforeadd\""},
        {2, 0, "\"prescrizione.refresh\""},
        {3, 2, "--event 3: the file holds 2 events (1 to 2)"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        // The chosen event's name appears in the scenario on out, and a refusal appears on err, so
        // both streams are searched together.
        EXPECT_EQ(command_replay(trace, c.event, "-", out, err), c.status);
        EXPECT_NE((out.str() + err.str()).find(c.said), std::string::npos) << out.str() << err.str();
    }
}

// Damaged and hostile traces: exit 2, the line's place and what is wrong,
// never the secret they carry.
TEST(Replay, DamagedOrHostileTracesAreRefused)
{
    // A line of 100000 opening brackets, which must be refused at the depth limit rather than
    // parsed to its end.
    const std::string deep(100000, '[');
    // 200000 bytes placed in names, so a message that quoted such a name whole would break the
    // 600-byte bound checked below.
    const std::string long_text(200000, 'x');
    // Each case either spoils kGood or builds its own line. In "calls not a list" the list becomes
    // {"a":[...],"dialogs":[],"outcome":"returned"}, and the appended "}" closes the root. The
    // line therefore stays valid JSON, and only the type of "calls" is wrong.
    struct Case {
        std::string name;
        std::string line;
        std::string said;
    } cases[] = {
        {"not JSON", "{\"schema\":1,\"event\":\"" + kSecret + "\" " + kSecret, "not JSON (the text goes wrong at byte"},
        {"cut short", kGood.substr(0, kGood.size() / 2), "not JSON"},
        {"not an object", "[\"" + kSecret + "\"]", "a trace line is a JSON object"},
        {"nested without end", deep + kSecret, "nested deeper than 32 levels"},
        {"another schema", replaced(kGood, "\"schema\":1", "\"schema\":7"), "schema 7 is not one this tool reads"},
        {"no calls", replaced(kGood, "\"calls\"", "\"chiamate\""), "the trace has no \"calls\""},
        {"calls not a list", replaced(kGood, "\"calls\":[", "\"calls\":{\"a\":[") + "}", "\"calls\" is not a list"},
        {"unknown verb", replaced(kGood, "\"verb\":\"get\"", "\"verb\":\"sposta\""),
         "host call 1: the verb \"sposta\" is none of get, put, call, enum"},
        {"verb at length", replaced(kGood, "\"verb\":\"get\"", "\"verb\":\"" + long_text + kSecret + "\""),
         "host call 1: the verb \"xxxx"},
        {"member at length", replaced(kGood, "\"member\":\"Tipo\"", "\"member\":\"" + long_text + kSecret + "\""),
         "a path or member name too long"},
        {"neither result nor error", replaced(kGood, ",\"result\":2", ""), "neither a result nor an error"},
        {"line name at length", replaced(kGood, "\"path\":\"line:1\"", "\"path\":\"line:" + long_text + kSecret + "\""),
         "a path or member name too long"},
        {"unknown member", replaced(kGood, "\"member\":\"Tipo\"", "\"member\":\"Segreto\""),
         "the trace does not make a valid scenario"},
        {"option out of range", replaced(kGood, "\"option\":1", "\"option\":99999999999"),
         "\"option\" is not a 32-bit number"},
        {"dialog answer it cannot give",
         replaced(kGood, "\"dialogs\":[]",
                  R"("dialogs":[{"kind":"msgbox","at":0,"title":"T","style":64,"text":"X","answer":"cancel"}])"),
         "dialog 1: the answer \"cancel\" is none a scenario can give"},
        {"dialog kind unknown", replaced(kGood, "\"dialogs\":[]", R"("dialogs":[{"kind":"popup","at":0}])"),
         "dialog 1: the kind \"popup\" is neither msgbox nor form"},
        {"form actions not a list",
         replaced(kGood, "\"dialogs\":[]", R"("dialogs":[{"kind":"form","at":0,"form":"frmQuesiti","actions":7}])"),
         "\"actions\" is not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        // The line ends with a newline, as each line of a trace file does.
        const std::string trace = f.write("t.jsonl", c.line + "\n");
        std::ostringstream out, err;
        // The scenario is asked for as a file, so the last check can see that none was written.
        EXPECT_EQ(command_replay(trace, std::nullopt, (f.path / "s.json").string(), out, err), 2);
        // The message must start with the file's path and the line's place, "path:1: ".
        EXPECT_NE(err.str().find(trace + ":1: "), std::string::npos) << err.str().substr(0, 400);
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str().substr(0, 400);
        // The carried marker must not appear anywhere in the error, however the line is malformed.
        EXPECT_EQ(err.str().find(kSecret), std::string::npos) << err.str().substr(0, 400);
        // The whole error stays under 600 bytes even when the line holds 200000, so any quotation
        // of the input is cut short. The failure output prints only the first 400 bytes to keep a
        // failing report readable.
        EXPECT_LT(err.str().size(), 600u);
        // A refused trace leaves no scenario file behind.
        EXPECT_FALSE(fs::exists(f.path / "s.json"));
    }
}

// Each case is a path that holds no trace: a file of blank lines only, a missing path, a folder,
// and a device that is not a regular file. Each must exit 2 with a message saying which.
TEST(Replay, FilesThatAreNoTraceAreRefused)
{
    Folder f;
    struct Case {
        std::string path;
        std::string said;
    } cases[] = {
        {f.write("vuoto.jsonl", "\n\n"), "no event in the file"},
        {(f.path / "assente.jsonl").string(), "no such file"},
        {f.path.string(), "a folder, not a file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(command_replay(c.path, std::nullopt, "-", out, err), 2);
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    }
    // A line longer than any event's trace.
    std::ostringstream out, err;
    std::string huge(kMaxTraceLine + 10, ' ');
    huge.front() = '{';
    EXPECT_EQ(command_replay(f.write("enorme.jsonl", huge), std::nullopt, "-", out, err), 2);
    EXPECT_NE(err.str().find("a line longer than 16 MB"), std::string::npos) << err.str().substr(0, 300);
}

// --session: the events of one process and day as the steps of one scenario.
namespace {

// Builds one recorded host call in the shape the trace lines use: verb, path, member, arguments
// and result.
json call(const std::string& verb, const std::string& path, const std::string& member, json args, json result)
{
    return {{"verb", verb}, {"path", path}, {"member", member}, {"args", std::move(args)}, {"result", std::move(result)}};
}
json get(const std::string& path, const std::string& member, json result)
{
    return call("get", path, member, json::array(), std::move(result));
}
// A failed call carries "error" and "message" where a successful call carries "result".
json failed_get(const std::string& path, const std::string& member)
{
    return {{"verb", "get"}, {"path", path}, {"member", member}, {"args", json::array()}, {"error", "failed"},
            {"message", "Errore del programma"}};
}
// A reference to a line by its number in the event's own numbering.
json ln(const std::string& id) { return {{"$line", id}}; }
// The enumeration of Prescrizione.Lista, its lines by the event's own numbering.
json listed(std::vector<std::string> ids)
{
    json items = json::array();
    for (const auto& id : ids) items.push_back(ln(id));
    // An enumeration has an empty member name, and its result is the list of line references.
    return call("enum", "clsRegole.Prescrizione.Lista", "", json::array(), items);
}
// The patient's region code, as one read of clsRegole.Paziente.
json region(const std::string& code) { return get("clsRegole.Paziente", "CodiceRegione", code); }

// A trace line of process 412 on 13 December 2026.
std::string ev(const std::string& event, json param, json after, json calls, int process = 412,
               const std::string& time = "2026-12-13T09:00:00.000Z")
{
    return json{{"schema", 1},       {"rule", "1.00.0035"}, {"time", time},   {"process", process},
                {"event", event},    {"option", 1},         {"param", param}, {"param_after", after},
                {"calls", calls},    {"dialogs", json::array()}, {"outcome", "returned"}}
        .dump();
}
// prescrizione.beforeadd of the event's line 1, accepted or refused.
std::string added(json calls, bool refused = false)
{
    // param holds the line and false. param_after holds the line and the refused flag, which is
    // true when the rule refused the line.
    return ev("prescrizione.beforeadd", json::array({ln("1"), false}), json::array({ln("1"), refused}),
              std::move(calls));
}
std::string refreshed(json calls)
{
    return ev("prescrizione.refresh", json::array({ln("1")}), json::array({ln("1")}), std::move(calls));
}

// Holds the exit status, the scenario written to standard output, and the errors with the folder's
// path shortened.
struct Replayed {
    int status;
    std::string scenario, err;
};

// Writes the events one per line and replays the file as a session to "-", so the scenario lands
// in out.
Replayed replay_session(const std::vector<std::string>& events)
{
    Folder f;
    std::string text;
    for (const auto& e : events) text += e + "\n";
    const std::string trace = f.write("trace.jsonl", text);
    std::ostringstream out, err;
    const int status = command_replay_session(trace, "-", out, err);
    std::string said = err.str();
    // Every occurrence of the temporary path in err becomes "trace.jsonl", so expected refusals
    // can quote a fixed place such as "trace.jsonl:2: ". The replacement does not contain the full
    // path, so the loop ends.
    for (auto at = said.find(trace); at != std::string::npos; at = said.find(trace))
        said.replace(at, trace.size(), "trace.jsonl");
    return {status, out.str(), said};
}

} // namespace

// How the events join: which session line each event's line is, the list
// as the host kept it, the values carried, the patient; and what the trace
// cannot show, refused with the event's place.
TEST(ReplaySession, EventsJoinIntoOneScenario)
{
    // A value that means "this pointer must not exist in the scenario". A piece whose expected
    // value is JSON null (nullptr) instead requires the key to be present and to hold null.
    const json absent = "(absent)";
    struct Case {
        std::string name;
        std::vector<std::string> events;
        // Pieces are checked by JSON pointer into the scenario. In the patient case a step names a
        // patient only when the patient changes: "paziente 2" on the switch to region 080, nothing
        // while it stays, and null on the return to 050, the host's own patient.
        std::vector<std::pair<std::string, json>> pieces; // JSON pointer -> value (or absent)
        // An empty refusal means the replay must succeed. In the fault case the place given is
        // event 1, where the call failed, because a scenario's faults hold for the whole file. A
        // fault on a line of its own is instead kept on that line, as "$fail".
        std::string refusal;                              // when refused: what err says
    } cases[] = {
        {"a written value carries to the next event, the lines take session IDs",
         {added({get("line:1", "Tipo", 3), call("put", "line:1", "Priorita", {"B"}, "B"), listed({})}),
          added({get("line:1", "Tipo", 2), listed({"2"}), get("line:2", "Priorita", "B")})},
         {{"/name", "replay of the session of process 412 on 2026-12-13 (2 events)"},
          {"/lista", "host"},
          {"/host/Prescrizione/Lista", json::array()},
          {"/lines/1/Tipo", 3},
          {"/lines/1/Priorita", absent},
          {"/lines/2/Tipo", 2},
          {"/steps/0/expect/lines/1/Priorita", "B"},
          {"/steps/1/param/0", ln("2")},
          {"/steps/1/expect/calls/2", "get line:1.Priorita"},
          {"/steps/1/lista", absent}},
         ""},
        {"a value that changed between events",
         {added({get("line:1", "Tipo", 3), call("put", "line:1", "Priorita", {"B"}, "B"), listed({})}),
          added({get("line:1", "Tipo", 2), listed({"2"}), get("line:2", "Priorita", "U")})},
         {},
         "trace.jsonl:2: event 2 (prescrizione.beforeadd): line 1's Priorita was \"B\" after event 1, the event "
         "read \"U\"; the trace does not show how it changed\n"},
        {"a value read twice differently",
         {added({get("line:1", "Tipo", 3), get("line:1", "Flag03", "A"), listed({})}),
          refreshed({get("line:1", "Tipo", 3), listed({"1"}), get("line:1", "Flag03", "B")})},
         {},
         "trace.jsonl:2: event 2 (prescrizione.refresh): line 1's Flag03 was \"A\" after event 1"},
        {"a refused line does not join",
         {added({get("line:1", "Tipo", 3)}, true), added({get("line:1", "Tipo", 3), listed({})})},
         {{"/steps/1/lista", absent}, {"/steps/1/param/0", ln("2")}},
         ""},
        {"an accepted line that the next list lacks is removed",
         {added({get("line:1", "Tipo", 3)}), added({get("line:1", "Tipo", 3), listed({})})},
         {{"/steps/1/lista/remove", json::array({"1"})}, {"/host/Prescrizione/Lista", json::array()}},
         ""},
        {"a new prescription keeps the last lines only",
         {added({get("line:1", "Tipo", 3), listed({})}), added({get("line:1", "Tipo", 3), listed({"2"})}),
          added({get("line:1", "Tipo", 3), listed({"2"})}), added({get("line:1", "Tipo", 3), listed({})})},
         {{"/steps/1/lista", absent},
          {"/steps/2/lista/remove", json::array({"1"})},
          {"/steps/3/lista/remove", json::array({"2", "3"})}},
         ""},
        {"lines listed before the trace began are the host's list, one unseen later is added",
         {added({listed({"2", "3"}), get("line:2", "Tipo", 3)}), added({listed({"2", "3", "4", "5"})})},
         {{"/host/Prescrizione/Lista", json::array({"2", "3"})},
          {"/lines/2/Tipo", 3},
          {"/steps/0/expect/calls/1", "get line:2.Tipo"},
          {"/steps/1/param/0", ln("4")},
          {"/steps/1/lista/add", json::array({"5"})}},
         ""},
        {"a refreshed line is the listed one whose values agree, else a new one",
         {added({get("line:1", "Flag03", "A"), listed({})}), added({get("line:1", "Flag03", "B"), listed({"2"})}),
          refreshed({get("line:1", "Flag03", "B")}), refreshed({get("line:1", "Flag03", "C")})},
         {{"/steps/2/param/0", ln("2")}, {"/steps/3/param/0", ln("3")}, {"/lines/3/Flag03", "C"}},
         ""},
        {"a patient of another region and back",
         {added({region("050")}), added({region("080")}), added({region("080")}), added({region("050")})},
         {{"/host/Paziente/CodiceRegione", "050"},
          {"/host/Pazienti/paziente 2/CodiceRegione", "080"},
          {"/steps/0/paziente", absent},
          {"/steps/1/paziente", "paziente 2"},
          {"/steps/2/paziente", absent},
          {"/steps/3/paziente", nullptr}},
         ""},
        {"notes the host appended stay on the line",
         {added({call("call", "line:1", "AddNotaPrescrizioneFissa", {"X."}, json{{"$empty", true}}), listed({})}),
          added({listed({"2"}), get("line:2", "NotaPrescrizioneFissa", "Mia.X.")})},
         {{"/lines/1/NotaPrescrizioneFissa", "Mia."}},
         ""},
        {"a note that lost what the host appended",
         {added({call("call", "line:1", "AddNotaPrescrizioneFissa", {"X."}, json{{"$empty", true}}), listed({})}),
          added({listed({"2"}), get("line:2", "NotaPrescrizioneFissa", "Mia.")})},
         {},
         "event 2 (prescrizione.beforeadd): line 1's NotaPrescrizioneFissa had \"X.\" appended in event 1, the "
         "event read \"Mia.\""},
        {"a setting written and read back",
         {ev("init", json::array(), json::array(),
             {call("call", "clsRegole.Utente.Items", "SetItem", {"K", "3"}, json{{"$empty", true}})}),
          ev("init", json::array(), json::array(), {call("call", "clsRegole.Utente.Items", "GetItem", {"K"}, "3")})},
         {{"/host/Utente/Items/K", absent}},
         ""},
        {"a host variable that changed",
         {ev("init", json::array(), json::array(), {call("call", "clsRegole", "Variabile", {"idpostazione"}, "7")}),
          ev("init", json::array(), json::array(), {call("call", "clsRegole", "Variabile", {"idpostazione"}, "1")})},
         {},
         "trace.jsonl:2: event 2 (init): Variabile(\"idpostazione\") was \"7\" after event 1, the event read \"1\""},
        {"a fault that would fire where the trace shows the call succeed",
         {added({failed_get("clsRegole.Utente", "CodiceAttivita")}), added({get("clsRegole.Utente", "CodiceAttivita", "")})},
         {},
         "trace.jsonl:1: event 1 (prescrizione.beforeadd): the host call \"get clsRegole.Utente.CodiceAttivita\" "
         "failed there and \"get clsRegole.Utente.CodiceAttivita\" succeeded in event 2; a scenario's faults hold "
         "for the whole file: replay the event alone (--event 1)"},
        {"a fault on a line of its own",
         {added({failed_get("line:1", "Tipo")}), added({get("line:1", "Tipo", 2)})},
         {{"/lines/1/$fail", json::array({"get Tipo"})}, {"/lines/2/Tipo", 2}},
         ""},
        {"another process",
         {added(json::array()), added(json::array()), ev("init", json::array(), json::array(), json::array(), 413)},
         {},
         "trace.jsonl:3: event 3 (init) is of process 413, the events before it of process 412: a session is one "
         "process on one day"},
        {"another day",
         {added(json::array()), ev("init", json::array(), json::array(), json::array(), 412, "2026-12-14T00:00:01.000Z")},
         {},
         "trace.jsonl:2: event 2 (init) is of 2026-12-14, the events before it of 2026-12-13"},
        {"a damaged line", {added(json::array()), "{\"schema\":1,"}, {}, "trace.jsonl:2: not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Replayed s = replay_session(c.events);
        if (!c.refusal.empty()) {
            // A refused case must exit 2, contain the expected refusal, and write no scenario at
            // all.
            EXPECT_EQ(s.status, 2);
            EXPECT_NE(s.err.find(c.refusal), std::string::npos) << s.err;
            EXPECT_TRUE(s.scenario.empty());
            continue;
        }
        // Stops the case when the replay fails, since the parse below would then run on empty
        // text.
        ASSERT_EQ(s.status, 0) << s.err;
        const json scenario = json::parse(s.scenario);
        for (const auto& [pointer, value] : c.pieces) {
            const json::json_pointer at(pointer);
            if (value == absent)
                EXPECT_FALSE(scenario.contains(at)) << pointer << ": " << scenario.value(at, json()).dump();
            else if (!scenario.contains(at))
                ADD_FAILURE() << pointer << " is not in " << scenario.dump();
            else
                EXPECT_EQ(scenario[at], value) << pointer;
        }
    }
}

// The whole of dll.jsonl, made of unrelated events of the suite, is refused
// where the host's values jump.
TEST(ReplaySession, UnrelatedEventsOfOneProcessAreRefused)
{
    std::ostringstream out, err;
    // dll.jsonl is a kept trace of events from separate runs of the suite. Replayed as a session,
    // its second event reads idpostazione as "1" after the first left it at "7", so the whole file
    // is refused with exit 2 at that event.
    const std::string dll = std::string(RGL_TEST_TRACES) + "/dll.jsonl";
    EXPECT_EQ(command_replay_session(dll, "-", out, err), 2);
    EXPECT_NE(err.str().find("dll.jsonl:2: event 2 (init): Variabile(\"idpostazione\") was \"7\" after event 1, the "
                             "event read \"1\"; the trace does not show how it changed"),
              std::string::npos)
        << err.str();
}

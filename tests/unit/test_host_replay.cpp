// `regola-host replay`: a line of the rule's trace becomes a scenario that
// passes with the same host calls; a damaged or hostile trace is refused
// with exit 2 and a message that quotes nothing of it at length.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/replay.h"
#include "host/runner.h"

using namespace rgl::host;
namespace fs = std::filesystem;

namespace {

struct Folder {
    Folder()
    {
        path = fs::temp_directory_path() /
               ("rgl_replay_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
    fs::path path;
};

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
    std::vector<std::string> warnings;
    const json scenario = replay_scenario(parse_trace_line(line), warnings);
    return scenario["steps"][0]["expect"]["calls"].get<std::vector<std::string>>();
}

const std::string kSecret = "CONTENUTO-RISERVATO-7731";

// A well-formed line of the rule's own trace, for the hostile cases to spoil.
const std::string kGood =
    R"({"schema":1,"rule":"1.00.0035","time":"2026-12-13T09:12:01.250Z","process":412,)"
    R"("event":"prescrizione.beforeadd","option":1,"param":[{"$line":"1"},false],"param_after":[{"$line":"1"},true],)"
    R"("calls":[{"verb":"get","path":"line:1","member":"Tipo","args":[],"result":2}],"dialogs":[],"outcome":"returned"})";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from << " in the good line";
    return text.replace(at, from.size(), to);
}

} // namespace

// Every trace line kept from the DLL under Wine (tests/cli/traces) replays
// to a scenario that passes on Linux with the host calls recorded.
TEST(Replay, TracesFromTheDllReplayWithTheSameHostCalls)
{
    std::size_t replayed = 0;
    for (const auto& entry : fs::directory_iterator(RGL_TEST_TRACES)) {
        if (entry.path().extension() != ".jsonl") continue;
        const std::vector<std::string> lines = lines_of(entry.path());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(entry.path().filename().string() + " event " + std::to_string(i + 1));
            Folder f;
            const std::string scenario = (f.path / "scenario.json").string();
            std::ostringstream out, err;
            ASSERT_EQ(command_replay(entry.path().string(), i + 1, scenario, out, err), 0) << err.str();
            EXPECT_EQ(err.str().find("warning"), std::string::npos) << err.str();

            RunOptions options;
            options.traces = (f.path / "traces").string();
            std::ostringstream run_out, run_err;
            EXPECT_EQ(command_test({scenario}, options, run_out, run_err), 0) << run_out.str() << run_err.str();
            const std::vector<std::string> traces = lines_of(f.path / "traces");
            ASSERT_FALSE(traces.empty());
            EXPECT_EQ(json::parse(traces[0])["calls"].get<std::vector<std::string>>(), recorded_calls(lines[i]));
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u);
}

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
    const std::string second = replaced(kGood, "prescrizione.beforeadd", "prescrizione.refresh");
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
        EXPECT_EQ(command_replay(trace, c.event, "-", out, err), c.status);
        EXPECT_NE((out.str() + err.str()).find(c.said), std::string::npos) << out.str() << err.str();
    }
}

// Damaged and hostile traces: exit 2, the line's place and what is wrong,
// never the secret they carry.
TEST(Replay, DamagedOrHostileTracesAreRefused)
{
    const std::string deep(100000, '[');
    const std::string long_text(200000, 'x');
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
        const std::string trace = f.write("t.jsonl", c.line + "\n");
        std::ostringstream out, err;
        EXPECT_EQ(command_replay(trace, std::nullopt, (f.path / "s.json").string(), out, err), 2);
        EXPECT_NE(err.str().find(trace + ":1: "), std::string::npos) << err.str().substr(0, 400);
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str().substr(0, 400);
        EXPECT_EQ(err.str().find(kSecret), std::string::npos) << err.str().substr(0, 400);
        EXPECT_LT(err.str().size(), 600u);
        EXPECT_FALSE(fs::exists(f.path / "s.json"));
    }
}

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

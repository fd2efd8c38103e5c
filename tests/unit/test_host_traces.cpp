// `regola-host test --traces FILE`: every step's host calls and every
// scenario's outcome as JSON lines, which the Windows build's run is
// compared with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/scenarios/runner.h"
#include "host/scenarios/values.h"

using namespace rgl::host;
namespace fs = std::filesystem;

namespace {

// Gives each test its own empty folder under the system temporary folder, named after the run's
// random seed and the test's name. The destructor deletes the folder with all its contents.
struct TracesFolder {
    TracesFolder()
    {
        path = fs::temp_directory_path() /
               ("rgl_traces_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears a folder left by an earlier run with the same seed and test name before making it
        // afresh.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TracesFolder() { fs::remove_all(path); }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // command_test reads it.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
    // Reads the traces file as one JSON document per line; a line that is not JSON makes
    // json::parse throw and fails the test.
    std::vector<json> lines(const std::string& name) const
    {
        std::ifstream in(path / name, std::ios::binary);
        std::vector<json> out;
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }
    fs::path path;
};

} // namespace

// a.json passes with no host calls. b.json fails because its init step calls the host while
// expecting untouched, so command_test returns 1.
TEST(Traces, EveryStepsCallsAndEveryScenariosOutcome)
{
    TracesFolder f;
    f.write("a.json", R"J({"name": "untouched", "steps": [{"event": "nothing"}, {"event": "nothing"}]})J");
    f.write("b.json", R"J({"name": "fails", "host": {"Utente": {"codicefiscale": "X"}, "Variabile": {"idpostazione": "2"}},
        "steps": [{"event": "init", "option": 0, "expect": {"untouched": true}}]})J");
    RunOptions options;
    options.traces = (f.path / "traces").string();
    std::ostringstream out, err;
    EXPECT_EQ(command_test({f.path.string()}, options, out, err), 1) << out.str() << err.str();

    // Traces name files with forward slashes, as generic_string gives them, whatever the platform.
    const std::string a = (f.path / "a.json").generic_string(), b = (f.path / "b.json").generic_string();
    const std::vector<json> lines = f.lines("traces");
    // Five lines: a's two steps and its outcome, then b's one step and its outcome, each outcome
    // right after its own scenario's steps.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (json{{"file", a}, {"step", 1}, {"calls", json::array()}}));
    EXPECT_EQ(lines[1], (json{{"file", a}, {"step", 2}, {"calls", json::array()}}));
    EXPECT_EQ(lines[2], (json{{"file", a}, {"outcome", "passed"}}));
    EXPECT_EQ(lines[3]["file"], b);
    EXPECT_EQ(lines[3]["step"], 1);
    ASSERT_FALSE(lines[3]["calls"].empty());
    EXPECT_EQ(lines[3]["calls"][0], "get clsRegole.Utente");
    EXPECT_EQ(lines[4], (json{{"file", b}, {"outcome", "failed"}}));
}

TEST(Traces, AFileThatCannotBeWrittenIsAUsageError)
{
    TracesFolder f;
    f.write("a.json", R"J({"name": "untouched", "steps": [{"event": "nothing"}]})J");
    RunOptions options;
    options.traces = (f.path / "no-such-folder" / "traces").string();
    std::ostringstream out, err;
    // A traces path inside a folder that does not exist gives status 2, nothing on out, and an
    // error on err naming the option.
    EXPECT_EQ(command_test({f.path.string()}, options, out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("--traces"), std::string::npos) << err.str();
}

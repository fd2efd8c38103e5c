// regola-host: plays the general-practice program around rule 83. It builds
// the host objects from a scenario file, sends the events to the rule,
// answers its dialogs as the file says and checks what the file expects.
//
//   regola-host test PATH...   every scenario under PATH; "N passed, M failed"
//   regola-host run FILE       what the rule did, step by step
//   --archive FILE             an SQLite archive file instead of memory

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/runner.h"

int main(int argc, char** argv)
{
    CLI::App app{"Replacement host of rule 83 \"DIV Oravav\": runs scenario files against the rule."};
    app.require_subcommand(1);
    app.fallthrough();

    rgl::host::RunOptions options;
    app.add_option("--archive", options.archive,
                   "The archive: an SQLite file (created on first use); by default a fresh one in memory");

    std::vector<std::string> paths;
    CLI::App* test = app.add_subcommand("test", "Run scenario files (folders are searched for *.json) and check them");
    test->add_option("paths", paths, "Scenario files or folders")->required();

    std::string file;
    CLI::App* run = app.add_subcommand("run", "Tell step by step what the rule does with one scenario file");
    run->add_option("file", file, "The scenario file")->required();
    run->add_flag("--trace", options.trace, "Also list every host call of each step, as expect.calls writes them");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Usage errors exit with 2, as an invalid scenario does.
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    if (test->parsed()) return rgl::host::command_test(paths, options, std::cout, std::cerr);
    return rgl::host::command_run(file, options, std::cout, std::cerr);
}

// regola-host's command line as parsed: what each option says, and which
// subcommand was given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/commands/sweep.h"
#include "host/scenarios/runner.h"

namespace rgl::host {

// What the command line says: CLI11 writes each option into its field as it
// parses, so an Arguments stays where it was made.
struct Arguments {
    RunOptions options;
    SweepOptions sweep_options;
    std::vector<std::string> paths; // test, sweep, import, contract
    std::string file;               // run, play
    std::vector<std::string> rao_files, rao_codes; // import
    std::string rao_region = "050";
    bool force = false;
    bool yes = false; // reset
    std::vector<std::string> catalogues; // lint-rao
    std::string lint_format = "text";
    std::string document; // contract
    bool update = false;
    std::string trace_file, scenario_out; // replay
    std::optional<std::size_t> trace_event;
    bool trace_session = false;
    bool progress = false; // test --progress
};

// The subcommands, to tell which one was given.
struct Commands {
    CLI::App* test = nullptr;
    CLI::App* run = nullptr;
    CLI::App* sweep = nullptr;
    CLI::App* play = nullptr;
    CLI::App* import = nullptr;
    CLI::App* show = nullptr;
    CLI::App* reset = nullptr;
    CLI::App* lint = nullptr;
    CLI::App* contract = nullptr;
    CLI::App* replay = nullptr;
};

} // namespace rgl::host

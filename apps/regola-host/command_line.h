// regola-host's command line as people type it: a mistake says which word
// is wrong and what was probably meant.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace rgl::host {

// Parses argv into `app`. Returns the exit code when the program is to end
// here: 0 after --help, 2 after a mistake, which `err` explains ("unknown
// command "lint"; did you mean "lint-rao"?", "option --traces needs a
// value", ...); nothing when the command is to run.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, std::ostream& err);

// --timeout's check: whole seconds, 0 or more, within a day; a mistake
// quotes an excerpt of the value given.
CLI::Validator whole_seconds();

// The command asked for: the first word that is neither an option nor the
// value of one of the program's own options; empty when there is none.
std::string command_word(int argc, char** argv);

// What --version prints: the tool's version, the rule's, and the archive's
// engines (SQLite, libpq) this build runs on.
std::string version_text();

} // namespace rgl::host

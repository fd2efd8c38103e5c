/*
 * Turns a failed parse into one message that names the first wrong word. first_mistake walks argv
 * itself, following the chosen subcommand and looking options up in it and then in its parents,
 * since options fall through, and it adds the nearest known name. parse_command_line runs CLI11's
 * parse and returns CLI11's code for help and version. On a mistake it prints that message, or
 * CLI11's own prefixed by the subcommand, and returns 2. command_word makes a lighter walk that
 * needs no parse, and version_text builds the text of --version.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/identity.h"
#include "host/io/console.h"
#include "host/scenarios/rule_client.h"
#include "host/scenarios/values.h"

#include <sqlite3.h>
#ifndef _WIN32
#include <libpq-fe.h>
#endif
// Last: its _() is a macro.
#include "host/io/nls.h"

namespace rgl::host {

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// When nearest returns empty, nothing is added, so the message ends at the wrong word.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates)
{
    const std::string near = nearest(word, candidates);
    return near.empty() ? std::string() : fill(_("; did you mean {1}?"), {quoted(near)});
}

// What a command is called in messages: "test", or the program's name.
std::string command_name(const CLI::App* app)
{
    // The root app has no parent, so messages give it the program's fixed name rather than CLI11's
    // name for the app.
    return app->get_parent() ? app->get_name() : std::string("regola-host");
}

std::vector<std::string> command_names(const CLI::App& app)
{
    std::vector<std::string> names;
    // The predicate accepts every subcommand, so the list holds all of them, not only the parsed
    // ones.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

// The options a command accepts: its own, and its parents' (they fall through).
std::vector<std::string> option_names(const CLI::App* app)
{
    std::vector<std::string> names;
    // Walks from the command up to the root, so a subcommand's suggestions include the root's
    // --archive, --create and --timeout. Positionals are left out because they are never typed
    // with a dash.
    for (; app; app = app->get_parent())
        for (const CLI::Option* o : app->get_options([](const CLI::Option* x) { return !x->get_positional(); })) {
            for (const auto& l : o->get_lnames()) names.push_back("--" + l);
            for (const auto& s : o->get_snames()) names.push_back("-" + s);
        }
    return names;
}

CLI::Option* find_option(CLI::App* app, const std::string& name)
{
    // The first match wins, nearest command first: the same order as option_names.
    for (; app; app = app->get_parent())
        if (CLI::Option* o = app->get_option_no_throw(name)) return o;
    return nullptr;
}

// A flag expects no value, so its minimum is 0.
bool takes_value(const CLI::Option* o) { return o->get_expected_min() > 0; }

// The first wrong word of the command line, told; empty when the words are
// all known (then the mistake is of another kind: a missing argument...).
std::string first_mistake(CLI::App& app, int argc, char** argv)
{
    CLI::App* command = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // After "--" every word is positional, so none is checked.
        if (word == "--") break;
        if (word.size() > 1 && word[0] == '-') {
            const auto equals = word.find('=');
            // "--junit=out.xml" is looked up as "--junit"; a word with no '=' is looked up whole.
            const std::string name = word.substr(0, equals);
            const CLI::Option* o = find_option(command, name);
            if (!o)
                return (command->get_parent() ? fill(_("unknown option {1} for {2}"), {quoted(name), command_name(command)})
                                              : fill(_("unknown option {1}"), {quoted(name)})) +
                       did_you_mean(name, option_names(command));
            if (takes_value(o) && equals == std::string::npos) {
                // "-1" is a value (a wrong one, which the option's check tells), not an option.
                const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
                // With "--timeout -1", next[1] is the digit '1', so -1 is taken as the value and
                // whole_seconds rejects it later. With "--timeout --create", the value is reported
                // missing. A lone "-" counts as a value.
                if (!next || (next[0] == '-' && next[1] != '\0' && !std::isdigit(static_cast<unsigned char>(next[1]))))
                    return fill(_("option {1} needs a value: {2}"), {name, o->get_type_name()});
                ++i;
            }
            continue;
        }
        // Only the first word that is not an option picks the subcommand; later words are its
        // positionals and are not checked.
        if (command == &app) {
            const std::vector<std::string> names = command_names(app);
            bool known = false;
            for (const auto& n : names) known = known || n == word;
            if (!known) return fill(_("unknown command {1}"), {quoted(word)}) + did_you_mean(word, names);
            command = app.get_subcommand(word);
        }
    }
    // No command word was found, so the names are listed: for a, b, c this gives "a, b or c".
    if (command == &app) {
        std::string list;
        const std::vector<std::string> names = command_names(app);
        for (std::size_t i = 0; i < names.size(); ++i)
            list += (i ? (i + 1 == names.size() ? _(" or ") : ", ") : "") + names[i];
        return fill(_("a command is needed: {1}"), {list});
    }
    // Every word is known, so the parse error is of another kind and the caller falls back to
    // CLI11's text.
    return {};
}

} // namespace

CLI::Validator whole_seconds()
{
    return CLI::Validator(
        [](std::string& value) -> std::string {
            constexpr int kDay = 86400;
            // With at most nine digits the value stays within int, so stoi cannot throw; 999999999
            // fails only the kDay test.
            const bool digits = !value.empty() && value.size() <= 9 &&
                                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits && std::stoi(value) <= kDay) return {};
            // A 30-character value shows as its first 20 characters followed by "... (30
            // characters)".
            const std::string shown = value.size() > 20 ? value.substr(0, 20) + "... (" + std::to_string(value.size()) +
                                                              " characters)"
                                                        : value;
            return quoted(visible(shown)) + " is not a number of seconds: give a whole number from 0 (no limit) to " +
                   std::to_string(kDay);
        },
        "SECONDS");
}

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, std::ostream& err)
{
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Usage mistakes exit with 2, as an invalid scenario does.
        std::string what = first_mistake(app, argc, argv);
        if (what.empty()) {
            // After a failed parse this lists the subcommands parsed so far, and the first one
            // prefixes CLI11's message, as in "test: ...".
            const auto parsed = app.get_subcommands();
            what = (parsed.empty() ? std::string() : parsed.front()->get_name() + ": ") + e.what();
        }
        err << what << "\n" << _("Run with --help for more information.") << "\n";
        return 2;
    }
}

std::string command_word(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // These two root options take their value as a separate word, which must not be taken for
        // the command: "--archive a.db play" gives "play". "--archive=a.db" is a single dash word
        // and is skipped.
        if (word == "--archive" || word == "--timeout") {
            ++i;
            continue;
        }
        if (!word.starts_with("-")) return word;
    }
    return {};
}

std::string version_text()
{
    char version[32];
    // Pads the parts to two, two and four digits: 1, 2 and 3 give "01.02.0003".
    std::snprintf(version, sizeof version, "%02d.%02d.%04d", RGL_VERSION_MAJOR, RGL_VERSION_MINOR,
                  RGL_VERSION_REVISION);
    std::string out = "regola-host " + std::string(version) + "\n";
#ifdef _WIN32
    out += "rule " + std::to_string(kID) + " \"" + to_utf8(kDescrizione) + "\" " + version +
           " (built with it; the registered rglTorvaR83.dll is the one run)\n";
    out += registered_rule() + "\n";
    out += "archive: SQLite " + std::string(sqlite3_libversion()) +
           " (a file, or in memory; PostgreSQL archives are the Linux regola-host's)";
#else
    out += "rule " + std::to_string(kID) + " \"" + to_utf8(kDescrizione) + "\" " + version + " (linked in)\n";
    // libpq gives its version as major * 10000 + minor from release 10 on.
    const int pq = PQlibVersion();
    // A PQlibVersion of 150004 prints as "15.4".
    out += "SQLite " + std::string(sqlite3_libversion()) + ", libpq " + std::to_string(pq / 10000) + "." +
           std::to_string(pq % 10000);
#endif
    return out;
}

} // namespace rgl::host

#include "platform.h"

#include <csignal>
#include <iostream>

#include <unistd.h>

#include "command_line.h"
#include "host/linux/terminal_ui.h"
// Last: its _() is a macro.
#include "host/io/nls.h"

namespace rgl::host::platform {

void prepare(int argc, char** argv)
{
    // A file size limit (or a full disk) makes a write fail, which the tool
    // reports, leaving the file as it was, rather than end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // play speaks the language the locale names for messages (its help
    // too); the other commands speak English for now.
    if (command_word(argc, argv) == "play") speak_the_locale_language();
}

std::string archive_help()
{
    return "The archive: an SQLite file or a PostgreSQL server (postgresql://...); by default a "
           "fresh one in memory. It must be there already, except for import and with --create";
}

std::string timeout_help()
{
    return "The longest wait, in seconds, for the archive's server to connect and to answer each "
           "statement (default 10; 0: no limit)";
}

std::string play_help() { return _("Play one scenario file with you as the doctor, at the terminal"); }

std::optional<int> check(Arguments&, const Commands&, int, char**) { return std::nullopt; }

int play(const Arguments& a)
{
    return command_play(a.file, a.options, std::cin, std::cout, std::cerr, !isatty(STDIN_FILENO));
}

} // namespace rgl::host::platform

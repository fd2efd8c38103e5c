#include "host/io/nls.h"

#ifdef ENABLE_NLS
#include <clocale>
#include <filesystem>
#include <system_error>
#endif

namespace rgl::host {

#ifdef ENABLE_NLS
namespace {

namespace fs = std::filesystem;

// A folder with the tool's catalogue for at least one language.
bool holds_catalogue(const fs::path& dir)
{
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(it->path() / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo"), ec)) return true;
    return false;
}

} // namespace

void speak_the_locale_language()
{
    // Only the messages: LC_NUMERIC and LC_CTYPE stay "C", so that numbers
    // are written and texts read as the scenario files have them.
    if (!std::setlocale(LC_MESSAGES, "")) return;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    const fs::path bin = program.parent_path();
    for (const fs::path& dir : {bin.parent_path() / "share" / "locale", bin / "locale"}) {
        if (!holds_catalogue(dir)) continue;
        ::bindtextdomain(kTextDomain, dir.c_str());
        // The tool writes UTF-8 whatever the locale's character set.
        ::bind_textdomain_codeset(kTextDomain, "UTF-8");
        return;
    }
}
#else
void speak_the_locale_language() {}
#endif

} // namespace rgl::host

// regola-host import: a practice's archive data, written from scenario
// files into a file or server archive, so that later runs, plays and tests
// take from it what their own files leave out.
#include <ostream>

#include "host/archive.h"
#include "host/host_objects.h"
#include "host/runner.h"
#include "host/scenario.h"
#include "host/values.h"

namespace rgl::host {

namespace {

// Matches the noun to the number: count(1, ...) gives "1 RAO catalogue" and count(3, ...) gives "3
// RAO catalogues".
std::string count(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a file brings into the archive, in words.
std::string contents(const HostSetup& h)
{
    // Names only the kinds of data the file gives, joined by commas. Of the priorities, only
    // string values count as descriptions: 5 values of which 3 are strings give "3 priority
    // descriptions (2 values that are not texts left out)".
    std::vector<std::string> parts;
    if (h.gives_rao) parts.push_back(count(h.rao.size(), "RAO catalogue", "RAO catalogues"));
    if (h.gives_priorita) {
        std::size_t texts = 0;
        for (const auto& [k, v] : h.priorita.values) texts += v.is_string() ? 1 : 0;
        parts.push_back(count(texts, "priority description", "priority descriptions"));
        if (texts < h.priorita.values.size())
            parts.back() += " (" + count(h.priorita.values.size() - texts, "value", "values") +
                            " that are not texts left out)";
    }
    if (h.gives_arcvisite)
        parts.push_back(count(h.arcvisite.size(), "arcvisite row", "arcvisite rows") + ", in place of the table's");
    if (h.gives_items)
        parts.push_back(count(h.items.values.size(), "setting", "settings") + " of user " + quote(scenario_user(h)));
    // A file that gives none of the four kinds still loads and is reported as bringing no archive
    // data.
    if (parts.empty()) return "no archive data";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

} // namespace

int command_import(const std::vector<std::string>& paths, const RunOptions& options, std::ostream& out,
                   std::ostream& err)
{
    // Without an archive there is nothing to write to, so the command stops with exit 2 before
    // reading any file.
    if (options.archive.empty()) {
        err << "import: name the archive to write to: --archive FILE or --archive postgresql://...\n";
        return 2;
    }
    auto loaded = load_scenarios(paths, err);
    if (!loaded) {
        err << "nothing was imported: fix the files above first\n";
        return 2;
    }
    std::vector<Scenario>& scenarios = *loaded;
    std::unique_ptr<Archive> archive;
    try {
        archive = open_archive(options.archive);
    } catch (const std::exception& ex) {
        err << "--archive: " << ex.what() << "\n";
        return 2;
    }
    // All scenarios are merged inside one transaction that is committed only after the last one;
    // each file's line is printed as it is seeded, before the commit.
    try {
        archive->begin();
        for (const auto& s : scenarios) {
            seed_archive(*archive, s.host, Seeding::Merge);
            out << s.file.string() << ": " << contents(s.host) << "\n";
        }
        archive->commit();
    } catch (const std::exception& ex) {
        // Any exception from begin, seeding or commit gives exit 1 with a message saying nothing
        // was written, even though lines for files already seeded have been printed.
        err << "import into " << archive_name(options.archive) << " failed, nothing was written: " << ex.what()
            << "\n";
        return 1;
    }
    out << "Imported into " << archive_name(options.archive) << ".\n";
    return 0;
}

} // namespace rgl::host

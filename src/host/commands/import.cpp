// regola-host import: a practice's archive data, written from scenario
// files into a file or server archive, so that later runs, plays and tests
// take from it what their own files leave out.
#include <algorithm>
#include <optional>
#include <ostream>
#include <utility>

#include "host/archive/archive.h"
#include "host/io/files.h"
#include "host/scenarios/host_objects.h"
#include "host/commands/lint_rao.h"
#include "host/scenarios/runner.h"
#include "host/scenarios/scenario.h"
#include "host/scenarios/values.h"

namespace rgl::host {

namespace {

// What a file brings into the archive, in words.
std::string contents(const HostSetup& h)
{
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
    if (parts.empty()) return "no archive data";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

// The code a catalogue files itself under: the codice attribute of its
// root element; nothing when it has none, or when the text is not XML that
// can be read (`readable` false).
std::optional<std::string> own_code(XmlReaderFactory& xml, const std::string& text, bool& readable)
{
    const auto reader = xml.create();
    readable = reader && reader->load(from_utf8(text));
    if (!readable) return std::nullopt;
    // The root comes first, its attributes right after it.
    std::optional<std::string> code;
    bool root = false;
    reader->each_name([&](const XmlName& n) {
        if (n.kind == XmlName::Kind::element) return !std::exchange(root, true);
        if (n.name == u"codice") code = to_utf8(n.value);
        return !code;
    });
    return code;
}

// Two spellings of one monitoring code: the start-up migration rewrites
// "RAO^" as "RAO.", and getRAO may be asked with either.
bool same_code(std::string a, std::string b)
{
    std::replace(a.begin(), a.end(), '^', '.');
    std::replace(b.begin(), b.end(), '^', '.');
    return a == b;
}

// A catalogue file checked before it goes in: its code settled (given, or
// its own), its findings told on `err`. False when it is refused.
bool check_catalogue(XmlReaderFactory& xml, const RaoFile& file, RaoCatalogue& catalogue, bool force,
                     std::ostream& err)
{
    bool refused = false;
    bool readable = false;
    const auto own = own_code(xml, catalogue.testo, readable);
    if (catalogue.codice.empty()) {
        if (!readable) {
            // Its findings say where the XML breaks, which is why no code
            // could be read from it.
            write_findings(err, file.file, lint_rao(xml, catalogue.testo));
            err << file.file << ": the catalogue is not well-formed XML (above), so its code cannot be read: fix "
                << "it, or give --code CODE" << (force ? " to import it as it is (--force)" : "") << "\n";
            return false;
        }
        if (!own || own->empty()) {
            err << file.file << ": the catalogue names no code (no codice attribute on its root element): give "
                << "--code CODE\n";
            return false;
        }
        catalogue.codice = *own;
    } else if (own && !same_code(*own, catalogue.codice)) {
        err << file.file << ": the catalogue says codice=" << quote(*own) << ", not " << quote(catalogue.codice)
            << " as --code says"
            << (force ? "; filed under " + quote(catalogue.codice) + " all the same (--force)"
                      : ": give the right --code, or --force to file it under " + quote(catalogue.codice))
            << "\n";
        refused = !force;
    }
    const LintReport findings = lint_rao(xml, catalogue.testo);
    write_findings(err, file.file, findings);
    if (findings.total()) {
        err << file.file << ": " << count(findings.total(), "problem", "problems")
            << (force ? ", imported as it is (--force)" : " (above): refused; fix it, or give --force to import it as it is")
            << "\n";
        refused = refused || !force;
    }
    return !refused;
}

} // namespace

int command_import(const std::vector<std::string>& paths, const std::vector<RaoFile>& rao_files,
                   const RunOptions& options, XmlReaderFactory& xml, std::ostream& out, std::ostream& err, bool force)
{
    if (options.archive.empty()) {
        err << "import: name the archive to write to: --archive FILE or --archive postgresql://...\n";
        return 2;
    }
    if (paths.empty() && rao_files.empty()) {
        err << "import: name scenario files or folders, or catalogues with --rao FILE\n";
        return 2;
    }
    // A code or region is shown by show and lint-rao: a terminal's escape
    // sequence in it would act on the terminal of whoever looks.
    for (const auto& r : rao_files)
        for (const auto& [option, value] : {std::pair{"--code", &r.codice}, std::pair{"--region", &r.regione}})
            if (has_control(*value)) {
                err << "import: " << option << " " << excerpt(quote(*value))
                    << ": a control character cannot be part of it; nothing was imported\n";
                return 2;
            }
    std::vector<Scenario> scenarios;
    if (!paths.empty()) {
        auto loaded = load_scenarios(paths, err);
        if (!loaded) {
            err << "nothing was imported: fix the files above first\n";
            return 2;
        }
        scenarios = std::move(*loaded);
    }
    std::vector<RaoCatalogue> catalogues;
    bool unreadable = false;
    for (const auto& r : rao_files) {
        try {
            RaoCatalogue c{r.codice, r.regione, read_regular_file(r.file), r.file};
            unreadable = !check_catalogue(xml, r, c, force, err) || unreadable;
            catalogues.push_back(std::move(c));
        } catch (const FileError& e) {
            err << e.what() << "\n";
            unreadable = true;
        }
    }
    if (unreadable) {
        err << "nothing was imported: fix the files above first\n";
        return 2;
    }
    // Nothing to import is not a success: say what was looked for, and where.
    bool data = !catalogues.empty();
    for (const auto& sc : scenarios)
        data = data || sc.host.gives_rao || sc.host.gives_priorita || sc.host.gives_arcvisite || sc.host.gives_items;
    if (!data) {
        std::string where;
        for (const auto& p : paths) where += (where.empty() ? "" : ", ") + p;
        if (scenarios.empty())
            err << "import: no scenario files (*.json) in " << where << ": nothing was imported\n";
        else
            err << "import: the scenario files in " << where
                << " give no archive data (host.Archivio: RAO, Priorita, arcvisite; host.Utente.Items): nothing "
                   "was imported\n";
        return 2;
    }

    RunOptions making = options;
    making.opening.create = true; // import makes the archive it is given
    std::unique_ptr<Archive> archive;
    try {
        archive = open_archive(options.archive, making.opening);
    } catch (const std::exception& ex) {
        err << "--archive: " << ex.what() << "\n";
        return 2;
    }
    const bool made = archive->made();
    try {
        archive->begin();
        for (const auto& sc : scenarios) {
            seed_archive(*archive, sc.host, Seeding::Merge);
            out << sc.file.string() << ": " << contents(sc.host) << "\n";
        }
        for (std::size_t i = 0; i < catalogues.size(); ++i) {
            archive->put_rao(catalogues[i]);
            out << rao_files[i].file << ": " << rao_name(catalogues[i].codice, catalogues[i].regione) << " ("
                << catalogues[i].testo.size() << " bytes"
                << (rao_files[i].codice.empty() ? ", the code from its codice" : "") << ")\n";
        }
        archive->commit();
    } catch (const std::exception& ex) {
        err << "import into " << archive_name(options.archive) << " failed, nothing was written: " << ex.what()
            << "\n";
        return 1;
    }
    out << "Imported into " << archive_name(options.archive) << (made ? ", a new archive" : "") << ".\n";
    return 0;
}

} // namespace rgl::host

/*
 * Checks RAO catalogue texts for anything that would give the doctor a broken, empty or misleading
 * list, and runs that check as a command. lint_rao first makes sure the bytes are UTF-8 and
 * well-formed XML. It then walks each visite element, reading only the first visita in it, then
 * its priorita class and the diagnosi of each indicazioni. It flags unknown classes, missing
 * footnote marks and repeated indications within a class. command_lint_rao gathers texts from
 * files and an archive, runs lint_rao on each, prints findings and a summary, and sets the exit
 * code.
 */
#include "host/lint_rao.h"

#include <map>
#include <ostream>

#include "core/failure.h"
#include "host/archive.h"
#include "host/files.h"
#include "host/host_objects.h"
#include "host/runner.h"
#include "host/values.h"

namespace rgl::host {

namespace {

// The generic indications and the footnote mark each must carry for the
// list to explain it.
struct Generica {
    // The indication's text without its mark.
    TextView label;
    // The same text with its mark appended, as the list expects it.
    TextView marked;
    const char* mark;
};
constexpr Generica kGeneriche[] = {
    {u"INDICAZIONI CLINICHE NON PREVISTE", u"INDICAZIONI CLINICHE NON PREVISTE*", "*"},
    {u"ALTRO (10%)", u"ALTRO (10%)**", "**"},
};

bool known_class(TextView classe)
{
    // Compared after lower(), so "U" and "Emergenza" are known too.
    const Text c = lower(classe);
    return c == u"u" || c == u"b" || c == u"d" || c == u"p" || c == u"emergenza";
}

// Two indications are the same when they read the same: case, blanks around
// and runs of blanks inside do not count.
Text comparable(TextView diagnosi)
{
    // Example: "  altro\t (10%) " becomes "ALTRO (10%)". It is uppercased, leading blanks are
    // skipped, each run of blanks becomes one space, and a trailing space is dropped.
    Text out;
    for (char16_t c : upper(diagnosi)) {
        const bool blank = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
        if (blank && (out.empty() || out.back() == u' ')) continue;
        out.push_back(blank ? u' ' : c);
    }
    if (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}

std::string q(TextView text) { return quote(to_utf8(text)); }

} // namespace

std::vector<std::string> lint_rao(XmlReaderFactory& xml, std::string_view catalogue)
{
    std::vector<std::string> findings;
    auto finding = [&](std::string text) { findings.push_back(std::move(text)); };

    const Text text = from_utf8(catalogue);
    // If decoding and re-encoding do not give back the same bytes, the text was not valid UTF-8.
    // Checking goes on, since the decoded text can still be read.
    if (to_utf8(text) != catalogue)
        finding("not UTF-8 text: some letters would reach the doctor as \xEF\xBF\xBD (save the file as UTF-8)");

    std::unique_ptr<XmlReader> reader = xml.create();
    // Nothing more can be checked without a document, so this finding ends the list.
    if (!reader->load(text)) {
        finding("not well-formed XML (or it declares a document type, which the rule's reader refuses): the doctor "
                "gets an empty list");
        return findings;
    }
    const auto visite = reader->elements(u"visite");
    if (visite.empty()) {
        finding("no visite element: the doctor gets an empty list");
        return findings;
    }

    // Indications seen per class (lower-cased): comparable text -> where.
    std::map<Text, std::map<Text, std::string>> seen;
    for (std::size_t v = 0; v < visite.size(); ++v) {
        // Places are counted from 1, as a person reads them.
        const std::string where = "visite " + std::to_string(v + 1);
        const auto visita = visite[v]->children(u"visita");
        if (visita.empty()) {
            finding(where + ": no visita element: the rule stops filling the list here, and the doctor sees none");
            continue;
        }
        if (visita.size() > 1)
            finding(where + ": " + std::to_string(visita.size()) +
                    " visita elements: only the first is read, the indications of the others never show");
        const auto& first = visita.front();
        if (!first->child(u"priorita")) {
            finding(where + ": no priorita element: the rule stops filling the list here, and the doctor sees none");
            continue;
        }
        const Text classe = first->child_text(u"priorita");
        const std::string in_class = where + " (class " + q(classe) + ")";
        if (!known_class(classe))
            finding(in_class + ": the class is not one of u, b, d, p, emergenza: its indications show no waiting "
                               "time and cannot be chosen");
        const auto indicazioni = first->children(u"indicazioni");
        if (indicazioni.empty()) finding(in_class + ": no indications");
        // The map for this class is made on first use.
        auto& same_class = seen[lower(classe)];
        for (std::size_t i = 0; i < indicazioni.size(); ++i) {
            const std::string place = in_class + ", indication " + std::to_string(i + 1);
            if (!indicazioni[i]->child(u"diagnosi")) {
                finding(place + ": no diagnosi element: the rule stops filling the list here, and the doctor sees "
                                "none");
                continue;
            }
            const Text diagnosi = indicazioni[i]->child_text(u"diagnosi");
            const Text key = comparable(diagnosi);
            // A diagnosi of only blanks leaves an empty key; it is reported and kept out of the
            // duplicate check.
            if (key.empty()) {
                finding(place + ": empty");
                continue;
            }
            // The label present without its marked form: "Altro (10%)" lacks "**".
            for (const Generica& g : kGeneriche)
                if (contains_nocase(diagnosi, g.label) && !contains_nocase(diagnosi, g.marked))
                    finding(place + ": " + q(diagnosi) + " lacks its footnote mark " + quote(g.mark) +
                            ", so the list does not explain it");
            // try_emplace keeps the first place seen, so each later repeat is reported against
            // that first place.
            const auto [it, fresh] = same_class.try_emplace(key, place);
            if (!fresh) finding(place + ": " + q(diagnosi) + " is there already, as " + it->second);
        }
    }
    return findings;
}

namespace {

struct Catalogue {
    std::string name;
    std::string text;
};

} // namespace

int command_lint_rao(const std::vector<std::string>& files, const std::string& archive, XmlReaderFactory& xml,
                     std::ostream& out, std::ostream& err, const ArchiveOpening& how)
{
    // Nothing to read is a usage error: exit 2.
    if (files.empty() && archive.empty()) {
        err << "lint-rao: name catalogue files, or an archive with --archive\n";
        return 2;
    }
    std::vector<Catalogue> catalogues;
    bool unreadable = false;
    for (const auto& file : files) {
        try {
            // An unreadable file is reported, and the other files are still checked.
            catalogues.push_back({file, read_regular_file(file)});
        } catch (const FileError& e) {
            err << e.what() << "\n";
            unreadable = true;
        }
    }
    bool archive_empty = false;
    if (!archive.empty()) {
        try {
            // Any failure in opening or reading the archive ends the command with 2, before any
            // catalogue is checked.
            auto opened = open_archive(archive, how);
            auto held = opened->rao_catalogues();
            archive_empty = held.empty();
            // Archive catalogues are named by rao_name from their codice and regione.
            for (auto& c : held) catalogues.push_back({rao_name(c.codice, c.regione), std::move(c.testo)});
        } catch (const std::exception& ex) {
            err << "--archive: " << ex.what() << "\n";
            return 2;
        }
    }

    std::size_t clean = 0;
    for (const auto& c : catalogues) {
        const auto findings = lint_rao(xml, c.text);
        if (findings.empty()) {
            out << c.name << ": ok\n";
            ++clean;
        }
        for (const auto& f : findings) out << c.name << ": " << f << "\n";
    }
    // A catalogue with any finding counts as one with problems, whatever its number of findings.
    const std::size_t wrong = catalogues.size() - clean;
    if (!catalogues.empty())
        out << catalogues.size() << (catalogues.size() == 1 ? " catalogue" : " catalogues") << " checked: " << clean
            << " ok, " << wrong << " with problems\n";
    // Nothing checked is not a success.
    if (archive_empty)
        err << "lint-rao: the archive " << archive_name(archive)
            << " holds no RAO catalogues (table rao): nothing was checked there\n";
    // Exit 2 wins over 1: an unreadable file or an empty archive hides problems found elsewhere.
    if (unreadable || archive_empty) return 2;
    return wrong ? 1 : 0;
}

} // namespace rgl::host

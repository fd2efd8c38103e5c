#include "host/commands/lint_rao.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>

#include <nlohmann/json.hpp>

#include "core/failure.h"
#include "host/archive/archive.h"
#include "host/io/console.h"
#include "host/io/files.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/runner.h"
#include "host/scenarios/values.h"
#include "rao/catalogo_rao.h"

namespace rgl::host {

namespace {

// Two indications are the same when they read the same: case, blanks around
// and runs of blanks inside do not count.
Text comparable(TextView diagnosi)
{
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

struct Placed {
    std::size_t offset;
    std::size_t order; // among the findings at one place: the order they were found in
    std::string message;

    bool operator<(const Placed& other) const
    {
        return offset != other.offset ? offset < other.offset : order < other.order;
    }
};

// The findings kept of one catalogue: the first kMaxLintFindings by place,
// the others only counted, so that a catalogue with a fault on every name
// costs no more memory than one with a hundred. A heap with the last kept
// finding on top.
class Findings {
public:
    void operator()(std::size_t offset, std::string message)
    {
        Placed f{offset, found_++, std::move(message)};
        if (kept_.size() == kMaxLintFindings) {
            ++left_out_;
            if (!(f < kept_.front())) return;
            std::pop_heap(kept_.begin(), kept_.end());
            kept_.pop_back();
        }
        kept_.push_back(std::move(f));
        std::push_heap(kept_.begin(), kept_.end());
    }

    std::vector<Placed> take() { return std::move(kept_); }
    std::size_t left_out() const { return left_out_; }

private:
    std::vector<Placed> kept_;
    std::size_t found_ = 0;
    std::size_t left_out_ = 0;
};

// Line and column of each offset into the text, in one pass: lines end at
// LF, CR LF or a lone CR; columns count characters, a byte order mark at
// the start none. The findings come out in the order of their places
// (findings at one place in the order they were found).
std::vector<LintFinding> place(std::string_view text, std::vector<Placed> found)
{
    std::sort(found.begin(), found.end());
    std::vector<LintFinding> out;
    out.reserve(found.size());
    std::size_t line = 1, column = 1, at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (Placed& f : found) {
        const std::size_t target = std::min(std::max(f.offset, at), text.size());
        for (; at < target; ++at) {
            const char c = text[at];
            if (c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'))) {
                ++line;
                column = 1;
            } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++column;
            }
        }
        out.push_back(LintFinding{line, column, std::move(f.message)});
    }
    return out;
}

// What one catalogue is told: the findings kept, placed, and how many more.
LintReport told(std::string_view text, Findings& found)
{
    const std::size_t more = found.left_out();
    return {place(text, found.take()), more};
}

// "LINE:COLUMN" of one offset, for a finding that names a second place.
std::string line_column(std::string_view text, std::size_t offset)
{
    const auto placed = place(text, {{offset, 0, {}}});
    return std::to_string(placed[0].line) + ":" + std::to_string(placed[0].column);
}

// The names a catalogue may use: its elements, each with its attributes.
// The rule reads the five elements of the list; `rao`, the usual root,
// names the catalogue (`codice`, the monitoring code it is filed under;
// `descrizione`, the visit in words).
struct KnownElement {
    std::string_view tag;
    std::vector<std::string> attributes;
};
const std::vector<KnownElement>& known_elements()
{
    static const std::vector<KnownElement> known{{"rao", {"codice", "descrizione"}}, {"visite", {}}, {"visita", {}},
                                                 {"priorita", {}},  {"indicazioni", {}}, {"diagnosi", {}}};
    return known;
}

// Namespace declarations and xml:lang, xml:space change nothing the rule reads.
bool xml_attribute(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:") || name.starts_with("xml:"); }

std::string suggestion(std::string_view name, const std::vector<std::string>& candidates, bool element)
{
    const std::string near = nearest(name, candidates);
    if (near.empty()) return {};
    return "; did you mean " + (element ? "<" + near + ">" : near) + "?";
}

// Elements and attributes that the catalogue format does not have: the
// rule ignores them, and a misspelt one hides what it should hold. A name
// is quoted as excerpt() gives it: whole up to 60 bytes, otherwise its
// beginning and its size.
void check_names(XmlReaderFactory& xml, TextView text, Findings& finding)
{
    const auto reader = xml.create();
    if (!reader || !reader->load(text)) return;
    std::vector<std::string> tags;
    for (const auto& k : known_elements()) tags.emplace_back(k.tag);
    // What the format says of each name, by its place: of an element, its
    // entry (nothing for one it does not have).
    std::vector<const KnownElement*> format;
    reader->each_name([&](const XmlName& n) {
        format.push_back(nullptr);
        const std::string name = to_utf8(n.name);
        if (n.kind == XmlName::Kind::element) {
            const auto known = std::find_if(known_elements().begin(), known_elements().end(),
                                            [&](const KnownElement& k) { return k.tag == name; });
            if (known != known_elements().end())
                format.back() = &*known;
            else
                finding(n.offset, "unknown element <" + excerpt(name) + ">, which the rule does not read" +
                                      suggestion(name, tags, true));
            return true;
        }
        const KnownElement* known = n.element ? format[*n.element] : nullptr;
        if (!known || xml_attribute(name)) return true; // an unknown element is told already
        const auto& attributes = known->attributes;
        if (std::find(attributes.begin(), attributes.end(), name) == attributes.end())
            finding(n.offset, "unknown attribute " + excerpt(name) + " of <" + std::string(known->tag) +
                                  ">, which the rule does not read" + suggestion(name, attributes, false));
        return true;
    });
}

} // namespace

LintReport lint_rao(XmlReaderFactory& xml, std::string_view catalogue)
{
    Findings finding;

    // The reader sees the text as the rule gets it: letters that are not
    // UTF-8 become U+FFFD, from the first one on.
    const Text text = from_utf8(catalogue);
    const std::string seen = to_utf8(text);
    if (seen != catalogue) {
        const auto differ = std::mismatch(seen.begin(), seen.end(), catalogue.begin(), catalogue.end());
        finding(static_cast<std::size_t>(differ.first - seen.begin()),
                "not UTF-8 text: some letters would reach the doctor as \xEF\xBF\xBD (save the file as UTF-8)");
    }

    // A missing visita, priorita or diagnosi stops the rule while it fills
    // the list, and then it shows none: not the rows read before either.
    static const std::string kNoList = ": the doctor gets the list's window with no list in it (no indication to "
                                       "choose, not even those before), only Ignora and Annulla";
    const CatalogoRAO catalogo = LeggiCatalogoRAO(xml, text);
    switch (catalogo.esito) {
    case CatalogoRAO::Esito::letto: break;
    case CatalogoRAO::Esito::non_leggibile: {
        const XmlLoadError& e = catalogo.errore;
        std::string what = e.what.empty() ? std::string("not well-formed XML") : "not well-formed XML: " + e.what;
        if (e.opened) what += " (opened at " + line_column(seen, *e.opened) + ")";
        finding(catalogo.posizione_errore, what + "; the doctor gets an empty list");
        return told(seen, finding);
    }
    case CatalogoRAO::Esito::troppo_annidato:
        finding(catalogo.posizione_errore, "elements nested more than " + std::to_string(kMaxXmlDepth) +
                                               " deep: the doctor gets no list, only a message that the catalogue "
                                               "cannot be shown");
        return told(seen, finding);
    }
    check_names(xml, text, finding);
    if (catalogo.visite.empty()) {
        finding(catalogo.posizione_radice, "no visite element: the doctor gets an empty list");
        return told(seen, finding);
    }

    // Indications seen per class (lower-cased): comparable text -> where.
    std::map<Text, std::map<Text, std::string>> seen_in_class;
    for (std::size_t v = 0; v < catalogo.visite.size(); ++v) {
        const VisiteRAO& visite = catalogo.visite[v];
        const std::string where = "visite " + std::to_string(v + 1);
        if (visite.visita == 0) {
            finding(visite.posizione,
                    where + ": no visita element" + kNoList);
            continue;
        }
        if (visite.visita > 1)
            finding(visite.posizione_seconda_visita,
                    where + ": " + std::to_string(visite.visita) +
                        " visita elements: only the first is read, the indications of the others never show");
        if (!visite.priorita) {
            finding(visite.posizione_visita,
                    where + ": no priorita element" + kNoList);
            continue;
        }
        const Text& classe = *visite.priorita;
        // The class is quoted in each finding of the visite: a long one, in
        // part (excerpt()).
        const std::string in_class = where + " (class " + excerpt(q(classe)) + ")";
        if (AttesaMassima(classe).empty())
            finding(visite.posizione_priorita,
                    in_class + ": the class is not one of u, b, d, p, emergenza: its indications show no waiting "
                               "time and cannot be chosen");
        if (visite.indicazioni.empty()) finding(visite.posizione_visita, in_class + ": no indications");
        auto& same_class = seen_in_class[lower(classe)];
        for (std::size_t i = 0; i < visite.indicazioni.size(); ++i) {
            const IndicazioneRAO& indicazione = visite.indicazioni[i];
            const std::string place_text = in_class + ", indication " + std::to_string(i + 1);
            if (!indicazione.diagnosi) {
                finding(indicazione.posizione, place_text + ": no diagnosi element" + kNoList);
                continue;
            }
            const Text& diagnosi = *indicazione.diagnosi;
            const std::size_t at = indicazione.posizione_diagnosi;
            const Text key = comparable(diagnosi);
            if (key.empty()) {
                finding(at, place_text + ": empty");
                continue;
            }
            for (const IndicazioneGenerica& g : kIndicazioniGeneriche)
                if (contains_nocase(diagnosi, g.etichetta) && !contains_nocase(diagnosi, g.con_segno))
                    finding(at, place_text + ": " + q(diagnosi) + " lacks its footnote mark " +
                                    quote(to_utf8(g.segno)) + ", so the list does not explain it");
            const auto [it, fresh] = same_class.try_emplace(key, place_text);
            if (!fresh) finding(at, place_text + ": " + q(diagnosi) + " is there already, as " + it->second);
        }
    }
    if (catalogo.troncato)
        finding(catalogo.posizione_troncamento, "more than " + std::to_string(kMaxIndicazioniRAO) +
                                                    " indications: the doctor sees the first " +
                                                    std::to_string(kMaxIndicazioniRAO) + " only, and is told so");
    return told(seen, finding);
}

void write_findings(std::ostream& out, const std::string& name, const LintReport& report)
{
    for (const auto& f : report.findings)
        out << name << ":" << f.line << ":" << f.column << ": " << visible(f.message) << "\n";
    if (report.more)
        out << name << ": " << count(report.more, "more finding", "more findings") << ", not listed (only the first "
            << kMaxLintFindings << " are)\n";
}

namespace {

struct Catalogue {
    std::string name;
    std::string text;
};

bool is_xml_file(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".xml";
}

// The files a path names: itself, or every *.xml of a folder, sorted.
// False (and a message) when a folder cannot be read or holds none.
bool files_of(const std::string& path, std::vector<std::string>& files, std::ostream& err)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        files.push_back(path);
        return true;
    }
    try {
        const auto found = files_in_folder(path, is_xml_file);
        if (found.empty()) {
            err << path << ": no *.xml files in the folder\n";
            return false;
        }
        for (const auto& f : found) files.push_back(f.string());
    } catch (const FileError& e) {
        err << e.what() << "\n";
        return false;
    }
    return true;
}

} // namespace

int command_lint_rao(const std::vector<std::string>& paths, const std::string& archive, XmlReaderFactory& xml,
                     std::ostream& out, std::ostream& err, LintFormat format, const ArchiveOpening& how)
{
    if (paths.empty() && archive.empty()) {
        err << "lint-rao: name catalogue files or folders, or an archive with --archive\n";
        return 2;
    }
    bool unreadable = false;
    std::vector<std::string> files;
    for (const auto& path : paths) unreadable = !files_of(path, files, err) || unreadable;
    std::vector<Catalogue> catalogues;
    for (const auto& file : files) {
        try {
            catalogues.push_back({file, read_regular_file(file)});
        } catch (const FileError& e) {
            err << e.what() << "\n";
            unreadable = true;
        }
    }
    bool archive_empty = false;
    if (!archive.empty()) {
        try {
            auto opened = open_archive(archive, how);
            auto held = opened->rao_catalogues();
            archive_empty = held.empty();
            // A catalogue that import --rao brought names its file, where
            // the lines and columns are.
            for (auto& c : held)
                catalogues.push_back({rao_name(c.codice, c.regione) +
                                          (c.origine.empty() ? "" : ", from " + visible(c.origine)),
                                      std::move(c.testo)});
        } catch (const std::exception& ex) {
            err << "--archive: " << ex.what() << "\n";
            return 2;
        }
    }

    std::size_t clean = 0;
    nlohmann::json report = nlohmann::json::array();
    for (const auto& c : catalogues) {
        const LintReport found = lint_rao(xml, c.text);
        const bool ok = found.total() == 0;
        if (ok) ++clean;
        if (format == LintFormat::json) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& f : found.findings)
                list.push_back({{"line", f.line}, {"column", f.column}, {"message", f.message}});
            nlohmann::json entry{{"catalogue", c.name}, {"ok", ok}, {"findings", std::move(list)}};
            if (found.more) entry["more_findings"] = found.more;
            report.push_back(std::move(entry));
            continue;
        }
        if (ok) out << c.name << ": ok\n";
        write_findings(out, c.name, found);
    }
    const std::size_t wrong = catalogues.size() - clean;
    if (format == LintFormat::json)
        out << nlohmann::json{{"catalogues", std::move(report)},
                              {"checked", catalogues.size()},
                              {"ok", clean},
                              {"with_problems", wrong}}
                   .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << "\n";
    else if (!catalogues.empty())
        out << catalogues.size() << (catalogues.size() == 1 ? " catalogue" : " catalogues") << " checked: " << clean
            << " ok, " << wrong << " with problems\n";
    // Nothing checked is not a success.
    if (archive_empty)
        err << "lint-rao: the archive " << archive_name(archive)
            << " holds no RAO catalogues (table rao): nothing was checked there\n";
    if (unreadable || archive_empty) return 2;
    return wrong ? 1 : 0;
}

} // namespace rgl::host

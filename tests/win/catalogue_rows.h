// Every RAO catalogue the tests and examples hold (the .xml files under
// examples/ and tests/, and the catalogues written inline in scenario
// files), and a few made here at the reader's limits, as the RAO list shows
// them: the rows, the footnote marks, and what an empty list says. The
// Linux tests and the Windows tests both build the list with the form's
// model and the pugixml reader, not through the DLL or its dialog (the
// Windows tests with mingw-w64, as the DLL is built), and compare it with
// tests/win/catalogue_rows.expected, so that the two builds show the same
// list for every one of them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "rao/catalogo_rao.h"
#include "rao/frm_lista_rao.h"

namespace rgl::test {

// (name relative to the repository, catalogue text), sorted by name.
inline std::vector<std::pair<std::string, Text>> repository_catalogues(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<std::pair<std::string, Text>> out;
    for (const char* dir : {"examples", "tests"}) {
        for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
            if (!e.is_regular_file()) continue;
            const std::string name = fs::relative(e.path(), root).generic_string();
            if (e.path().extension() == ".xml") {
                out.emplace_back(name, from_utf8(read(e.path())));
            } else if (e.path().extension() == ".json") {
                const auto j = nlohmann::json::parse(read(e.path()), nullptr, false);
                if (!j.is_object() || !j.contains("host") || !j["host"].is_object()) continue;
                const auto& host = j["host"];
                if (!host.contains("Archivio") || !host["Archivio"].is_object()) continue;
                const auto& archivio = host["Archivio"];
                if (!archivio.contains("RAO") || !archivio["RAO"].is_array()) continue;
                for (const auto& r : archivio["RAO"])
                    if (r.is_object() && r.contains("xml") && r["xml"].is_string())
                        out.emplace_back(name + " " + r.value("codice", std::string("?")) + "/" +
                                             r.value("regione", std::string("?")),
                                         from_utf8(r["xml"].get<std::string>()));
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// `levels` elements nested one in another around `inside`.
inline Text nested(std::size_t levels, TextView inside)
{
    Text out;
    for (std::size_t i = 0; i < levels; ++i) out += u"<n>";
    out += inside;
    for (std::size_t i = 0; i < levels; ++i) out += u"</n>";
    return out;
}

// Catalogues at the reader's limits, and texts it refuses.
inline std::vector<std::pair<std::string, Text>> limit_catalogues()
{
    const Text visite = u"<visite><visita><priorita>b</priorita><indicazioni><diagnosi>Dispnea</diagnosi>"
                        u"</indicazioni></visita></visite>";
    auto many = [](std::size_t count) {
        Text out = u"<rao><visite><visita><priorita>d</priorita>";
        for (std::size_t i = 0; i < count; ++i)
            out += u"<indicazioni><diagnosi>Indicazione " + number_text(static_cast<double>(i + 1)) +
                   u"</diagnosi></indicazioni>";
        return out + u"</visita></visite></rao>";
    };
    // The root counts as a level: the deepest element of the branch is at
    // depth levels + 1.
    return {
        {"(limits) an unrelated branch as deep as a catalogue may be",
         u"<rao>" + visite + nested(kMaxXmlDepth - 1, u"") + u"</rao>"},
        {"(limits) an unrelated branch one level deeper", u"<rao>" + visite + nested(kMaxXmlDepth, u"") + u"</rao>"},
        {"(limits) a document type declaration", u"<!DOCTYPE rao [<!ENTITY x \"Dispnea\">]><rao>" + visite + u"</rao>"},
        {"(limits) as many indications as the list shows", many(kMaxIndicazioniRAO)},
        {"(limits) one more", many(kMaxIndicazioniRAO + 1)},
    };
}

// The catalogue as the RAO list shows it. A long list shows its first and
// last rows and their count.
inline std::string catalogue_rows(TextView catalogue)
{
    frmListaRAO form({Variant(), Variant(u""), Variant(Text(catalogue))});
    form.load();
    std::string out;
    if (!form.grid_visible()) out += "(the list stays hidden)\n";
    const auto& rows = form.rows();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows.size() > 50 && k >= 3 && k + 1 < rows.size()) {
            if (k == 3) out += "| ... " + std::to_string(rows.size()) + " rows in all\n";
            continue;
        }
        const auto& r = form.records()[static_cast<std::size_t>(rows[k].record)];
        out += "| " + to_utf8(r.cells[1]) + " | " + to_utf8(r.cells[2]) + " | " + to_utf8(r.cells[3]) + "\n";
    }
    if (rows.empty()) out += "(no rows: " + to_utf8(form.no_items_text()) + ")\n";
    std::string marks;
    for (const char* mark : {"<b>Elenco", "<b>*Indicazioni", "<b>**Altro", "<b>***Emergenza"})
        if (to_utf8(form.footnote_html()).find(mark) != std::string::npos) marks += std::string(" ") + (mark + 3);
    out += "footnotes:" + (marks.empty() ? std::string(" none") : marks) + "\n";
    form.close();
    return out;
}

inline std::string all_catalogue_rows(const std::filesystem::path& root)
{
    std::string out;
    for (const auto& [name, text] : repository_catalogues(root)) out += "== " + name + "\n" + catalogue_rows(text);
    for (const auto& [name, text] : limit_catalogues()) out += "== " + name + "\n" + catalogue_rows(text);
    return out;
}

} // namespace rgl::test

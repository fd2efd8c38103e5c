// Every RAO catalogue the tests and examples hold (the .xml files under
// examples/ and tests/, and the catalogues written inline in scenario
// files), as the RAO list shows it: its rows and the footnote marks it
// explains. The Linux tests read them with the portable reader, the Windows
// tests with the platform's XML DOM component; both compare with
// tests/win/catalogue_rows.expected, so both readers give the same rows.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/modmain.h"
#include "core/xml.h"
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

// The catalogue as the RAO list shows it.
inline std::string catalogue_rows(XmlReaderFactory& xml, TextView catalogue)
{
    ModMain& m = modMain();
    const ModMain saved = m;
    m.gRegole = Variant();
    m.gDescrizione = Variant(u"");
    m.gRAO = Variant(Text(catalogue));
    frmListaRAO form(xml);
    form.load();
    std::string out;
    if (!form.grid_visible()) out += "(the list stays hidden)\n";
    for (const auto& row : form.rows()) {
        const auto& r = form.records()[static_cast<std::size_t>(row.record)];
        out += "| " + to_utf8(r.cells[1]) + " | " + to_utf8(r.cells[2]) + " | " + to_utf8(r.cells[3]) + "\n";
    }
    if (form.rows().empty()) out += "(no rows)\n";
    std::string marks;
    for (const char* mark : {"<b>*Indicazioni", "<b>**Altro", "<b>***Emergenza"})
        if (to_utf8(form.footnote_html()).find(mark) != std::string::npos) marks += std::string(" ") + (mark + 3);
    out += "footnotes:" + (marks.empty() ? std::string(" none") : marks) + "\n";
    form.close();
    m = saved;
    return out;
}

inline std::string all_catalogue_rows(XmlReaderFactory& xml, const std::filesystem::path& root)
{
    std::string out;
    for (const auto& [name, text] : repository_catalogues(root)) out += "== " + name + "\n" + catalogue_rows(xml, text);
    return out;
}

} // namespace rgl::test

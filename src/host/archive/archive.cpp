#include "host/archive/archive.h"

#include <algorithm>
#include <cctype>

#include "core/failure.h"
#include "host/io/words.h"

namespace rgl::host {

const char* archive_table_statement(const std::string& table)
{
    if (table == "arcvisite") return "create table archivi.arcvisite (monitoraggio text, codiceregioneasl text)";
    if (table == "rao")
        return "create table archivi.rao (codice text not null, regione text not null, "
               "testo text not null, origine text, primary key (codice, regione))";
    if (table == "priorita")
        return "create table archivi.priorita (codice text not null primary key, descrizione text not null)";
    return "create table archivi.impostazioni (utente text not null, chiave text not null, "
           "valore text, primary key (utente, chiave))";
}

std::vector<std::string> tables_to_make(const std::vector<std::string>& present, const std::string& name,
                                        bool create)
{
    std::vector<std::string> missing;
    for (const char* table : kArchiveTables)
        if (std::find(present.begin(), present.end(), table) == present.end()) missing.emplace_back(table);
    if (missing.empty()) return missing;
    const bool others = present.size() + missing.size() > std::size(kArchiveTables);
    std::string list;
    for (const char* table : kArchiveTables) list += (list.empty() ? "" : ", ") + std::string(table);
    if (others)
        fail(name + " holds other tables and not the archive's (" + list +
             "): it is not an archive, and is left as it is");
    if (!create) {
        if (missing.size() == std::size(kArchiveTables))
            fail(name + " holds no archive: `import` makes one, or give --create");
        std::string lacking;
        for (const auto& table : missing) lacking += (lacking.empty() ? "" : ", ") + table;
        fail(name + " holds only part of an archive (no table " + lacking + "): `import` completes it, or give --create");
    }
    return missing;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The length of a URI's "postgresql://" or "postgres://", in any case; 0
// when the text starts with neither.
std::size_t uri_scheme_length(std::string_view location)
{
    for (std::string_view scheme : {"postgresql://", "postgres://"})
        if (location.size() >= scheme.size() && lower_ascii(location.substr(0, scheme.size())) == scheme)
            return scheme.size();
    return 0;
}

std::string percent_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A secret found in a location: where it is written, what it says, and the
// option it gives a value to.
struct Secret {
    std::size_t begin, end;
    std::string value;
    std::string option;
};

// The secrets of a connection URI: the password of its user information,
// which runs to the last '@', so that a '/', '?' or '@' typed into a
// password is taken as part of it (libpq reads such a URI otherwise, and is
// refused before it connects: see archive_pg.cpp); then every secret option
// of the query (password=, sslpassword=, their names percent-encoded too).
void uri_secrets(std::string_view location, std::vector<Secret>& found)
{
    const std::size_t start = uri_scheme_length(location);
    const std::size_t at = location.rfind('@');
    if (at != std::string_view::npos && at >= start) {
        const std::size_t colon = location.find(':', start);
        if (colon < at)
            found.push_back({colon + 1, at, percent_decoded(location.substr(colon + 1, at - colon - 1)), "password"});
    }
    // The query from the first '?': one typed into a password is read as a
    // query too, which masks more, never less.
    const std::size_t question = location.find('?', start);
    if (question == std::string_view::npos) return;
    for (std::size_t p = question + 1; p <= location.size();) {
        std::size_t end = location.find('&', p);
        if (end == std::string_view::npos) end = location.size();
        const std::size_t equals = location.find('=', p);
        const std::string option = equals < end ? lower_ascii(percent_decoded(location.substr(p, equals - p))) : "";
        if (is_secret_option(option))
            found.push_back({equals + 1, end, percent_decoded(location.substr(equals + 1, end - equals - 1)), option});
        p = end + 1;
    }
}

// The secrets of a keyword/value string, read as libpq reads it: values
// bare or in single quotes, with backslash escapes. A value may itself be a
// URI (dbname=postgresql://...).
void keyword_secrets(std::string_view location, std::vector<Secret>& found)
{
    std::size_t i = 0;
    const std::size_t n = location.size();
    while (i < n) {
        while (i < n && is_space(location[i])) ++i;
        const std::size_t key = i;
        while (i < n && location[i] != '=' && !is_space(location[i])) ++i;
        const std::string keyword = lower_ascii(location.substr(key, i - key));
        while (i < n && is_space(location[i])) ++i;
        if (i >= n || location[i] != '=') return;
        ++i;
        while (i < n && is_space(location[i])) ++i;
        const std::size_t begin = i;
        std::string value;
        const bool quoted = i < n && location[i] == '\'';
        if (quoted) ++i;
        for (; i < n; ++i) {
            const char c = location[i];
            if (quoted ? c == '\'' : is_space(c)) break;
            if (c == '\\' && i + 1 < n) ++i;
            value += location[i];
        }
        if (quoted && i < n) ++i;
        if (is_secret_option(keyword)) {
            found.push_back({begin, i, value, keyword});
        } else if (uri_scheme_length(value)) {
            // The whole value is masked, for each secret the URI holds.
            std::vector<Secret> inner;
            uri_secrets(value, inner);
            for (auto& s : inner) found.push_back({begin, i, std::move(s.value), std::move(s.option)});
        }
    }
}

std::vector<Secret> secrets_of(std::string_view location)
{
    std::vector<Secret> found;
    if (uri_scheme_length(location))
        uri_secrets(location, found);
    else if (is_postgresql_location(location))
        keyword_secrets(location, found);
    return found;
}

void replace_all(std::string& text, std::string_view what, std::string_view with)
{
    if (what.empty()) return;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size()))
        text.replace(p, what.size(), with);
}

} // namespace

#ifdef _WIN32
// No libpq in this build (and a server --archive is refused, its value shown masked):
// the options that libpq marks secret.
const std::vector<std::string>& secret_options()
{
    static const std::vector<std::string> options{"password", "sslpassword"};
    return options;
}
#endif

bool is_secret_option(std::string_view keyword)
{
    const std::string lowered = lower_ascii(keyword);
    const auto& secret = secret_options();
    return std::find(secret.begin(), secret.end(), lowered) != secret.end();
}

bool is_postgresql_location(std::string_view location)
{
    if (uri_scheme_length(location)) return true;
    // keyword=...: a libpq keyword is a word of letters and underscores.
    std::size_t i = 0;
    while (i < location.size() && is_space(location[i])) ++i;
    const std::size_t word = i;
    while (i < location.size() && (std::isalpha(static_cast<unsigned char>(location[i])) || location[i] == '_')) ++i;
    if (i == word) return false;
    while (i < location.size() && is_space(location[i])) ++i;
    return i < location.size() && location[i] == '=';
}

std::string postgresql_refusal(std::string_view location)
{
    return "--archive " + archive_name(location) +
           ": PostgreSQL archives are the Linux regola-host's; regola-host.exe keeps its archive in an SQLite "
           "file (--archive FILE)";
}

std::string postgresql_conninfo(std::string_view location)
{
    const std::size_t scheme = uri_scheme_length(location);
    return lower_ascii(location.substr(0, scheme)) + std::string(location.substr(scheme));
}

std::string archive_name(std::string_view location)
{
    if (location.empty()) return "in memory";
    std::string out(location);
    auto found = secrets_of(location);
    // Overlapping places merged, then masked from the end, so that the
    // places before stay where they are.
    std::sort(found.begin(), found.end(), [](const Secret& a, const Secret& b) { return a.begin < b.begin; });
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const auto& s : found) {
        if (!spans.empty() && s.begin <= spans.back().second)
            spans.back().second = std::max(spans.back().second, s.end);
        else
            spans.emplace_back(s.begin, s.end);
    }
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) out.replace(it->first, it->second - it->first, "***");
    return out;
}

std::vector<LocationSecret> location_secrets(std::string_view location)
{
    std::vector<LocationSecret> out;
    for (auto& s : secrets_of(location))
        out.push_back({std::move(s.option), std::string(location.substr(s.begin, s.end - s.begin)), std::move(s.value)});
    return out;
}

std::string mask_secrets(std::string text, std::string_view location)
{
    if (location.empty()) return text;
    const std::string shown = archive_name(location);
    replace_all(text, location, shown);
    replace_all(text, postgresql_conninfo(location), shown);
    std::vector<std::string> secrets;
    for (auto& s : location_secrets(location)) {
        secrets.push_back(std::move(s.written));
        secrets.push_back(std::move(s.value));
    }
    // The longest first, so that a secret that holds another is hidden whole.
    std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& secret : secrets) replace_all(text, secret, "***");
    return text;
}

} // namespace rgl::host

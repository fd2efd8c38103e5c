/*
 * Builds the statements that make the archive's tables, and picks which tables a database still
 * needs or refuses it with a message naming it.
 */
#include "host/archive.h"

#include <algorithm>

#include "core/failure.h"

namespace rgl::host {

const char* archive_table_statement(const std::string& table)
{
    // Any other name, unknown ones included, gets the impostazioni statement.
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
    // A database holding all four tables is accepted here, before any check for other tables.
    if (missing.empty()) return missing;
    // The sum exceeds four only when some present name is not an archive table: {arcvisite, foo}
    // gives 2 + 3 = 5 and is refused; {arcvisite, rao} gives 2 + 2 = 4.
    const bool others = present.size() + missing.size() > std::size(kArchiveTables);
    std::string list;
    for (const char* table : kArchiveTables) list += (list.empty() ? "" : ", ") + std::string(table);
    if (others)
        fail(name + " holds other tables and not the archive's (" + list +
             "): it is not an archive, and is left as it is");
    // With create, the missing tables are returned even when there are none at all, as in an empty
    // database.
    if (!create) {
        if (missing.size() == std::size(kArchiveTables))
            fail(name + " holds no archive: `import` makes one, or give --create");
        std::string lacking;
        for (const auto& table : missing) lacking += (lacking.empty() ? "" : ", ") + table;
        fail(name + " holds only part of an archive (no table " + lacking + "): `import` completes it, or give --create");
    }
    return missing;
}

} // namespace rgl::host

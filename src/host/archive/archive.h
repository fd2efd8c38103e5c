// The host's archive: the visit table `archivi.arcvisite` on which the
// rule's statements run, the RAO catalogue that Archivio.RAO.getRAO reads,
// the priority descriptions of Archivio.Priorita, and the per-user settings
// store behind Utente.Items. Kept behind one interface so that the engine
// (SQLite, embedded; PostgreSQL, on a server) can be swapped without
// touching the host objects. Texts are UTF-8.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rgl::host {

// One record of archivi.arcvisite; a column may be NULL.
struct ArcvisiteRow {
    std::optional<std::string> monitoraggio;
    std::optional<std::string> codiceregioneasl;

    auto operator<=>(const ArcvisiteRow&) const = default;
};

// The RAO catalogue text of one monitoring code in one region.
struct RaoCatalogue {
    std::string codice;
    std::string regione;
    std::string testo;
    // The file `import --rao` read it from; empty when it came otherwise (a
    // scenario's archive data). Archives made before it was kept have none.
    std::string origine = {};

    auto operator<=>(const RaoCatalogue&) const = default;
};

// Every failure (no connection, an SQL error, a refused statement) is the
// core's Failure, with a message that says what went wrong.
class Archive {
public:
    virtual ~Archive() = default;

    // A unit of work: what follows begin() is kept by commit() and undone by
    // rollback(), or by closing the archive before commit(). An archive that
    // its opening made (ArchiveOpening::create) is made inside the first unit
    // of work: until a commit() keeps it, closing unmakes it (a file made is
    // removed), so that a command that fails leaves no archive behind.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Runs one statement as the host's database connection would. A text
    // holding more than one statement, or none, is refused and runs nothing.
    virtual void execute(std::string_view statement) = 0;

    // The visit table, rows in a fixed order (by their values).
    virtual std::vector<ArcvisiteRow> arcvisite() = 0;
    virtual std::size_t arcvisite_count() = 0;
    virtual void add_arcvisite(const ArcvisiteRow& row) = 0;
    virtual void clear_arcvisite() = 0;

    // The catalogue text for exactly this code and region, if there is one.
    virtual std::optional<std::string> rao(std::string_view codice, std::string_view regione) = 0;
    // Every catalogue, ordered by code and region.
    virtual std::vector<RaoCatalogue> rao_catalogues() = 0;
    // Adds a catalogue, or replaces the one with the same code and region
    // (its origin too). An archive whose table rao predates the column
    // origine gets it here, inside the unit of work.
    virtual void put_rao(const RaoCatalogue& catalogue) = 0;
    virtual void clear_rao() = 0;

    // The description of a priority letter, if there is one.
    virtual std::optional<std::string> priority(std::string_view codice) = 0;
    // Every description, by letter.
    virtual std::map<std::string, std::string> priorities() = 0;
    virtual void put_priority(std::string_view codice, std::string_view descrizione) = 0;
    virtual void clear_priorities() = 0;

    // The settings store of one user, keyed by the user's fiscal code.
    virtual std::optional<std::string> setting(std::string_view user, std::string_view key) = 0;
    virtual void set_setting(std::string_view user, std::string_view key, std::string_view value) = 0;
    virtual std::map<std::string, std::string> settings(std::string_view user) = 0;
    virtual void clear_settings(std::string_view user) = 0;
    // Every user's settings: user -> key -> value.
    virtual std::map<std::string, std::map<std::string, std::string>> all_settings() = 0;

    // Whether this opening made the archive (and nothing has kept it yet).
    virtual bool made() const { return false; }
};

// The unit of work in which an opening makes an archive's tables, for the
// archives on an SQL engine: the first begin() goes on with it instead of
// starting one, so that nothing made is kept unless the command commits.
class PendingMaking {
public:
    // The making's unit of work has been begun.
    void begun() { pending_ = made_ = true; }
    // Called by begin(): true when it finds the making's unit of work open,
    // which it then takes over; false when it must begin one itself.
    bool take_over() { return std::exchange(pending_, false); }
    // A commit() keeps what was made; a rollback() ends the unit of work.
    void committed() { pending_ = made_ = false; }
    void rolled_back() { pending_ = false; }
    bool made() const { return made_; }

private:
    bool made_ = false;    // made by this opening, not yet kept
    bool pending_ = false; // the making's unit of work is open, before any begin()
};

// How an archive named by --archive is opened.
struct ArchiveOpening {
    // Make the archive (an SQLite file and its tables, or a server's schema
    // `archivi` and its tables) when it is not there. Otherwise an archive
    // that is not there is refused, so that a mistyped name does not
    // silently give an empty practice.
    bool create = false;
    // A server archive: the longest wait, in seconds, for the connection and
    // for the answer to each statement (0: no limit).
    int timeout = 10;
};

// The archive's own tables: an archive holds all of them; a database that
// holds other tables and not these is not an archive, and is refused.
inline constexpr const char* kArchiveTables[] = {"arcvisite", "rao", "priorita", "impostazioni"};

// The statement that makes one of kArchiveTables, in the schema archivi:
// the same on SQLite and on PostgreSQL.
const char* archive_table_statement(const std::string& table);

// The archive's tables that a database holding the tables `present` (names
// without schema) lacks, to be made. Throws Failure, naming the database as
// `name`, when it holds other tables and not all of the archive's, or when
// it lacks some and `create` is not given.
std::vector<std::string> tables_to_make(const std::vector<std::string>& present, const std::string& name,
                                        bool create);

// An SQLite archive: in memory when `file` is empty (made afresh), otherwise
// in that file (its name in UTF-8, on Windows too). A file that is not there is made only with `how.create`.
std::unique_ptr<Archive> open_sqlite_archive(const std::string& file = {}, const ArchiveOpening& how = {});

// A PostgreSQL archive, from a connection URI ("postgresql://..."), in the
// schema `archivi`: made (schema and tables) only with `how.create`.
std::unique_ptr<Archive> open_postgresql_archive(const std::string& location, const ArchiveOpening& how = {});

// Whether an --archive value names a PostgreSQL server rather than a file:
// a connection URI (postgresql:// or postgres://, in any case) or a
// keyword/value string ("host=db.asl dbname=archivio ..."). A file whose
// name starts with word= is named as ./word=...
bool is_postgresql_location(std::string_view location);

// What the Windows build, which has no libpq, says of a PostgreSQL location
// (shown as archive_name shows it): one line, pointing at the Linux tool.
std::string postgresql_refusal(std::string_view location);

// A PostgreSQL location as libpq takes it: the URI's scheme in lower case.
std::string postgresql_conninfo(std::string_view location);

// The connection options whose values libpq keeps secret, in lower case:
// those it marks with the display character "*" (password, sslpassword,
// and whatever a later libpq adds), asked of libpq once. "password" always.
const std::vector<std::string>& secret_options();

// Whether a connection option (its name as written, in any case) is one of
// those.
bool is_secret_option(std::string_view keyword);

// An --archive value as messages may show it: every secret it holds (the
// password of user:PASSWORD@, and the value of each secret option:
// ?password=..., ?sslpassword=..., sslpassword=... of a keyword/value
// string) is masked, wherever a '/', '?' or a bad percent-encoding in it
// puts it.
std::string archive_name(std::string_view location);

// A secret of an --archive value: the option it gives a value to
// ("password" for user:PASSWORD@), as written and as libpq reads it
// (decoded, unquoted). Both are what mask_secrets hides.
struct LocationSecret {
    std::string option;
    std::string written;
    std::string value;
};
std::vector<LocationSecret> location_secrets(std::string_view location);

// A message from a library that may quote the --archive value: the value
// shown as archive_name shows it, and any of its secrets masked.
std::string mask_secrets(std::string text, std::string_view location);

} // namespace rgl::host

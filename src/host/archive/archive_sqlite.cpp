// The archive on SQLite, the embedded default: in memory, or in a file,
// which is made with its tables only when the opening asks for it. The file
// is attached under the name `archivi`, so that the rule's statement finds
// archivi.arcvisite as it is written. An existing file is never written
// before the command writes: a refused or failed command leaves it as it
// was, byte for byte.
#include "host/archive/archive.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/failure.h"
#include "host/io/files.h"

namespace rgl::host {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

bool only_blanks(const char* p, const char* end)
{
    for (; p < end; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') return false;
    return true;
}

std::optional<std::string> column_text(sqlite3_stmt* s, int column)
{
    if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

void bind(sqlite3_stmt* s, int index, std::string_view value)
{
    sqlite3_bind_text(s, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}
void bind(sqlite3_stmt* s, int index, const std::string& value) { bind(s, index, std::string_view(value)); }
// A missing value binds NULL.
void bind(sqlite3_stmt* s, int index, const std::optional<std::string>& value)
{
    if (value)
        bind(s, index, *value);
    else
        sqlite3_bind_null(s, index);
}

// A file name as an SQLite URI, so that the opening mode can be given:
// every byte but the unreserved ones and '/' is percent-encoded.
std::string file_uri(const std::string& file, const char* mode)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file:";
    for (unsigned char c : file) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out + "?mode=" + mode;
}

class SqliteArchive final : public Archive {
public:
    // `file` is UTF-8, on Windows too.
    SqliteArchive(const std::string& file, const ArchiveOpening& how) : path_(utf8_path(file)), file_(file)
    {
        const std::string name = file.empty() ? std::string("the archive in memory") : "the archive " + file_;
        if (!file.empty()) {
            std::error_code ec;
            const auto type = std::filesystem::status(path_, ec).type();
            if (type == std::filesystem::file_type::not_found) {
                if (!how.create) fail(name + ": no such file: `import` makes one, or give --create");
                made_file_ = true;
            } else if (ec) {
                fail(name + ": " + ec.message());
            } else if (type != std::filesystem::file_type::regular) {
                fail(name + ": not a regular file");
            }
        }
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr) !=
            SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            fail("cannot open the archive: " + message);
        }
        try {
            // LIKE as standard SQL has it (case-sensitive), so that the
            // rule's statement selects the same records on every engine.
            run("pragma case_sensitive_like = on");
            // An existing file is opened as it is: never made anew.
            Statement attach = prepare("attach database ?1 as archivi");
            const std::string uri = file.empty() ? ":memory:" : file_uri(file_, made_file_ ? "rwc" : "rw");
            bind(attach.get(), 1, uri);
            step_to_end(attach.get());
            std::vector<std::string> present;
            Statement tables = prepare("select name from archivi.sqlite_master "
                                       "where type = 'table' and substr(name, 1, 7) <> 'sqlite_'");
            int rc;
            while ((rc = sqlite3_step(tables.get())) == SQLITE_ROW) present.push_back(*column_text(tables.get(), 0));
            check_done(rc);
            const auto missing = tables_to_make(present, "the file", how.create || file.empty());
            if (!missing.empty()) {
                // Made inside a unit of work, which the first begin() goes on
                // with: nothing is kept unless the command commits.
                if (!file.empty()) {
                    run("begin");
                    making_.begun();
                }
                for (const auto& table : missing) run(archive_table_statement(table));
            }
        } catch (const Failure& f) {
            sqlite3_close(db_);
            db_ = nullptr;
            unmake();
            fail(name + ": " + f.what());
        }
    }
    ~SqliteArchive() override
    {
        sqlite3_close(db_);
        unmake();
    }
    SqliteArchive(const SqliteArchive&) = delete;
    SqliteArchive& operator=(const SqliteArchive&) = delete;

    void begin() override
    {
        if (!making_.take_over()) run("begin");
    }
    void commit() override
    {
        if (!sqlite3_get_autocommit(db_)) run("commit");
        making_.committed();
        made_file_ = false;
    }
    void rollback() override
    {
        // A grave error may have ended the transaction already.
        if (!sqlite3_get_autocommit(db_)) run("rollback");
        making_.rolled_back();
    }
    bool made() const override { return making_.made(); }

    void execute(std::string_view text) override
    {
        const char* begin = text.data();
        const char* end = begin + text.size();
        const char* tail = nullptr;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, begin, static_cast<int>(text.size()), &raw, &tail) != SQLITE_OK)
            fail(std::string("SQL error: ") + sqlite3_errmsg(db_));
        Statement first(raw);
        if (!first) fail("SQL error: the text holds no statement");
        if (!only_blanks(tail, end)) {
            // Whatever follows must be nothing but comments: one text, one statement.
            raw = nullptr;
            const char* rest = nullptr;
            int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &raw, &rest);
            Statement second(raw);
            if (rc != SQLITE_OK || second) fail("refused: the text holds more than one statement");
        }
        step_to_end(first.get());
    }

    std::size_t arcvisite_count() override
    {
        Statement s = prepare("select count(*) from archivi.arcvisite");
        if (sqlite3_step(s.get()) != SQLITE_ROW) check_done(SQLITE_ERROR);
        return static_cast<std::size_t>(sqlite3_column_int64(s.get(), 0));
    }

    std::vector<ArcvisiteRow> arcvisite() override
    {
        Statement s = prepare("select monitoraggio, codiceregioneasl from archivi.arcvisite");
        std::vector<ArcvisiteRow> rows;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            rows.push_back({column_text(s.get(), 0), column_text(s.get(), 1)});
        check_done(rc);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void add_arcvisite(const ArcvisiteRow& row) override
    {
        run("insert into archivi.arcvisite (monitoraggio, codiceregioneasl) values (?1, ?2)", row.monitoraggio,
                row.codiceregioneasl);
    }

    void clear_arcvisite() override { run("delete from archivi.arcvisite"); }

    std::optional<std::string> rao(std::string_view codice, std::string_view regione) override
    {
        return single_text("select testo from archivi.rao where codice = ?1 and regione = ?2", codice, regione);
    }

    std::vector<RaoCatalogue> rao_catalogues() override
    {
        Statement s = prepare(has_origine() ? "select codice, regione, testo, origine from archivi.rao"
                                            : "select codice, regione, testo, null from archivi.rao");
        std::vector<RaoCatalogue> out;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            out.push_back({column_text(s.get(), 0).value_or(""), column_text(s.get(), 1).value_or(""),
                           column_text(s.get(), 2).value_or(""), column_text(s.get(), 3).value_or("")});
        check_done(rc);
        std::sort(out.begin(), out.end());
        return out;
    }

    void put_rao(const RaoCatalogue& c) override
    {
        if (!has_origine()) run("alter table archivi.rao add column origine text");
        run("insert into archivi.rao (codice, regione, testo, origine) values (?1, ?2, ?3, ?4) "
                "on conflict (codice, regione) do update set testo = excluded.testo, origine = excluded.origine",
                c.codice, c.regione, c.testo, c.origine.empty() ? std::nullopt : std::optional<std::string>(c.origine));
    }

    // Whether the table rao has the column origine (archives made before it
    // was kept have not).
    bool has_origine()
    {
        Statement s = prepare("select * from archivi.rao limit 0");
        for (int i = 0; i < sqlite3_column_count(s.get()); ++i)
            if (std::string_view(sqlite3_column_name(s.get(), i)) == "origine") return true;
        return false;
    }

    void clear_rao() override { run("delete from archivi.rao"); }

    std::optional<std::string> priority(std::string_view codice) override
    {
        return single_text("select descrizione from archivi.priorita where codice = ?1", codice);
    }

    std::map<std::string, std::string> priorities() override
    {
        return text_map("select codice, descrizione from archivi.priorita");
    }

    void put_priority(std::string_view codice, std::string_view descrizione) override
    {
        run("insert into archivi.priorita (codice, descrizione) values (?1, ?2) "
            "on conflict (codice) do update set descrizione = excluded.descrizione",
            codice, descrizione);
    }

    void clear_priorities() override { run("delete from archivi.priorita"); }

    std::optional<std::string> setting(std::string_view user, std::string_view key) override
    {
        return single_text("select valore from archivi.impostazioni where utente = ?1 and chiave = ?2", user, key);
    }

    void set_setting(std::string_view user, std::string_view key, std::string_view value) override
    {
        run("insert into archivi.impostazioni (utente, chiave, valore) values (?1, ?2, ?3) "
            "on conflict (utente, chiave) do update set valore = excluded.valore",
            user, key, value);
    }

    std::map<std::string, std::string> settings(std::string_view user) override
    {
        return text_map("select chiave, valore from archivi.impostazioni where utente = ?1", user);
    }

    void clear_settings(std::string_view user) override
    {
        run("delete from archivi.impostazioni where utente = ?1", user);
    }

    std::map<std::string, std::map<std::string, std::string>> all_settings() override
    {
        Statement s = prepare("select utente, chiave, valore from archivi.impostazioni");
        std::map<std::string, std::map<std::string, std::string>> out;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            out[column_text(s.get(), 0).value_or("")][column_text(s.get(), 1).value_or("")] =
                column_text(s.get(), 2).value_or("");
        check_done(rc);
        return out;
    }

private:
    // A file this opening made goes again unless a commit kept it.
    void unmake()
    {
        if (!made_file_) return;
        std::error_code ec;
        std::filesystem::path journal = path_;
        journal += "-journal";
        std::filesystem::remove(journal, ec);
        std::filesystem::remove(path_, ec);
        made_file_ = false;
    }

    // A statement with its parameters ?1, ?2, ... bound to `values` in order.
    template <class... Values>
    Statement prepare(const char* sql, const Values&... values)
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK)
            fail(std::string("archive error: ") + sqlite3_errmsg(db_));
        Statement s(raw);
        int index = 0;
        (bind(raw, ++index, values), ...);
        return s;
    }
    // The text of the only row, if any; a NULL reads as empty text.
    template <class... Values>
    std::optional<std::string> single_text(const char* sql, const Values&... values)
    {
        Statement s = prepare(sql, values...);
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW) return column_text(s.get(), 0).value_or("");
        check_done(rc);
        return std::nullopt;
    }
    // The rows' first column mapped to their second; a NULL reads as empty text.
    template <class... Values>
    std::map<std::string, std::string> text_map(const char* sql, const Values&... values)
    {
        Statement s = prepare(sql, values...);
        std::map<std::string, std::string> out;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            out[column_text(s.get(), 0).value_or("")] = column_text(s.get(), 1).value_or("");
        check_done(rc);
        return out;
    }
    template <class... Values>
    void run(const char* sql, const Values&... values) { step_to_end(prepare(sql, values...).get()); }
    void step_to_end(sqlite3_stmt* s)
    {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {}
        check_done(rc);
    }
    void check_done(int rc)
    {
        if (rc != SQLITE_DONE) fail(std::string("SQL error: ") + sqlite3_errmsg(db_));
    }

    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    std::string file_;
    bool made_file_ = false; // the file did not exist before this opening
    PendingMaking making_;   // the tables made by this opening
};

} // namespace

std::unique_ptr<Archive> open_sqlite_archive(const std::string& file, const ArchiveOpening& how)
{
    return std::make_unique<SqliteArchive>(file, how);
}

} // namespace rgl::host

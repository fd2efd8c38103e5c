#include "host/archive.h"

#include <sqlite3.h>

#include <cctype>

#include "core/failure.h"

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

void bind(sqlite3_stmt* s, int index, const std::optional<std::string>& value)
{
    if (value)
        sqlite3_bind_text(s, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, index);
}

class SqliteArchive : public Archive {
public:
    explicit SqliteArchive(const std::string& file)
    {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            fail("cannot open the archive: " + message);
        }
        try {
            // LIKE as standard SQL has it (case-sensitive), so that the
            // rule's statement selects the same records on every engine.
            run("pragma case_sensitive_like = on");
            // The rule names the visit table by its schema, `archivi`.
            Statement attach = prepare("attach database ?1 as archivi");
            bind(attach.get(), 1, file.empty() ? std::string(":memory:") : file);
            step_to_end(attach.get());
            is_new_ = !has_table("arcvisite");
            run("create table if not exists archivi.arcvisite (monitoraggio text, codiceregioneasl text)");
            run("create table if not exists archivi.impostazioni ("
                "utente text not null, chiave text not null, valore text, primary key (utente, chiave))");
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteArchive() override { sqlite3_close(db_); }
    bool is_new() const override { return is_new_; }
    void clear() override
    {
        run("delete from archivi.arcvisite");
        run("delete from archivi.impostazioni");
        is_new_ = true;
    }
    SqliteArchive(const SqliteArchive&) = delete;
    SqliteArchive& operator=(const SqliteArchive&) = delete;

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

    std::vector<ArcvisiteRow> arcvisite() override
    {
        Statement s = prepare("select monitoraggio, codiceregioneasl from archivi.arcvisite order by rowid");
        std::vector<ArcvisiteRow> rows;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            rows.push_back({column_text(s.get(), 0), column_text(s.get(), 1)});
        check_done(rc);
        return rows;
    }

    void add_arcvisite(const ArcvisiteRow& row) override
    {
        Statement s = prepare("insert into archivi.arcvisite (monitoraggio, codiceregioneasl) values (?1, ?2)");
        bind(s.get(), 1, row.monitoraggio);
        bind(s.get(), 2, row.codiceregioneasl);
        step_to_end(s.get());
    }

    std::optional<std::string> setting(std::string_view user, std::string_view key) override
    {
        Statement s = prepare("select valore from archivi.impostazioni where utente = ?1 and chiave = ?2");
        bind(s.get(), 1, std::string(user));
        bind(s.get(), 2, std::string(key));
        int rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW) return column_text(s.get(), 0).value_or("");
        check_done(rc);
        return std::nullopt;
    }

    void set_setting(std::string_view user, std::string_view key, std::string_view value) override
    {
        Statement s = prepare("insert into archivi.impostazioni (utente, chiave, valore) values (?1, ?2, ?3) "
                              "on conflict (utente, chiave) do update set valore = excluded.valore");
        bind(s.get(), 1, std::string(user));
        bind(s.get(), 2, std::string(key));
        bind(s.get(), 3, std::string(value));
        step_to_end(s.get());
    }

    std::map<std::string, std::string> settings(std::string_view user) override
    {
        Statement s = prepare("select chiave, valore from archivi.impostazioni where utente = ?1");
        bind(s.get(), 1, std::string(user));
        std::map<std::string, std::string> out;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            out[column_text(s.get(), 0).value_or("")] = column_text(s.get(), 1).value_or("");
        check_done(rc);
        return out;
    }

private:
    bool has_table(const char* name)
    {
        Statement s = prepare("select 1 from archivi.sqlite_master where type = 'table' and name = ?1");
        bind(s.get(), 1, std::string(name));
        int rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW) return true;
        check_done(rc);
        return false;
    }
    Statement prepare(const char* sql)
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK)
            fail(std::string("archive error: ") + sqlite3_errmsg(db_));
        return Statement(raw);
    }
    void run(const char* sql) { step_to_end(prepare(sql).get()); }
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
    bool is_new_ = true;
};

} // namespace

std::unique_ptr<Archive> open_sqlite_archive(const std::string& file) { return std::make_unique<SqliteArchive>(file); }

} // namespace rgl::host

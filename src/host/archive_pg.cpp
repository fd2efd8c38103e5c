// The archive on a PostgreSQL server, reached with libpq from a connection
// URI (postgresql://...). The schema `archivi` and the host's tables are
// created when missing; tables that are there already are used as they are.
// Every value travels as a bound parameter; the rule's statement is sent
// through the extended protocol, which takes exactly one statement.
#include "host/archive.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/failure.h"

namespace rgl::host {

namespace {

// Each PGresult is cleared when its Result goes out of scope, including when fail() throws on the
// way out.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The server's notices ("already exists, skipping") are not for the user.
void ignore_notice(void*, const char*) {}

// Server messages end in a newline. Trailing newlines and spaces are cut, so "no such host\n"
// becomes "no such host". A null text gives an empty string.
std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// PQgetisnull tells NULL apart from an empty text, which PQgetvalue alone would not. The length
// comes from PQgetlength.
std::optional<std::string> value(const PGresult* r, int row, int column)
{
    if (PQgetisnull(r, row, column)) return std::nullopt;
    return std::string(PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column)));
}

class PgArchive final : public Archive {
public:
    explicit PgArchive(const std::string& location)
    {
        conn_ = PQconnectdb(location.c_str());
        // When the constructor throws, no destructor runs, so the connection is finished here
        // before failing.
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
            PQfinish(conn_);
            fail("cannot connect to the archive " + archive_name(location) + ": " + why);
        }
        PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
        try {
            // Values are passed as text, so the client encoding must be UTF-8 for them to reach
            // the server unchanged.
            if (PQsetClientEncoding(conn_, "UTF8") != 0) fail("the server cannot talk UTF-8");
            // Created only when missing, so that a user without the right to
            // create can still use a prepared archive.
            if (!single({"select 1 from pg_namespace where nspname = 'archivi'"}))
                run("create schema archivi");
            // Each of the four tables is looked up by to_regclass and created only if absent. A
            // table that exists is used as found, whatever its columns.
            for (const auto& [name, create] : kSchema)
                if (single({"select 1 where to_regclass($1) is not null", {name}}) == std::nullopt) run(create);
        } catch (const Failure& f) {
            // The connection is closed here as well, because no destructor runs for a constructor
            // that throws.
            PQfinish(conn_);
            fail("the archive " + archive_name(location) + ": " + f.what());
        }
    }
    ~PgArchive() override { PQfinish(conn_); }
    PgArchive(const PgArchive&) = delete;
    PgArchive& operator=(const PgArchive&) = delete;

    void begin() override { run("begin"); }
    void commit() override { run("commit"); }
    void rollback() override
    {
        // Rollback runs whenever a transaction is open, including one spoiled by a failed
        // statement, where only rollback is accepted. When idle, it does nothing.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) run("rollback");
    }

    void execute(std::string_view text) override
    {
        // Inside a unit of work a failed statement would spoil the rest of
        // it: a savepoint takes the failure back, as on its own it would be.
        const bool inside = PQtransactionStatus(conn_) == PQTRANS_INTRANS;
        // Outside a transaction, a failed statement undoes itself, so no savepoint is needed.
        if (inside) run("savepoint rgl_execute");
        const std::string statement = no_nul(text);
        // With no parameters, PQexecParams still uses the extended protocol, which refuses a text
        // holding several commands.
        Result r(PQexecParams(conn_, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
        // A null result, for example when memory runs out, is treated as a fatal error.
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (inside) run("release savepoint rgl_execute");
            return;
        }
        std::string why;
        // Blank text, or text holding only comments, comes back as an empty query instead of an
        // error.
        if (status == PGRES_EMPTY_QUERY) {
            why = "SQL error: the text holds no statement";
        } else {
            const std::string message = error_of(r.get());
            // The refusal of several commands is recognised by the text of the server's message.
            why = message.find("cannot insert multiple commands") != std::string::npos
                      ? "refused: the text holds more than one statement"
                      : "SQL error: " + message;
        }
        // Going back to the savepoint leaves the outer transaction usable before the failure is
        // raised.
        if (inside) run("rollback to savepoint rgl_execute");
        fail(why);
    }

    std::vector<ArcvisiteRow> arcvisite() override
    {
        Result r = query({"select monitoraggio, codiceregioneasl from archivi.arcvisite"});
        std::vector<ArcvisiteRow> rows;
        for (int i = 0; i < PQntuples(r.get()); ++i) rows.push_back({value(r.get(), i, 0), value(r.get(), i, 1)});
        // Without an order by clause, the server's row order is not fixed, so rows are sorted for
        // a stable result.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void add_arcvisite(const ArcvisiteRow& row) override
    {
        // A missing value in the row is bound as NULL.
        query({"insert into archivi.arcvisite (monitoraggio, codiceregioneasl) values ($1, $2)",
               {row.monitoraggio, row.codiceregioneasl}});
    }

    void clear_arcvisite() override { run("delete from archivi.arcvisite"); }

    std::optional<std::string> rao(std::string_view codice, std::string_view regione) override
    {
        return single({"select testo from archivi.rao where codice = $1 and regione = $2",
                       {std::string(codice), std::string(regione)}});
    }

    std::vector<RaoCatalogue> rao_catalogues() override
    {
        Result r = query({"select codice, regione, testo from archivi.rao"});
        std::vector<RaoCatalogue> out;
        // Only codice, regione and testo are read. The catalogue's origine is neither stored nor
        // returned by this archive.
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.push_back({value(r.get(), i, 0).value_or(""), value(r.get(), i, 1).value_or(""),
                           value(r.get(), i, 2).value_or("")});
        std::sort(out.begin(), out.end());
        return out;
    }

    void put_rao(const RaoCatalogue& c) override
    {
        // An existing (codice, regione) has its testo replaced. c.origine is not written.
        query({"insert into archivi.rao (codice, regione, testo) values ($1, $2, $3) "
               "on conflict (codice, regione) do update set testo = excluded.testo",
               {c.codice, c.regione, c.testo}});
    }

    void clear_rao() override { run("delete from archivi.rao"); }

    std::optional<std::string> priority(std::string_view codice) override
    {
        return single({"select descrizione from archivi.priorita where codice = $1", {std::string(codice)}});
    }

    std::map<std::string, std::string> priorities() override
    {
        Result r = query({"select codice, descrizione from archivi.priorita"});
        std::map<std::string, std::string> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out[value(r.get(), i, 0).value_or("")] = value(r.get(), i, 1).value_or("");
        return out;
    }

    void put_priority(std::string_view codice, std::string_view descrizione) override
    {
        query({"insert into archivi.priorita (codice, descrizione) values ($1, $2) "
               "on conflict (codice) do update set descrizione = excluded.descrizione",
               {std::string(codice), std::string(descrizione)}});
    }

    void clear_priorities() override { run("delete from archivi.priorita"); }

    std::optional<std::string> setting(std::string_view user, std::string_view key) override
    {
        return single({"select valore from archivi.impostazioni where utente = $1 and chiave = $2",
                       {std::string(user), std::string(key)}});
    }

    void set_setting(std::string_view user, std::string_view key, std::string_view v) override
    {
        // Setting a key a second time overwrites its value.
        query({"insert into archivi.impostazioni (utente, chiave, valore) values ($1, $2, $3) "
               "on conflict (utente, chiave) do update set valore = excluded.valore",
               {std::string(user), std::string(key), std::string(v)}});
    }

    std::map<std::string, std::string> settings(std::string_view user) override
    {
        Result r = query({"select chiave, valore from archivi.impostazioni where utente = $1", {std::string(user)}});
        std::map<std::string, std::string> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out[value(r.get(), i, 0).value_or("")] = value(r.get(), i, 1).value_or("");
        return out;
    }

    void clear_settings(std::string_view user) override
    {
        query({"delete from archivi.impostazioni where utente = $1", {std::string(user)}});
    }

private:
    // The host's own tables, by name, with the statement that makes each.
    static constexpr std::array<std::pair<const char*, const char*>, 4> kSchema = {{
        {"archivi.arcvisite", "create table archivi.arcvisite (monitoraggio text, codiceregioneasl text)"},
        {"archivi.rao", "create table archivi.rao (codice text not null, regione text not null, "
                        "testo text not null, primary key (codice, regione))"},
        {"archivi.priorita",
         "create table archivi.priorita (codice text not null primary key, descrizione text not null)"},
        {"archivi.impostazioni", "create table archivi.impostazioni (utente text not null, chiave text not null, "
                                 "valore text, primary key (utente, chiave))"},
    }};

    // One of the host's statements with its values; NULL where a value is
    // missing.
    struct Query {
        const char* sql;
        // The default empty list lets {sql} stand for a statement with no parameters.
        std::vector<std::optional<std::string>> values = {};
    };

    // The server's texts end at a NUL character, which no text column holds.
    static std::string no_nul(std::string_view text)
    {
        // Text is refused outright, not cut short at the NUL.
        if (text.find('\0') != std::string_view::npos) fail("a text with a NUL character cannot be stored");
        return std::string(text);
    }

    static std::string error_of(const PGresult* r)
    {
        // Only the primary message is kept. A null result reads as "the server did not answer".
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        return primary ? trimmed(primary) : "the server did not answer";
    }

    Result query(const Query& q)
    {
        std::vector<std::string> texts;
        // Reserving first means push_back never reallocates, so the c_str() pointers kept in
        // values stay valid until the call.
        texts.reserve(q.values.size());
        std::vector<const char*> values;
        for (const auto& v : q.values) {
            if (v) texts.push_back(no_nul(*v));
            // A missing value is passed as a null pointer, which the server takes as NULL.
            values.push_back(v ? texts.back().c_str() : nullptr);
        }
        // Null types let the server infer each parameter's type. Null formats and the final 0 send
        // and receive everything as text.
        Result r(PQexecParams(conn_, q.sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0));
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        // Any status other than success fails, and the result is cleared as r unwinds.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail("SQL error: " + error_of(r.get()));
        return r;
    }

    // The text of the first column of the only row, if any; NULL reads as
    // empty text.
    std::optional<std::string> single(const Query& q)
    {
        Result r = query(q);
        if (PQntuples(r.get()) == 0) return std::nullopt;
        // Only the first row's first column is read; any further rows are ignored.
        return value(r.get(), 0, 0).value_or("");
    }

    void run(const char* sql) { query({sql}); }

    PGconn* conn_ = nullptr;
};

} // namespace

std::unique_ptr<Archive> open_postgresql_archive(const std::string& location)
{
    // A failure to connect or to prepare the schema surfaces here, as the failure thrown by the
    // constructor.
    return std::make_unique<PgArchive>(location);
}

} // namespace rgl::host

// The archive on a PostgreSQL server, reached with libpq from a connection
// URI (postgresql://...). The schema `archivi` and the host's tables are
// made only when the opening asks for it; tables that are there already
// are used as they are. No wait for the server lasts longer than the time
// limit: a server that accepts and never answers gives a clear failure.
// Every value travels as a bound parameter; the rule's statement is sent
// through the extended protocol, which takes exactly one statement.
#include "host/archive/archive.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstring>
#include <map>

#include "core/failure.h"

namespace rgl::host {

namespace {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The server's notices ("already exists, skipping") are not for the user.
void ignore_notice(void*, const char*) {}

std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::optional<std::string> value(const PGresult* r, int row, int column)
{
    if (PQgetisnull(r, row, column)) return std::nullopt;
    return std::string(PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column)));
}

class PgArchive final : public Archive {
public:
    PgArchive(const std::string& location, const ArchiveOpening& how) : timeout_(std::max(how.timeout, 0))
    {
        const std::string name = "the archive " + archive_name(location);
        // The URI first, then what the host needs whatever the URI says: the
        // time limit of the connection, and UTF-8.
        const std::string seconds = std::to_string(timeout_);
        const char* const keys[] = {"dbname", "connect_timeout", "client_encoding", nullptr};
        const std::string conninfo = postgresql_conninfo(location);
        check_secrets(location, conninfo, name);
        const char* const values[] = {conninfo.c_str(), seconds.c_str(), "UTF8", nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // libpq's text may quote the URI, or a piece of it; every secret
            // it reads is one of the location's (check_secrets), masked here.
            std::string why = conn_ ? mask_secrets(trimmed(PQerrorMessage(conn_)), location) : "out of memory";
            if (why.find("timeout expired") != std::string::npos) why = no_answer();
            PQfinish(conn_);
            conn_ = nullptr;
            fail("cannot connect to " + name + ": " + why);
        }
        PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
        try {
            // Without blocking, so that no statement waits for the server
            // longer than the time limit.
            if (PQsetnonblocking(conn_, 1) != 0) fail("cannot talk to the server: " + trimmed(PQerrorMessage(conn_)));
            const bool schema = single({"select 1 from pg_namespace where nspname = 'archivi'"}).has_value();
            if (!schema && !how.create)
                fail("the server holds no archive (no schema archivi): `import` makes one, or give --create");
            std::vector<std::string> present;
            Result r = query({"select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                              "where n.nspname = 'archivi' and c.relkind in ('r', 'p', 'v', 'm', 'f')"});
            for (int i = 0; i < PQntuples(r.get()); ++i) present.push_back(value(r.get(), i, 0).value_or(""));
            const auto missing = tables_to_make(present, "the schema archivi", how.create);
            if (!schema || !missing.empty()) {
                // Made inside a unit of work, which the first begin() goes
                // on with: nothing is kept unless the command commits. Made
                // only when missing, so that a user without the right to
                // create can still use a prepared archive.
                run("begin");
                making_.begun();
                if (!schema) run("create schema archivi");
                for (const auto& table : missing) run(archive_table_statement(table));
            }
        } catch (const Failure& f) {
            PQfinish(conn_);
            conn_ = nullptr;
            fail(name + ": " + f.what());
        }
    }
    ~PgArchive() override { PQfinish(conn_); }
    PgArchive(const PgArchive&) = delete;
    PgArchive& operator=(const PgArchive&) = delete;

    void begin() override
    {
        if (!making_.take_over()) run("begin");
    }
    void commit() override
    {
        if (PQtransactionStatus(connection()) != PQTRANS_IDLE) run("commit");
        making_.committed();
    }
    void rollback() override
    {
        if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) run("rollback");
        making_.rolled_back();
    }
    bool made() const override { return making_.made(); }

    void execute(std::string_view text) override
    {
        // Inside a unit of work a failed statement would spoil the rest of
        // it: a savepoint takes the failure back, as on its own it would be.
        const bool inside = PQtransactionStatus(connection()) == PQTRANS_INTRANS;
        if (inside) run("savepoint rgl_execute");
        const std::string statement = no_nul(text);
        Result r = exec(statement.c_str(), {});
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (inside) run("release savepoint rgl_execute");
            return;
        }
        std::string why;
        if (status == PGRES_EMPTY_QUERY) {
            why = "SQL error: the text holds no statement";
        } else {
            const std::string message = error_of(r.get());
            why = message.find("cannot insert multiple commands") != std::string::npos
                      ? "refused: the text holds more than one statement"
                      : "SQL error: " + message;
        }
        if (inside) run("rollback to savepoint rgl_execute");
        fail(why);
    }

    std::size_t arcvisite_count() override
    {
        return std::stoull(single({"select count(*) from archivi.arcvisite"}).value_or("0"));
    }

    std::vector<ArcvisiteRow> arcvisite() override
    {
        Result r = query({"select monitoraggio, codiceregioneasl from archivi.arcvisite"});
        std::vector<ArcvisiteRow> rows;
        for (int i = 0; i < PQntuples(r.get()); ++i) rows.push_back({value(r.get(), i, 0), value(r.get(), i, 1)});
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void add_arcvisite(const ArcvisiteRow& row) override
    {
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
        Result r = query({has_origine() ? "select codice, regione, testo, origine from archivi.rao"
                                        : "select codice, regione, testo, null from archivi.rao"});
        std::vector<RaoCatalogue> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.push_back({value(r.get(), i, 0).value_or(""), value(r.get(), i, 1).value_or(""),
                           value(r.get(), i, 2).value_or(""), value(r.get(), i, 3).value_or("")});
        std::sort(out.begin(), out.end());
        return out;
    }

    void put_rao(const RaoCatalogue& c) override
    {
        if (!has_origine()) run("alter table archivi.rao add column origine text");
        query({"insert into archivi.rao (codice, regione, testo, origine) values ($1, $2, $3, $4) "
               "on conflict (codice, regione) do update set testo = excluded.testo, origine = excluded.origine",
               {c.codice, c.regione, c.testo,
                c.origine.empty() ? std::nullopt : std::optional<std::string>(c.origine)}});
    }

    // Whether the table rao has the column origine (archives made before it
    // was kept have not).
    bool has_origine()
    {
        Result r = query({"select * from archivi.rao limit 0"});
        for (int i = 0; i < PQnfields(r.get()); ++i)
            if (std::string_view(PQfname(r.get(), i)) == "origine") return true;
        return false;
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

    std::map<std::string, std::map<std::string, std::string>> all_settings() override
    {
        Result r = query({"select utente, chiave, valore from archivi.impostazioni"});
        std::map<std::string, std::map<std::string, std::string>> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out[value(r.get(), i, 0).value_or("")][value(r.get(), i, 1).value_or("")] =
                value(r.get(), i, 2).value_or("");
        return out;
    }

private:
    // Every secret libpq reads from the location (the value of each option
    // it keeps secret: password, sslpassword...) must be one the messages
    // mask, and every secret the location holds must be one libpq reads. A
    // '/', '?' or '@' typed into a URI's password makes libpq read a piece
    // of it as the host, the port or the database, which its messages would
    // then show: such a location is refused before any connection, and so
    // is one that libpq cannot read, without quoting it.
    static void check_secrets(const std::string& location, const std::string& conninfo, const std::string& name)
    {
        const auto secrets = location_secrets(location);
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
        if (!options) {
            std::string why = error ? trimmed(error) : "out of memory";
            PQfreemem(error);
            why = mask_secrets(why, location);
            // libpq quotes the piece it could not read: with a secret in the
            // location, that piece may hold part of it.
            bool named = location.find('@') != std::string::npos;
            for (const auto& option : secret_options()) named = named || lowered_contains(location, option);
            if (!secrets.empty() || named) why = without_quoted(why);
            fail("cannot connect to " + name + ": not a valid connection URI or keyword/value string: " + why);
        }
        // The values libpq reads, by secret option.
        std::map<std::string, std::string> read;
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (o->val && is_secret_option(o->keyword)) read[o->keyword] = o->val;
        PQconninfoFree(options);
        std::string misplaced;
        for (const auto& entry : read) {
            const std::string& value = entry.second;  // a name of its own: clang 14's lambdas take no bindings
            const bool masked = value.empty() || std::any_of(secrets.begin(), secrets.end(), [&](const auto& s) {
                                    return s.written == value || s.value == value;
                                });
            if (!masked) misplaced = entry.first;
        }
        for (const auto& s : secrets)
            if ((!s.written.empty() || !s.value.empty()) && read[s.option].empty()) misplaced = s.option;
        if (!misplaced.empty())
            fail("cannot connect to " + name + ": the " + misplaced +
                 " is not where libpq reads it: percent-encode any '/', '?', '@', ':', '#', '&' or '%' "
                 "in it (%2F, %3F, %40, %3A, %23, %26, %25)");
    }

    static bool lowered_contains(std::string text, std::string_view what)
    {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text.find(what) != std::string::npos;
    }

    // A message with what it quotes in double quotes replaced by "***".
    static std::string without_quoted(const std::string& text)
    {
        std::string out;
        bool inside = false;
        for (char c : text) {
            if (c == '"') {
                out += inside ? "***\"" : "\"";
                inside = !inside;
            } else if (!inside) {
                out += c;
            }
        }
        if (inside) out += "***";
        return out;
    }

    std::string no_answer() const
    {
        return "the server did not answer within " + std::to_string(timeout_) + " seconds (--timeout)";
    }

    // The connection, unless it was given up.
    PGconn* connection() const
    {
        if (!conn_) fail("the connection to the archive was given up: the server did not answer in time");
        return conn_;
    }

    // Waits until the server's socket is ready, or gives the connection up
    // when the time limit has passed.
    void wait_socket(bool writing, std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            int ms = -1;
            if (timeout_ > 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            pollfd p{PQsocket(conn_), static_cast<short>(writing ? POLLIN | POLLOUT : POLLIN), 0};
            const int n = ::poll(&p, 1, ms);
            if (n > 0) return;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(std::string("lost the server: ") + std::strerror(errno));
            // Nothing came in time: the connection cannot be trusted any
            // more (an answer may still arrive), so it is closed.
            PQfinish(conn_);
            conn_ = nullptr;
            fail(no_answer());
        }
    }

    // Sends one statement with its values and waits, within the time limit,
    // for its result: the first that failed, else the last.
    Result exec(const char* sql, const std::vector<const char*>& values)
    {
        PGconn* c = connection();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
        if (!PQsendQueryParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
            fail("SQL error: " + trimmed(PQerrorMessage(c)));
        for (int f; (f = PQflush(c)) != 0;) {
            if (f < 0) fail("SQL error: " + trimmed(PQerrorMessage(c)));
            wait_socket(true, deadline);
            if (!PQconsumeInput(conn_)) fail("SQL error: " + trimmed(PQerrorMessage(conn_)));
        }
        Result result;
        for (;;) {
            while (PQisBusy(conn_)) {
                wait_socket(false, deadline);
                if (!PQconsumeInput(conn_)) fail("SQL error: " + trimmed(PQerrorMessage(conn_)));
            }
            Result r(PQgetResult(conn_));
            if (!r) break;
            const ExecStatusType status = PQresultStatus(r.get());
            const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
            const bool kept_failed = result && PQresultStatus(result.get()) != PGRES_COMMAND_OK &&
                                     PQresultStatus(result.get()) != PGRES_TUPLES_OK;
            if (!kept_failed || failed) result = std::move(r);
        }
        return result;
    }

    // One of the host's statements with its values; NULL where a value is
    // missing.
    struct Query {
        const char* sql;
        std::vector<std::optional<std::string>> values = {};
    };

    // The server's texts end at a NUL character, which no text column holds.
    static std::string no_nul(std::string_view text)
    {
        if (text.find('\0') != std::string_view::npos) fail("a text with a NUL character cannot be stored");
        return std::string(text);
    }

    static std::string error_of(const PGresult* r)
    {
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        return primary ? trimmed(primary) : "the server did not answer";
    }

    Result query(const Query& q)
    {
        std::vector<std::string> texts;
        texts.reserve(q.values.size());
        std::vector<const char*> values;
        for (const auto& v : q.values) {
            if (v) texts.push_back(no_nul(*v));
            values.push_back(v ? texts.back().c_str() : nullptr);
        }
        Result r = exec(q.sql, values);
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail("SQL error: " + error_of(r.get()));
        return r;
    }

    // The text of the first column of the only row, if any; NULL reads as
    // empty text.
    std::optional<std::string> single(const Query& q)
    {
        Result r = query(q);
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return value(r.get(), 0, 0).value_or("");
    }

    void run(const char* sql) { query({sql}); }

    PGconn* conn_ = nullptr;
    int timeout_;
    PendingMaking making_; // the schema or tables made by this opening
};

} // namespace

const std::vector<std::string>& secret_options()
{
    // libpq's own table of connection options, each with its display
    // character: "*" for a value never to be shown.
    static const std::vector<std::string> options = [] {
        std::vector<std::string> out{"password"};
        PQconninfoOption* all = PQconndefaults();
        for (const PQconninfoOption* o = all; o && o->keyword; ++o)
            if (o->dispchar && std::strcmp(o->dispchar, "*") == 0 && std::strcmp(o->keyword, "password") != 0)
                out.emplace_back(o->keyword);
        PQconninfoFree(all);
        return out;
    }();
    return options;
}

std::unique_ptr<Archive> open_postgresql_archive(const std::string& location, const ArchiveOpening& how)
{
    return std::make_unique<PgArchive>(location, how);
}

} // namespace rgl::host

/*
 * Keeps a whole archive in process memory behind the Archive interface, with every table held in
 * one State value. A unit of work is a full copy of that value: begin() takes it, commit() drops
 * it and rollback() puts it back. Reads hand back copies, with the visit rows sorted, so callers
 * never hold references into State. execute() runs nothing: it only counts the statements in the
 * text and refuses none or more than one. open_memory_archive hands out a fresh, empty instance.
 */
#include "host/archive/archive_memory.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/failure.h"

namespace rgl::host {

namespace {

// How many statements a text holds, as an SQL engine splits it: a
// semicolon outside quotes and comments ends one; blanks and comments alone
// are none.
std::size_t statements_in(std::string_view text)
{
    std::size_t count = 0;
    bool pending = false; // something since the last semicolon
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        const char next = i + 1 < n ? text[i + 1] : '\0';
        // A quoted run is skipped up to its matching quote, so a semicolon inside it ends nothing.
        // A doubled quote, as in 'it''s', stays inside the run. An unclosed quote runs to the end
        // of the text.
        if (c == '\'' || c == '"') {
            pending = true;
            for (++i; i < n; ++i) {
                if (text[i] != c) continue;
                if (i + 1 < n && text[i + 1] == c)
                    ++i; // a doubled quote stays inside
                else
                    break;
            }
        } else if (c == '-' && next == '-') {
            while (i < n && text[i] != '\n') ++i;
        } else if (c == '/' && next == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 1;
        } else if (c == ';') {
            if (pending) ++count;
            pending = false;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            pending = true;
        }
    }
    // Trailing text without a semicolon is one more statement. For example, "select 1; select 2"
    // gives 1 + 1 = 2, "select 1;" gives 1, and "-- note" gives 0.
    return count + (pending ? 1 : 0);
}

class MemoryArchive final : public Archive {
public:
    // A second begin() without commit or rollback replaces the earlier snapshot.
    void begin() override { saved_ = state_; }
    void commit() override { saved_.reset(); }
    void rollback() override
    {
        // A rollback with no begin() before it leaves the state untouched.
        if (saved_) state_ = std::move(*saved_);
        saved_.reset();
    }

    // Checked as an engine would refuse it, then left alone: there is no
    // engine to run it on. The host has recorded it.
    void execute(std::string_view statement) override
    {
        const std::size_t n = statements_in(statement);
        if (n == 0) fail("SQL error: the text holds no statement");
        if (n > 1) fail("refused: the text holds more than one statement");
    }

    std::vector<ArcvisiteRow> arcvisite() override
    {
        // Rows are stored in insertion order, so the sort runs on a copy and the stored order is
        // left as it is.
        std::vector<ArcvisiteRow> rows = state_.arcvisite;
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::size_t arcvisite_count() override { return state_.arcvisite.size(); }
    void add_arcvisite(const ArcvisiteRow& row) override { state_.arcvisite.push_back(row); }
    void clear_arcvisite() override { state_.arcvisite.clear(); }

    std::optional<std::string> rao(std::string_view codice, std::string_view regione) override
    {
        const auto it = state_.rao.find({std::string(codice), std::string(regione)});
        if (it == state_.rao.end()) return std::nullopt;
        return it->second.testo;
    }
    std::vector<RaoCatalogue> rao_catalogues() override
    {
        std::vector<RaoCatalogue> out;
        // The map is ordered by (codice, regione), so catalogues come out in that key order.
        for (const auto& [key, catalogue] : state_.rao) out.push_back(catalogue);
        return out;
    }
    // A catalogue with an existing (codice, regione) replaces the stored one whole.
    void put_rao(const RaoCatalogue& c) override { state_.rao[{c.codice, c.regione}] = c; }
    void clear_rao() override { state_.rao.clear(); }

    std::optional<std::string> priority(std::string_view codice) override
    {
        const auto it = state_.priorities.find(std::string(codice));
        if (it == state_.priorities.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::string> priorities() override { return state_.priorities; }
    void put_priority(std::string_view codice, std::string_view descrizione) override
    {
        state_.priorities[std::string(codice)] = std::string(descrizione);
    }
    void clear_priorities() override { state_.priorities.clear(); }

    std::optional<std::string> setting(std::string_view user, std::string_view key) override
    {
        // A missing user and a missing key both give nullopt.
        const auto u = state_.settings.find(std::string(user));
        if (u == state_.settings.end()) return std::nullopt;
        const auto k = u->second.find(std::string(key));
        if (k == u->second.end()) return std::nullopt;
        return k->second;
    }
    void set_setting(std::string_view user, std::string_view key, std::string_view value) override
    {
        // operator[] creates the user's map the first time one of their keys is set.
        state_.settings[std::string(user)][std::string(key)] = std::string(value);
    }
    std::map<std::string, std::string> settings(std::string_view user) override
    {
        const auto u = state_.settings.find(std::string(user));
        return u == state_.settings.end() ? std::map<std::string, std::string>() : u->second;
    }
    // All of the user's keys go at once; an unknown user is a no-op.
    void clear_settings(std::string_view user) override { state_.settings.erase(std::string(user)); }
    std::map<std::string, std::map<std::string, std::string>> all_settings() override { return state_.settings; }

private:
    struct State {
        std::vector<ArcvisiteRow> arcvisite;
        std::map<std::pair<std::string, std::string>, RaoCatalogue> rao; // by (code, region)
        std::map<std::string, std::string> priorities;
        std::map<std::string, std::map<std::string, std::string>> settings; // user -> key -> value
    };
    State state_;
    std::optional<State> saved_; // as it was at begin()
};

} // namespace

std::unique_ptr<Archive> open_memory_archive() { return std::make_unique<MemoryArchive>(); }

} // namespace rgl::host

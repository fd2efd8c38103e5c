// The host's archive: the visit table `archivi.arcvisite` on which the
// rule's statements run, and the per-user settings store behind
// Utente.Items. Kept behind one interface so that the embedded database can
// be swapped for another engine without touching the host objects.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rgl::host {

// One record of archivi.arcvisite; a column may be NULL.
struct ArcvisiteRow {
    std::optional<std::string> monitoraggio;
    std::optional<std::string> codiceregioneasl;

    auto operator<=>(const ArcvisiteRow&) const = default;
};

class Archive {
public:
    virtual ~Archive() = default;

    // True when the archive was made empty for this run (always, in memory);
    // only then does a scenario seed it.
    virtual bool is_new() const = 0;
    // Empties the archive, which is then new.
    virtual void clear() = 0;

    // Runs one statement as the host's database connection would, texts in
    // UTF-8. A text holding more than one statement, or an SQL error, is a
    // Failure.
    virtual void execute(std::string_view statement) = 0;

    virtual std::vector<ArcvisiteRow> arcvisite() = 0;
    virtual void add_arcvisite(const ArcvisiteRow& row) = 0;

    // The settings store of one user, keyed by the user's fiscal code.
    virtual std::optional<std::string> setting(std::string_view user, std::string_view key) = 0;
    virtual void set_setting(std::string_view user, std::string_view key, std::string_view value) = 0;
    virtual std::map<std::string, std::string> settings(std::string_view user) = 0;
};

// An SQLite archive: in memory when `file` is empty, otherwise in that file,
// which is created with its tables on first use.
std::unique_ptr<Archive> open_sqlite_archive(const std::string& file = {});

} // namespace rgl::host

/*
 * Implements the show and reset commands on a named archive. Both open it through named_archive,
 * which reports a missing name or a failed open on err and returns null, so the command exits 2.
 * show lists the catalogues, judging each with indications, then the priority descriptions, each
 * user's settings and the arcvisite row count. reset counts the holdings with Holdings first, asks
 * or refuses unless yes is given, then clears the RAO catalogues, priorities, each user's settings
 * and arcvisite inside one begin/commit, and reports the counts taken before clearing.
 */
#include "host/commands/archive_commands.h"

#include <istream>
#include <ostream>

#include "host/archive/archive.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/values.h"
#include "rao/catalogo_rao.h"

namespace rgl::host {

namespace {

// The indications the RAO list would offer: every diagnosi of the text;
// and when the list cannot be filled, that the doctor never sees them.
std::string indications(XmlReaderFactory& xml, const std::string& text)
{
    // A fresh reader per catalogue, so nothing loaded for one catalogue carries over to the next.
    auto reader = xml.create();
    const Text testo = from_utf8(text);
    // An unreadable catalogue gets only this note, with no count of its diagnosi elements.
    if (!reader->load(testo)) return "not well-formed XML (lint-rao tells more)";
    // Counts every diagnosi element in the text, whatever visite it sits in.
    std::string said = count(reader->elements(u"diagnosi").size(), "indication", "indications");
    // The catalogue is read again from the same text; when the list cannot be filled, the warning
    // follows the count.
    if (!ListaCompilabile(LeggiCatalogoRAO(xml, testo)))
        said += ", which the doctor never sees: a visita, priorita or diagnosi is missing, and the list shows none "
                "(lint-rao tells more)";
    return said;
}

// Returns null both when no archive is named and when opening it throws; either way the message is
// already on err.
std::unique_ptr<Archive> named_archive(const char* command, const RunOptions& options, std::ostream& err)
{
    if (options.archive.empty()) {
        err << command << ": name the archive: --archive FILE or --archive postgresql://...\n";
        return nullptr;
    }
    try {
        // The opening options are passed as they are, so whether a missing archive is made depends
        // on them.
        return open_archive(options.archive, options.opening);
    } catch (const std::exception& ex) {
        err << "--archive: " << ex.what() << "\n";
        return nullptr;
    }
}

// A snapshot of the counts; reset takes it before clearing so its final message can say what was
// removed.
struct Holdings {
    std::size_t rao = 0, priorities = 0, settings = 0, users = 0, arcvisite = 0;

    explicit Holdings(Archive& a)
        : rao(a.rao_catalogues().size()), priorities(a.priorities().size()), arcvisite(a.arcvisite_count())
    {
        for (const auto& [user, keys] : a.all_settings()) {
            ++users;
            settings += keys.size();
        }
    }
    // users is left out: an archive whose only users have no keys counts as empty.
    bool empty() const { return rao + priorities + settings + arcvisite == 0; }
    std::string words() const
    {
        // The " of N users" part appears only when at least one user has settings.
        return count(rao, "RAO catalogue", "RAO catalogues") + ", " +
               count(priorities, "priority description", "priority descriptions") + ", " +
               count(settings, "setting", "settings") + (users ? " of " + count(users, "user", "users") : "") + ", " +
               count(arcvisite, "arcvisite row", "arcvisite rows");
    }
};

} // namespace

int command_show(const RunOptions& options, XmlReaderFactory& xml, std::ostream& out, std::ostream& err)
{
    auto archive = named_archive("show", options, err);
    if (!archive) return 2;
    try {
        if (archive->made()) {
            archive->begin(); // --create: the archive asked for is kept, empty
            archive->commit();
        }
        out << "Archive " << archive_name(options.archive) << "\n";
        const auto catalogues = archive->rao_catalogues();
        out << "RAO catalogues: " << catalogues.size() << "\n";
        for (const auto& c : catalogues)
            out << "  " << rao_name(c.codice, c.regione) << ": " << c.testo.size() << " bytes, "
                << indications(xml, c.testo) << "\n";
        const auto priorities = archive->priorities();
        out << "Priority descriptions: " << priorities.size() << "\n";
        for (const auto& [letter, description] : priorities) out << "  " << quote(letter) << ": " << quote(description) << "\n";
        const auto settings = archive->all_settings();
        out << "Users' settings: " << count(settings.size(), "user", "users") << "\n";
        for (const auto& [user, keys] : settings) {
            out << "  user " << quote(user) << ":";
            for (const auto& [key, value] : keys) out << " " << quote(key) << " = " << quote(value) << ";";
            out << "\n";
        }
        out << "Visit table (arcvisite): " << count(archive->arcvisite_count(), "row", "rows") << "\n";
    } catch (const std::exception& ex) {
        err << "show: " << archive_name(options.archive) << ": " << ex.what() << "\n";
        return 2;
    }
    return 0;
}

int command_reset(const RunOptions& options, bool yes, bool ask, std::istream& in, std::ostream& out,
                  std::ostream& err)
{
    auto archive = named_archive("reset", options, err);
    if (!archive) return 2;
    const std::string name = archive_name(options.archive);
    try {
        // Reading the counts can throw too; that lands in the catch below with exit 1.
        const Holdings held(*archive);
        if (held.empty()) {
            out << "The archive " << name << " is empty already.\n";
            return 0;
        }
        // yes skips the question; ask false means there is no terminal to ask on.
        if (!yes) {
            if (!ask) {
                err << "reset: this empties the archive " << name << " (" << held.words()
                    << "); there is no terminal to confirm on: give --yes\n";
                return 2;
            }
            out << "Empty the archive " << name << "? It holds " << held.words() << ".\nType yes to empty it: "
                << std::flush;
            std::string answer;
            // At end of input the answer stays empty and counts as a refusal.
            std::getline(in, answer);
            // Only exactly "yes" or "y" confirm: no trimming, and case counts.
            if (answer != "yes" && answer != "y") {
                out << "Nothing was changed.\n";
                return 1;
            }
        }
        // Every clear sits between one begin and one commit, so a throw before commit never
        // reaches the commit.
        archive->begin();
        archive->clear_rao();
        archive->clear_priorities();
        // Settings are cleared user by user, from the list of users the archive gives now.
        for (const auto& [user, keys] : archive->all_settings()) archive->clear_settings(user);
        archive->clear_arcvisite();
        archive->commit();
        // held still holds the counts from before the clear.
        out << "The archive " << name << " is empty: " << held.words() << " removed.\n";
    } catch (const std::exception& ex) {
        err << "reset: " << name << ": " << ex.what() << ", nothing was changed\n";
        return 1;
    }
    return 0;
}

} // namespace rgl::host

// The rule's opt-in trace: the line an event leaves, the registry values
// that switch it on, and its bounds (file and folder limits, a folder that
// cannot be written, a full disk, a locked file), each of which ends the
// trace for the process and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host_object.h"
#include "fake_host.h"
#include "win/convert.h"
#include "win/trace.h"
#include "rgl_version_text.h"

namespace rgl::test {
namespace {

namespace fs = std::filesystem;
using win::EventTrace;
using win::TraceSettings;

struct TraceFolder {
    TraceFolder()
    {
        // The folder is named after the running test, so no two tests share one; removing it first
        // clears anything left by an earlier run.
        path = fs::temp_directory_path() /
               ("rgl_trace_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(path);
        fs::create_directories(path);
        // Clears EventTrace's process-wide state before the test and again in the destructor, so a
        // stopped trace left by one test does not stop the next.
        EventTrace::reset_for_tests();
    }
    ~TraceFolder()
    {
        std::error_code ec;
        // Uses the error_code overload so the destructor never throws, for example when a file in
        // the folder is still open.
        fs::remove_all(path, ec);
        EventTrace::reset_for_tests();
    }
    // The defaults are 1 << 20 = 1048576 bytes per file and 4 << 20 = 4194304 bytes for the
    // folder; tests pass smaller limits to reach the bounds with a few short lines.
    TraceSettings settings(std::uint64_t file_limit = 1 << 20, std::uint64_t folder_limit = 4 << 20) const
    {
        TraceSettings s;
        s.folder = path.wstring();
        s.file_limit = file_limit;
        s.folder_limit = folder_limit;
        return s;
    }
    std::vector<fs::path> files() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path());
        return out;
    }
    // Joins the lines of every file in directory-iteration order; binary mode keeps the bytes as
    // written, so the UTF-8 check below sees exactly what is on disk.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const fs::path& f : files()) {
            std::ifstream in(f, std::ios::binary);
            for (std::string line; std::getline(in, line);) out.push_back(line);
        }
        return out;
    }
    fs::path path;
};

// Has the shape of TraceSettings::write and fails every write with ERROR_DISK_FULL, so the trace
// takes the same path as a real full disk.
bool disk_full(HANDLE, std::string_view)
{
    SetLastError(ERROR_DISK_FULL);
    return false;
}

// Three host objects: regole's Utente property returns utente, and riga carries one property of
// each kind the trace must print.
struct World {
    World()
    {
        utente->prop(L"CodiceAttivita", vStr(L"F"));
        // A long message, cut in the trace: never in the middle of a character.
        utente->failing(L"Guasto", L"Archivio non disponibile: x" + std::wstring(400, L'\u00e0'));
        riga->prop(L"Tipo", vI4(2)).prop(L"Peso", vR8(3.0)).prop(L"Nota", vStr(L"a\"b\\c\r\n\x01")).prop(L"Priorita", vStr(L""));
        regole->prop(L"Utente", vDisp(utente.get()));
    }
    // Turns a host object into a Variant through the same from_variant conversion that values from
    // the host go through.
    Variant object(FakeObject* o) const
    {
        UniqueVariant v = vDisp(o);
        return win::from_variant(*v);
    }
    ComPtr<FakeObject> regole = FakeObject::make("clsRegole");
    ComPtr<FakeObject> utente = FakeObject::make("Utente");
    ComPtr<FakeObject> riga = FakeObject::make("riga");
};

// One event's line: its host calls with values, under the names the
// replacement host gives the objects, its dialogs, Param before and after.
TEST(Trace, OneEventLeavesOneLineWithItsCallsAndDialogs)
{
    TraceFolder f;
    World w;
    const Variant regole = w.object(w.regole.get()), riga = w.object(w.riga.get());
    // Param is [riga, false]; element 1 becomes true before finish, so param and param_after must
    // each be taken at their own moment.
    Variant param = Variant(Array::vector({riga, Variant(false)}));
    {
        // While this trace is open, current() points at it and the free get and put calls below
        // are recorded into it.
        auto trace = EventTrace::start(f.settings(), u"prescrizione.beforeadd", 1, regole, param);
        ASSERT_TRUE(trace);
        EXPECT_EQ(EventTrace::current(), trace.get());
        get(riga, u"Tipo");
        get(riga, u"Peso");
        get(riga, u"Nota");
        put(riga, u"Priorita", Variant(Text(u"B")));
        get(get(regole, u"Utente"), u"CodiceAttivita");
        // Guasto exists but fails, while Assente does not exist, so the line must tell "failed"
        // from "missing".
        EXPECT_THROW(get(get(regole, u"Utente"), u"Guasto"), Failure);
        EXPECT_THROW(get(riga, u"Assente"), Failure);
        // Style 64 and title are printed as given, and the answer IDOK is printed as "ok".
        trace->message_box(u"Testo", 64, u"DIV Oravav", IDOK);
        trace->form_shown("frmQuesiti");
        // The free function records the click against the form the current trace has open, landing
        // in that form's actions.
        win::trace_form_action(FormAction::click("Command1(0)"));
        trace->form_closed();
        param.to_array().items[1] = Variant(true);
        trace->finish(param, "returned");
        // After finish the trace is no longer current.
        EXPECT_EQ(EventTrace::current(), nullptr);
    }
    const std::vector<std::string> lines = f.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // Pieces are matched in order with gaps allowed, so the time value, the error messages and the
    // second Utente get fall between them; "at":9 is the count of calls made before each dialog
    // (nine gets and puts above).
    const std::vector<std::string> pieces = {
        R"J({"schema":1,"rule":")J" RGL_VERSION_TEXT R"J(","time":")J",
        R"J("event":"prescrizione.beforeadd","option":1,"param":[{"$line":"1"},false],)J",
        R"J("param_after":[{"$line":"1"},true],)J",
        R"J("calls":[{"verb":"get","path":"line:1","member":"Tipo","args":[],"result":2},)J",
        R"J({"verb":"get","path":"line:1","member":"Peso","args":[],"result":3.0},)J",
        R"J({"verb":"get","path":"line:1","member":"Nota","args":[],"result":"a\"b\\c\r\n\u0001"},)J",
        R"J({"verb":"put","path":"line:1","member":"Priorita","args":["B"],"result":"B"},)J",
        R"J({"verb":"get","path":"clsRegole","member":"Utente","args":[],"result":{"$object":"clsRegole.Utente"}},)J",
        R"J({"verb":"get","path":"clsRegole.Utente","member":"CodiceAttivita","args":[],"result":"F"},)J",
        R"J({"verb":"get","path":"clsRegole.Utente","member":"Guasto","args":[],"error":"failed","message":)J",
        R"J({"verb":"get","path":"line:1","member":"Assente","args":[],"error":"missing","message":)J",
        R"J("dialogs":[{"kind":"msgbox","at":9,"title":"DIV Oravav","style":64,"text":"Testo","answer":"ok"},)J",
        R"J({"kind":"form","at":9,"form":"frmQuesiti","actions":[{"click":"Command1(0)"}]}],"outcome":"returned"})J",
    };
    // at moves past each match, so a piece found only before the previous one counts as missing.
    std::size_t at = 0;
    for (const std::string& p : pieces) {
        const std::size_t found = line.find(p, at);
        EXPECT_NE(found, std::string::npos) << "not found in order: " << p << "\nin " << line;
        if (found != std::string::npos) at = found + p.size();
    }
    // With MB_ERR_INVALID_CHARS the conversion returns 0 on any invalid UTF-8, which would catch
    // the long message being cut in the middle of a two-byte à.
    EXPECT_NE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), static_cast<int>(line.size()), nullptr, 0),
              0)
        << "not UTF-8";
    // Named per day and process.
    const std::string name = f.files().at(0).filename().string();
    // The name is the prefix, the day and this process's id, ending in .jsonl.
    EXPECT_TRUE(name.starts_with("rglTorvaR83-") && name.ends_with("-" + std::to_string(GetCurrentProcessId()) + ".jsonl"))
        << name;
}

// Each way the trace cannot go on: the line is not written, and the caller
// (the event) stops tracing for the process.
TEST(Trace, BoundsAndFailuresRefuseTheLine)
{
    TraceFolder f;
    const std::string line(100, 'x');
    // Case 0 returns the append result itself and must be false; every other case returns true
    // when the append was refused as expected.
    struct Case {
        const char* name;
        std::function<bool()> append;
    } cases[] = {
        {"a line larger than the file limit", [&] { return win::append_trace_line(f.settings(50), "20261213", line); }},
        {"a file that has reached its limit",
         [&] {
             // Two 100-byte lines fit within 250, but a third would bring the file past 300, so
             // only the third is refused.
             const TraceSettings s = f.settings(250);
             return win::append_trace_line(s, "20261201", line) && win::append_trace_line(s, "20261201", line) &&
                    !win::append_trace_line(s, "20261201", line);
         }},
        {"a folder that does not exist",
         [&] {
             TraceSettings s = f.settings();
             s.folder += L"\\assente\\ancora";
             return !win::append_trace_line(s, "20261213", line);
         }},
        {"a folder that is a file",
         [&] {
             // Creates a plain file and then points the folder setting at it.
             std::ofstream(f.path / "un_file") << "x";
             TraceSettings s = f.settings();
             s.folder = (f.path / "un_file").wstring();
             return !win::append_trace_line(s, "20261213", line);
         }},
        {"a full disk",
         [&] {
             TraceSettings s = f.settings();
             s.write = disk_full;
             return !win::append_trace_line(s, "20261214", line);
         }},
        {"a file another program holds without sharing",
         [&] {
             // Creates in advance the exact name the append will use for that day, with share mode
             // 0 so no other open can succeed; if that creation fails the case returns false and
             // fails instead of passing unchecked.
             const fs::path held = f.path / ("rglTorvaR83-20261215-" + std::to_string(GetCurrentProcessId()) + ".jsonl");
             HANDLE h = CreateFileW(held.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             if (h == INVALID_HANDLE_VALUE) return false;
             const bool refused = !win::append_trace_line(f.settings(), "20261215", line);
             CloseHandle(h);
             return refused;
         }},
    };
    EXPECT_FALSE(cases[0].append()) << cases[0].name;
    for (std::size_t i = 1; i < std::size(cases); ++i) EXPECT_TRUE(cases[i].append()) << cases[i].name;
}

// The folder keeps its total: a new file makes room by removing the oldest
// trace files, and nothing else of the folder.
TEST(Trace, TheFolderLosesItsOldestFilesFirst)
{
    TraceFolder f;
    // Writes a file of the given size and moves its last-write time back by age_days days, which
    // is what decides which file is oldest.
    auto old_file = [&](const char* name, std::size_t bytes, int age_days) {
        const fs::path p = f.path / name;
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'o');
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * age_days));
    };
    // The three trace files are 12, 8 and 3 days old and 400 bytes each, 1200 in all; altro.txt's
    // 5000 bytes are left out of the total.
    old_file("rglTorvaR83-20261201-10.jsonl", 400, 12);
    old_file("rglTorvaR83-20261205-11.jsonl", 400, 8);
    old_file("rglTorvaR83-20261210-12.jsonl", 400, 3);
    old_file("altro.txt", 5000, 30);  // not a trace file: never removed, not counted
    // Room for a whole new file (300) within 1000: the two oldest go.
    EXPECT_TRUE(win::append_trace_line(f.settings(300, 1000), "20261213", "{}"));
    std::vector<std::string> names;
    for (const fs::path& p : f.files()) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    const std::string mine = "rglTorvaR83-20261213-" + std::to_string(GetCurrentProcessId()) + ".jsonl";
    // Sorting makes the comparison independent of directory order.
    EXPECT_EQ(names, (std::vector<std::string>{"altro.txt", "rglTorvaR83-20261210-12.jsonl", mine}));
}

// A failure stops the trace for the process: the next event is not traced,
// and the event itself is never told.
TEST(Trace, AFailureStopsTheTraceForTheProcess)
{
    TraceFolder f;
    World w;
    const Variant regole = w.object(w.regole.get());
    TraceSettings s = f.settings();
    // Every write of this trace fails.
    s.write = disk_full;
    auto trace = EventTrace::start(s, u"init", 1, regole, Variant());
    ASSERT_TRUE(trace);
    get(regole, u"Utente");
    // finish writes the line, and its write failure sets the process-wide stopped state.
    trace->finish(Variant(), "returned");
    EXPECT_TRUE(EventTrace::stopped());
    // Even with settings whose writes would work, start returns nothing once the process is
    // stopped.
    EXPECT_FALSE(EventTrace::start(f.settings(), u"init", 1, regole, Variant()));
    EXPECT_TRUE(f.lines().empty());
}

// The registry: the folder and the limits under HKCU or HKLM, HKLM's when
// both name a folder; nothing named, no trace.
TEST(Trace, SettingsComeFromTheRegistryMachineFirst)
{
    struct Key {
        HKEY root;
        // Deleting on scope exit clears both keys even when an ASSERT leaves the test early.
        ~Key() { RegDeleteTreeW(root, win::kTraceKey); }
    } user{HKEY_CURRENT_USER}, machine{HKEY_LOCAL_MACHINE};
    // Writes Cartella with the given type and a size that counts the terminating null;
    // LimiteFileMB is written only when nonzero, so a zero leaves the default in place.
    auto set = [](HKEY root, const wchar_t* folder, DWORD type, DWORD file_mb) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, win::kTraceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), 0);
        RegSetValueExW(k, L"Cartella", 0, type, reinterpret_cast<const BYTE*>(folder),
                       static_cast<DWORD>((wcslen(folder) + 1) * sizeof(wchar_t)));
        if (file_mb) RegSetValueExW(k, L"LimiteFileMB", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&file_mb), 4);
        RegCloseKey(k);
    };
    // With neither key present, there are no settings and so no trace.
    EXPECT_FALSE(win::trace_settings());
    set(HKEY_CURRENT_USER, L"C:\\traccia\\utente\\", REG_SZ, 0);
    auto s = win::trace_settings();
    ASSERT_TRUE(s);
    // The trailing backslash of the stored folder is dropped.
    EXPECT_EQ(s->folder, L"C:\\traccia\\utente");
    EXPECT_EQ(s->file_limit, win::kTraceFileLimitDefault);
    EXPECT_EQ(s->folder_limit, win::kTraceFolderLimitDefault);

    SetEnvironmentVariableW(L"RGL_TRACCIA_PROVA", L"C:\\espansa");
    set(HKEY_LOCAL_MACHINE, L"%RGL_TRACCIA_PROVA%\\macchina", REG_EXPAND_SZ, 2);
    s = win::trace_settings();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->folder, L"C:\\espansa\\macchina");
    // The limit is read in megabytes: 2 becomes 2 << 20 = 2097152 bytes.
    EXPECT_EQ(s->file_limit, 2u << 20);

    set(HKEY_LOCAL_MACHINE, L"", REG_SZ, 0);  // an empty folder names nothing: the user's counts
    s = win::trace_settings();
    ASSERT_TRUE(s);
    // HKLM's key exists but its folder is empty, so the folder comes from HKCU.
    EXPECT_EQ(s->folder, L"C:\\traccia\\utente");
}

} // namespace
} // namespace rgl::test

// The rule's opt-in trace: when the practice's administrator names a folder
// in the registry, every Evento appends one JSON line there (its names in
// core/trace_schema.h; docs/integrazione.md): the event, Param as it came and as it went back,
// every host call with its values, every dialog with its answer, the
// outcome. Off by default. Whatever goes wrong with it (a folder that
// cannot be written, a full disk, a locked file, a limit reached) ends the
// trace for the process, silently: never the event.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/form_action.h"
#include "core/text.h"
#include "core/variant.h"
#include "win/com.h"

namespace rgl::win {

// Where the administrator switches the trace on, under HKLM and HKCU alike.
inline constexpr const wchar_t* kTraceKey = L"Software\\rglTorvaR83\\Traccia";
inline constexpr std::uint64_t kTraceFileLimitDefault = 10ull << 20;     // 10 MB per file
inline constexpr std::uint64_t kTraceFolderLimitDefault = 100ull << 20;  // 100 MB for the folder

struct TraceSettings {
    std::wstring folder;
    std::uint64_t file_limit = kTraceFileLimitDefault;
    std::uint64_t folder_limit = kTraceFolderLimitDefault;
    // Writes the whole text to the file or fails; tests put a full disk here.
    bool (*write)(HANDLE file, std::string_view text) = nullptr;
};

// The settings of one registry root's key; nullopt when it names no folder.
std::optional<TraceSettings> trace_settings(HKEY root);
// HKLM's when it names a folder, else HKCU's; nullopt: the trace is off.
std::optional<TraceSettings> trace_settings();

// Appends one line to the day's file of this process in `settings.folder`
// (kept open for the next line),
// keeping the limits; false when it cannot (the caller stops tracing).
// `day` is "20261213"; the folder's oldest trace files go first when the
// new file would not fit.
bool append_trace_line(const TraceSettings& settings, std::string_view day, std::string_view line);
// Closes the file kept open between events (DllCanUnloadNow, unloading).
void release_trace_file() noexcept;

// One event being traced on this thread.
class EventTrace {
public:
    // Starts the trace of an event when the trace is on (and has not
    // stopped for this process); nullptr otherwise. Never throws.
    static std::unique_ptr<EventTrace> start(TextView event, long option, const Variant& regole, const Variant& param);
    // Starts one with the given settings, for tests.
    static std::unique_ptr<EventTrace> start(TraceSettings settings, TextView event, long option, const Variant& regole,
                                             const Variant& param);
    ~EventTrace();
    EventTrace(const EventTrace&) = delete;
    EventTrace& operator=(const EventTrace&) = delete;

    // The trace of this thread's event, nullptr when there is none.
    static EventTrace* current();

    // A host call on `object`: verb is "get", "put", "call" or "enum";
    // `args` as the rule passed them. Exactly one of result and error:
    // error "missing" (no such member) or "failed".
    void call(IDispatch* object, std::string_view verb, TextView member, std::span<const Variant> args,
              const Variant* result, std::string_view error, std::string_view message) noexcept;
    // The enumerator's items: the prescription's lines.
    void enumerated(IDispatch* object, std::span<const Variant> items, std::string_view error,
                    std::string_view message) noexcept;
    void message_box(TextView text, int style, TextView title, int answer) noexcept;
    void form_shown(std::string_view form) noexcept;
    void form_closed() noexcept { form_ = static_cast<std::size_t>(-1); }
    // One action of the doctor on the form shown, as a scenario names it:
    // {"click":"Command1(1)"}.
    void form_action(std::string action) noexcept;
    // Writes the line: Param as it goes back, how the event ended.
    void finish(const Variant& param, std::string_view outcome) noexcept;

    // Once stopped, the trace stays off until the process ends.
    static void stop_for_process() noexcept;
    static bool stopped() noexcept;
    static void reset_for_tests() noexcept;

private:
    EventTrace() = default;
    void begin(TraceSettings settings, TextView event, long option, const Variant& regole, const Variant& param);
    std::string name_of(IDispatch* object);
    // Names a line the rule is given (Param's, an enumeration's) the first
    // time it is seen: line:1, line:2, ...
    void name_line(IDispatch* object);
    std::string value(const Variant& v);
    std::string param_value(const Variant& v);
    void name_result(const std::string& path, TextView member, std::span<const Variant> args, const Variant& result);

    TraceSettings settings_;
    std::string head_;     // "schema" .. "param"
    std::string calls_;    // the elements of "calls"
    struct Dialog {
        std::string head;                  // the entry without its closing brace
        std::vector<std::string> actions;  // a form's, in order
        bool form = false;
    };
    std::vector<Dialog> dialogs_;
    std::size_t form_ = static_cast<std::size_t>(-1);  // the form whose actions come now
    std::size_t call_count_ = 0;
    bool broken_ = false;
    std::map<IUnknown*, std::pair<ComPtr<IUnknown>, std::string>> names_;
    int lines_ = 0;
    EventTrace* previous_ = nullptr;
    std::string day_;
};

// Records the doctor's action on the form shown when an event is traced;
// its JSON is made only then. An action with no JSON (a focus entering a
// control) is not recorded.
inline void trace_form_action(const FormAction& action) noexcept
{
    EventTrace* t = EventTrace::current();
    if (!t) return;
    try {
        if (std::optional<std::string> json = action.json()) t->form_action(std::move(*json));
    } catch (...) {
        t->form_action({});  // an empty action breaks the trace: without it the form would not replay
    }
}

} // namespace rgl::win

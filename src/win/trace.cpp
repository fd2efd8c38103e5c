/*
 * Records each event the rule handles as one JSON line, appended to a per-process, per-day file in
 * a folder the registry names. EventTrace::start reads the cached settings, builds the line's head
 * from event, option and Param, and makes the trace the thread's current one. During the event,
 * call, enumerated, message_box and the form_ methods add calls and dialogs to in-memory text.
 * finish adds Param after the event and the outcome, then writes the line through
 * append_trace_line. Any failure, or a trace that outgrows its file limit, stops tracing for the
 * whole process and closes the file.
 */
#include "win/trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/trace_schema.h"
#include "rgl_version_text.h"
#include "win/convert.h"
#include "win/handle.h"

namespace rgl::win {

namespace ts = trace_schema;

namespace {

// A member's name as a line writes it, up to its value: "name":
std::string key(std::string_view name) { return '"' + std::string(name) + "\":"; }
// The part of a name after its prefix ("1" of "line:1").
std::string_view after(std::string_view name, std::string_view prefix) { return name.substr(prefix.size()); }

using UniqueFind = UniqueHandle<HANDLE, &FindClose>;

// Maps the failure value to null, so the handle owners treat a failed open as empty.
HANDLE valid(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }

// Once set, start returns null for the rest of the process; only reset_for_tests clears it.
std::atomic<bool> g_stopped{false};
// The innermost trace running on this thread; previous_ restores the outer one when a nested event
// ends.
thread_local EventTrace* t_current = nullptr;

// The registry is read again at most this often: switching the trace on or
// off takes effect within it, and an event costs no registry read.
constexpr ULONGLONG kSettingsAge = 2000;  // ms
SRWLOCK g_settings_lock = SRWLOCK_INIT;
// The tick of the last read; g_settings_valid is false until the first one. An empty g_settings
// means tracing is off.
ULONGLONG g_settings_read = 0;
bool g_settings_valid = false;
std::optional<TraceSettings> g_settings;

// A message from the host, as much of it as a trace keeps.
constexpr std::size_t kMessageLimit = 300;

std::optional<DWORD> dword_value(HKEY key, const wchar_t* name)
{
    DWORD value = 0, size = sizeof value;
    // A missing or non-DWORD value gives nullopt, and the caller keeps its default.
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return std::nullopt;
    return value;
}

bool write_all(HANDLE file, std::string_view text)
{
    DWORD written = 0;
    // A short write counts as a failure.
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

struct TraceFile {
    std::wstring path;
    std::uint64_t size;
    FILETIME written;
};

// The trace files in the folder, oldest first.
std::vector<TraceFile> trace_files(const std::wstring& folder)
{
    std::vector<TraceFile> out;
    WIN32_FIND_DATAW found{};
    // Only this DLL's trace files match; no match, or no folder, gives an empty list.
    UniqueFind find(valid(FindFirstFileW((folder + L"\\rglTorvaR83-*.jsonl").c_str(), &found)));
    if (!find) return out;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        out.push_back({folder + L"\\" + found.cFileName,
                       (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow, found.ftLastWriteTime});
    } while (FindNextFileW(find.get(), &found));
    // Oldest first, so the pruning below deletes the oldest files first.
    std::sort(out.begin(), out.end(),
              [](const TraceFile& a, const TraceFile& b) { return CompareFileTime(&a.written, &b.written) < 0; });
    return out;
}

std::string utc_time(const SYSTEMTIME& t)
{
    char buffer[40];
    // ISO 8601 UTC with milliseconds, since the time comes from GetSystemTime.
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return buffer;
}

std::string number(double d)
{
    // JSON has no NaN or infinity.
    if (!std::isfinite(d)) return "null";
    char buffer[40];
    // 17 significant digits read back as the same double. For example, 3 prints as "3" and becomes
    // "3.0", while "1e+20" is kept as it is.
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    std::string out = buffer;
    // A double stays a double when read back: "3.0", not "3".
    if (out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

std::string answer_name(int answer)
{
    switch (answer) {
    case IDOK: return json_quote(ts::kOk);
    case IDYES: return json_quote(ts::kYes);
    case IDNO: return json_quote(ts::kNo);
    case IDCANCEL: return json_quote(ts::kCancel);
    // An answer with no name is written as its number.
    default: return std::to_string(answer);
    }
}

// At most `limit` bytes of a UTF-8 text, never half a character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    return text.substr(0, limit);
}

// An object's identity: the IUnknown that COM gives back for it whatever
// interface it was asked through; null for none.
ComPtr<IUnknown> identity(IDispatch* object)
{
    ComPtr<IUnknown> id;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, id.put_void()))) return {};
    return id;
}

} // namespace

// --- Settings ----------------------------------------------------------------

std::optional<TraceSettings> trace_settings(HKEY root)
{
    UniqueKey key;
    // A missing key, or a missing or empty Cartella, means tracing is off.
    if (RegOpenKeyExW(root, kTraceKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return std::nullopt;
    wchar_t folder[MAX_PATH] = {};
    // RegGetValueW takes the size in bytes.
    DWORD size = sizeof folder;
    // A REG_EXPAND_SZ value comes expanded, as REG_SZ: "%LOCALAPPDATA%\\Traccia"
    // names each user's own folder.
    if (RegGetValueW(key.get(), nullptr, L"Cartella", RRF_RT_REG_SZ, nullptr, folder, &size) !=
            ERROR_SUCCESS ||
        !folder[0])
        return std::nullopt;
    TraceSettings s;
    s.folder = folder;
    while (!s.folder.empty() && (s.folder.back() == L'\\' || s.folder.back() == L'/')) s.folder.pop_back();
    if (s.folder.empty()) return std::nullopt;
    // Megabytes to bytes: 5 becomes 5242880. Zero or absent keeps the TraceSettings default.
    if (auto mb = dword_value(key.get(), L"LimiteFileMB"); mb && *mb > 0) s.file_limit = std::uint64_t(*mb) << 20;
    if (auto mb = dword_value(key.get(), L"LimiteCartellaMB"); mb && *mb > 0)
        s.folder_limit = std::uint64_t(*mb) << 20;
    return s;
}

std::optional<TraceSettings> trace_settings()
{
    // Machine-wide settings take precedence over the user's.
    if (auto machine = trace_settings(HKEY_LOCAL_MACHINE)) return machine;
    return trace_settings(HKEY_CURRENT_USER);
}

namespace {

std::optional<TraceSettings> cached_settings()
{
    const ULONGLONG now = GetTickCount64();
    const ExclusiveLock lock(g_settings_lock);
    // The unsigned difference gives the age even with no earlier read; the settings are read again
    // once 2000 ms have passed.
    if (!g_settings_valid || now - g_settings_read >= kSettingsAge) {
        g_settings = trace_settings();
        g_settings_read = now;
        g_settings_valid = true;
    }
    // Returned as a copy, so the event uses it after the lock is gone.
    return g_settings;
}

} // namespace

// --- Files -------------------------------------------------------------------

namespace {

// The process's trace file, kept open from one event to the next: opening
// a file costs more than the event. Closed by release_trace_file (when the
// trace stops or is switched off, and when the DLL unloads), so that by the
// time the process ends its owner holds nothing.
struct OpenTraceFile {
    UniqueKernelHandle handle;
    std::wstring path;
    // Bytes so far, counted as lines are written, so the limit check needs no file query.
    std::uint64_t size = 0;
};
SRWLOCK g_file_lock = SRWLOCK_INIT;
OpenTraceFile g_file;
// Lets start skip the lock when the file is already closed.
std::atomic<bool> g_file_open{false};  // read without the lock by every event

void close_file_locked() noexcept
{
    // Replacing the struct drops its handle, which closes the file.
    g_file = OpenTraceFile();
    g_file_open = false;
}

struct FileLock : ExclusiveLock {
    FileLock() : ExclusiveLock(g_file_lock) {}
};

} // namespace

void release_trace_file() noexcept
{
    FileLock lock;
    close_file_locked();
}

bool append_trace_line(const TraceSettings& settings, std::string_view day, std::string_view line)
{
    // The line plus its newline.
    const std::uint64_t bytes = line.size() + 1;
    // A line that could never fit is refused at once, and finish then stops tracing.
    if (bytes > settings.file_limit || bytes > settings.folder_limit) return false;
    // The day and process id are in the name, so a new UTC day or another process writes a file of
    // its own.
    const std::wstring path =
        settings.folder + L"\\rglTorvaR83-" + to_wide(day) + L"-" + std::to_wstring(GetCurrentProcessId()) + L".jsonl";

    FileLock lock;
    // A different path, from a new day or a changed folder, closes the old file and opens the new
    // one.
    if (!g_file.handle || g_file.path != path) {
        close_file_locked();
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // A file that already exists, such as one reopened after a release, skips the pruning.
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            // A new file: the folder's oldest files make room for a whole one.
            std::vector<TraceFile> files = trace_files(settings.folder);
            std::uint64_t total = 0;
            for (const TraceFile& f : files) total += f.size;
            const std::uint64_t room = std::min(settings.file_limit, settings.folder_limit);
            // For example, with a 10 MB folder limit, a 4 MB file limit and 9 MB present, the
            // oldest files go until at most 6 MB remain. A file that cannot be deleted is passed
            // over, and its size still counts.
            for (const TraceFile& f : files) {
                if (total + room <= settings.folder_limit) break;
                if (DeleteFileW(f.path.c_str())) total -= f.size;
            }
            // Even after pruning there is no room for this line.
            if (total + bytes > settings.folder_limit) return false;
        }
        // Others may read the file, and delete it, while it is open.
        UniqueKernelHandle file(valid(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr)));
        LARGE_INTEGER size{};
        if (!file || !GetFileSizeEx(file.get(), &size)) return false;
        // An existing file's size starts the count.
        g_file = OpenTraceFile{std::move(file), path, std::uint64_t(size.QuadPart)};
        g_file_open = true;
    }
    // A full file returns false, and the trace stops for the process.
    if (g_file.size + bytes > settings.file_limit) return false;
    std::string text(line);
    text += '\n';
    // settings.write, when set, replaces WriteFile.
    if (!(settings.write ? settings.write : write_all)(g_file.handle.get(), text)) return false;
    g_file.size += bytes;
    return true;
}

// --- One event ---------------------------------------------------------------

EventTrace* EventTrace::current() { return t_current; }
void EventTrace::stop_for_process() noexcept
{
    // The flag is set before the file closes, so a later start finds tracing already stopped.
    g_stopped = true;
    release_trace_file();
}
bool EventTrace::stopped() noexcept { return g_stopped; }
void EventTrace::reset_for_tests() noexcept
{
    g_stopped = false;
    {
        const ExclusiveLock lock(g_settings_lock);
        g_settings_valid = false;
    }
    release_trace_file();
}

std::unique_ptr<EventTrace> EventTrace::start(TextView event, long option, const Variant& regole, const Variant& param)
{
    if (g_stopped) return nullptr;
    try {
        std::optional<TraceSettings> settings = cached_settings();
        if (!settings) {
            // Switched off: the file goes back to the administrator at once.
            if (g_file_open) release_trace_file();
            return nullptr;
        }
        return start(std::move(*settings), event, option, regole, param);
    } catch (...) {
        // A failure reading the settings stops tracing for the process.
        stop_for_process();
        return nullptr;
    }
}

std::unique_ptr<EventTrace> EventTrace::start(TraceSettings settings, TextView event, long option,
                                              const Variant& regole, const Variant& param)
{
    if (g_stopped) return nullptr;
    try {
        std::unique_ptr<EventTrace> trace(new EventTrace);
        trace->begin(std::move(settings), event, option, regole, param);
        // Pushed on this thread's chain of traces; finish or the destructor pops it.
        trace->previous_ = std::exchange(t_current, trace.get());
        return trace;
    } catch (...) {
        stop_for_process();
        return nullptr;
    }
}

EventTrace::~EventTrace()
{
    // A trace destroyed without finish still restores the outer one, provided it is the innermost.
    if (t_current == this) t_current = previous_;
}

void EventTrace::begin(TraceSettings settings, TextView event, long option, const Variant& regole,
                       const Variant& param)
{
    settings_ = std::move(settings);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char day[16];
    // The UTC date as yyyymmdd, which goes into the file name.
    std::snprintf(day, sizeof day, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    day_ = day;
    // clsRegole is named as the root, so calls through it get that path.
    if (ComPtr<IUnknown> id = identity(dispatch_of(regole))) names_[id.get()] = {id, ts::kRoot};
    // The lines Param brings, in order: line:1, line:2, ...
    if (const Array* a = param.is_array() ? &param.to_array() : nullptr)
        for (const Variant& item : a->items) name_line(dispatch_of(item));
    // Left unclosed: finish appends the rest and the closing brace.
    head_ = "{" + key(ts::kSchema) + std::to_string(ts::kVersion) + "," + key(ts::kRule) +
            json_quote(std::string_view(RGL_VERSION_TEXT)) + "," + key(ts::kTime) + json_quote(utc_time(now)) + "," +
            key(ts::kProcess) + std::to_string(GetCurrentProcessId()) + "," + key(ts::kEvent) + json_quote(event) + "," +
            key(ts::kOption) + std::to_string(option) + "," + key(ts::kParam) + param_value(param);
}

std::string EventTrace::name_of(IDispatch* object)
{
    const ComPtr<IUnknown> id = identity(object);
    if (!id) return {};
    auto found = names_.find(id.get());
    // An object with no name gets an empty path.
    return found == names_.end() ? std::string() : found->second.second;
}

void EventTrace::name_line(IDispatch* object)
{
    const ComPtr<IUnknown> id = identity(object);
    // An object already named keeps its first name, and lines_ grows only for new ones.
    if (!id || names_.count(id.get())) return;
    names_[id.get()] = {id, ts::kLinePrefix + std::to_string(++lines_)};
}

std::string EventTrace::value(const Variant& v)
{
    switch (v.type()) {
    // Empty and Nothing are marker objects, so they stay distinct from null.
    case Variant::Type::vtEmpty: return "{" + key(ts::kEmptyValue) + "true}";
    case Variant::Type::vtNull: return "null";
    case Variant::Type::vtBoolean: return v.to_bool() ? "true" : "false";
    case Variant::Type::vtLong: return std::to_string(v.to_int());
    case Variant::Type::vtDouble: return number(v.to_double());
    case Variant::Type::vtString: return json_quote(*v.text_if());
    case Variant::Type::vtObject: {
        if (v.is_nothing()) return "{" + key(ts::kNothingValue) + "true}";
        const std::string name = name_of(dispatch_of(v));
        // Objects named "line:N" are written as a line reference holding just "N".
        if (name.starts_with(ts::kLinePrefix))
            return "{" + key(ts::kLineValue) + json_quote(after(name, ts::kLinePrefix)) + "}";
        return "{" + key(ts::kObjectValue) + json_quote(name) + "}";
    }
    case Variant::Type::vtArray: {
        std::string out = "[";
        const auto& items = v.to_array().items;
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + value(items[i]);
        return out + "]";
    }
    }
    return "null";
}

// Param as a scenario writes it: a plain array from 0, {"lbound","items"}
// from another bound, {"rows"} for two dimensions.
std::string EventTrace::param_value(const Variant& v)
{
    if (!v.is_array()) return value(v);
    const Array& a = v.to_array();
    // Only a single dimension starting at 0 is written as a plain array.
    if (a.bounds.size() == 1 && a.bounds[0].lower == 0) return value(v);
    if (a.bounds.size() == 1)
        return "{" + key(ts::kLbound) + std::to_string(a.bounds[0].lower) + "," + key(ts::kItems) + value(v) + "}";
    if (a.bounds.size() == 2) {
        // Items vary fastest in the first dimension: row r, column c is
        // items[r + c * rows].
        const std::size_t rows = a.bounds[0].count, columns = a.bounds[1].count;
        std::string out = "{" + key(ts::kRows) + "[";
        for (std::size_t r = 0; r < rows; ++r) {
            out += r ? ",[" : "[";
            for (std::size_t c = 0; c < columns; ++c) {
                // For example, with 2 rows and 3 columns, row 1, column 2 is items[1 + 2 * 2] =
                // items[5].
                const std::size_t i = r + c * rows;
                // Items missing from a short array are written as null.
                out += (c ? "," : "") + (i < a.items.size() ? value(a.items[i]) : std::string("null"));
            }
            out += "]";
        }
        return out + "]}";
    }
    // Three or more dimensions fall back to the flat list of items.
    return value(v);
}

void EventTrace::name_result(const std::string& path, TextView member, std::span<const Variant> args,
                             const Variant& result)
{
    const ComPtr<IUnknown> id = identity(dispatch_of(result));
    // A result with no object identity, or one already named, is left as it is.
    if (!id || names_.count(id.get())) return;
    // The host names an RAO catalogue by its code, everything else by the
    // way to it.
    std::string name = path + "." + to_utf8(member);
    // For example, getRAO("X") names its result kRaoPrefix followed by X, instead of the path plus
    // ".getRAO". The member is matched without regard to case.
    if (equals_nocase(member, u"getrao") && !args.empty() && args[0].text_if())
        name = ts::kRaoPrefix + to_utf8(*args[0].text_if());
    names_[id.get()] = {id, std::move(name)};
}

void EventTrace::call(IDispatch* object, std::string_view verb, TextView member, std::span<const Variant> args,
                      const Variant* result, std::string_view error, std::string_view message) noexcept
{
    if (broken_) return;
    try {
        const std::string path = name_of(object);
        if (result) name_result(path, member, args, *result);
        // call_count_ decides the comma, and it is also the position dialogs record as "at".
        std::string c = std::string(call_count_++ ? "," : "") + "{" + key(ts::kVerb) + json_quote(verb) + "," +
                        key(ts::kPath) + json_quote(path) + "," + key(ts::kMember) + json_quote(member) + "," +
                        key(ts::kArgs) + "[";
        for (std::size_t i = 0; i < args.size(); ++i) c += (i ? "," : "") + value(args[i]);
        c += "]";
        // A call that returned writes its result; one that failed writes the error and at most
        // kMessageLimit bytes of message.
        if (result)
            c += "," + key(ts::kResult) + value(*result);
        else
            c += "," + key(ts::kError) + json_quote(error) + "," + key(ts::kMessage) +
                 json_quote(utf8_prefix(message, kMessageLimit));
        c += "}";
        calls_ += c;
        // A trace that outgrows its file is not kept: stop collecting now.
        if (calls_.size() > settings_.file_limit) broken_ = true;
    } catch (...) {
        broken_ = true;
    }
}

void EventTrace::enumerated(IDispatch* object, std::span<const Variant> items, std::string_view error,
                            std::string_view message) noexcept
{
    if (broken_) return;
    try {
        // The enumerated objects are named first, so the result lists them as lines.
        for (const Variant& item : items) name_line(dispatch_of(item));
        if (!error.empty()) {
            call(object, ts::kEnum, TextView(), {}, nullptr, error, message);
            return;
        }
        // The items are written as the call's result, an array.
        const Variant list(Array::vector(std::vector<Variant>(items.begin(), items.end())));
        call(object, ts::kEnum, TextView(), {}, &list, {}, {});
    } catch (...) {
        broken_ = true;
    }
}

void EventTrace::message_box(TextView text, int style, TextView title, int answer) noexcept
{
    if (broken_) return;
    try {
        // "at" is the number of calls made before the box. The head stays unclosed for finish.
        dialogs_.push_back({"{" + key(ts::kKind) + json_quote(ts::kMsgbox) + "," + key(ts::kAt) +
                                std::to_string(call_count_) + "," + key(ts::kTitle) + json_quote(title) + "," +
                                key(ts::kStyle) + std::to_string(style) + "," + key(ts::kText) + json_quote(text) +
                                "," + key(ts::kAnswer) + answer_name(answer),
                            {}, false});
    } catch (...) {
        broken_ = true;
    }
}

void EventTrace::form_shown(std::string_view form) noexcept
{
    if (broken_) return;
    try {
        // The form flag makes finish add the actions list.
        dialogs_.push_back(
            {"{" + key(ts::kKind) + json_quote(ts::kForm) + "," + key(ts::kAt) + std::to_string(call_count_) + "," +
                 key(ts::kForm) + json_quote(form),
             {}, true});
        // Later actions go to this form, the one shown most recently.
        form_ = dialogs_.size() - 1;
    } catch (...) {
        broken_ = true;
    }
}

void EventTrace::form_action(std::string action) noexcept
{
    // An action that arrives when no recorded form exists is ignored.
    if (broken_ || form_ >= dialogs_.size()) return;
    if (action.empty()) {
        broken_ = true;  // an action could not be recorded: the trace would not replay
        return;
    }
    try {
        dialogs_[form_].actions.push_back(std::move(action));
    } catch (...) {
        broken_ = true;
    }
}

void EventTrace::finish(const Variant& param, std::string_view outcome) noexcept
{
    // Popped first, so even a trace that is not written leaves the thread's chain right.
    if (t_current == this) t_current = previous_;
    // A broken trace is not written, and all tracing stops for the process.
    if (broken_ || g_stopped) {
        stop_for_process();
        return;
    }
    try {
        std::string line = head_;
        line += "," + key(ts::kParamAfter) + param_value(param);
        line += "," + key(ts::kCalls) + "[" + calls_ + "]," + key(ts::kDialogs) + "[";
        for (std::size_t i = 0; i < dialogs_.size(); ++i) {
            const Dialog& d = dialogs_[i];
            line += (i ? "," : "") + d.head;
            if (d.form) {
                line += "," + key(ts::kActions) + "[";
                for (std::size_t j = 0; j < d.actions.size(); ++j) line += (j ? "," : "") + d.actions[j];
                line += "]";
            }
            line += "}";
        }
        line += "]," + key(ts::kOutcome) + json_quote(outcome) + "}";
        // A line that could not be written stops tracing for the process.
        if (!append_trace_line(settings_, day_, line)) stop_for_process();
    } catch (...) {
        stop_for_process();
    }
}

} // namespace rgl::win

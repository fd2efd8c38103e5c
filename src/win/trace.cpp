#include "win/trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "rgl_version_text.h"
#include "win/convert.h"
#include "win/handle.h"

namespace rgl::win {

namespace {

using UniqueFind = UniqueHandle<HANDLE, &FindClose>;

HANDLE valid(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }

std::atomic<bool> g_stopped{false};
thread_local EventTrace* t_current = nullptr;

// The registry is read again at most this often: switching the trace on or
// off takes effect within it, and an event costs no registry read.
constexpr ULONGLONG kSettingsAge = 2000;  // ms
SRWLOCK g_settings_lock = SRWLOCK_INIT;
ULONGLONG g_settings_read = 0;
bool g_settings_valid = false;
std::optional<TraceSettings> g_settings;

// A message from the host, as much of it as a trace keeps.
constexpr std::size_t kMessageLimit = 300;

std::optional<DWORD> dword_value(HKEY key, const wchar_t* name)
{
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return std::nullopt;
    return value;
}

std::wstring wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool write_all(HANDLE file, std::string_view text)
{
    DWORD written = 0;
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
    UniqueFind find(valid(FindFirstFileW((folder + L"\\rglTorvaR83-*.jsonl").c_str(), &found)));
    if (!find) return out;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        out.push_back({folder + L"\\" + found.cFileName,
                       (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow, found.ftLastWriteTime});
    } while (FindNextFileW(find.get(), &found));
    std::sort(out.begin(), out.end(),
              [](const TraceFile& a, const TraceFile& b) { return CompareFileTime(&a.written, &b.written) < 0; });
    return out;
}

std::string utc_time(const SYSTEMTIME& t)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return buffer;
}

std::string number(double d)
{
    if (!std::isfinite(d)) return "null";
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    std::string out = buffer;
    // A double stays a double when read back: "3.0", not "3".
    if (out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

std::string answer_name(int answer)
{
    switch (answer) {
    case IDOK: return "\"ok\"";
    case IDYES: return "\"yes\"";
    case IDNO: return "\"no\"";
    case IDCANCEL: return "\"cancel\"";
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
    if (RegOpenKeyExW(root, kTraceKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return std::nullopt;
    wchar_t folder[MAX_PATH] = {};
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
    if (auto mb = dword_value(key.get(), L"LimiteFileMB"); mb && *mb > 0) s.file_limit = std::uint64_t(*mb) << 20;
    if (auto mb = dword_value(key.get(), L"LimiteCartellaMB"); mb && *mb > 0)
        s.folder_limit = std::uint64_t(*mb) << 20;
    return s;
}

std::optional<TraceSettings> trace_settings()
{
    if (auto machine = trace_settings(HKEY_LOCAL_MACHINE)) return machine;
    return trace_settings(HKEY_CURRENT_USER);
}

namespace {

std::optional<TraceSettings> cached_settings()
{
    const ULONGLONG now = GetTickCount64();
    const ExclusiveLock lock(g_settings_lock);
    if (!g_settings_valid || now - g_settings_read >= kSettingsAge) {
        g_settings = trace_settings();
        g_settings_read = now;
        g_settings_valid = true;
    }
    return g_settings;
}

} // namespace

// --- Files -------------------------------------------------------------------

namespace {

// The process's trace file, kept open from one event to the next: opening
// a file costs more than the event. Plain values, closed by
// release_trace_file (when the trace stops or is switched off, and when
// the DLL unloads), never by a destructor at exit.
SRWLOCK g_file_lock = SRWLOCK_INIT;
HANDLE g_file = nullptr;
std::atomic<bool> g_file_open{false};  // read without the lock by every event
std::wstring* g_file_path = nullptr;
std::uint64_t g_file_size = 0;

void close_file_locked() noexcept
{
    if (g_file) CloseHandle(g_file);
    g_file = nullptr;
    g_file_open = false;
    delete g_file_path;
    g_file_path = nullptr;
    g_file_size = 0;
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
    const std::uint64_t bytes = line.size() + 1;
    if (bytes > settings.file_limit || bytes > settings.folder_limit) return false;
    const std::wstring path =
        settings.folder + L"\\rglTorvaR83-" + wide(day) + L"-" + std::to_wstring(GetCurrentProcessId()) + L".jsonl";

    FileLock lock;
    if (!g_file_path || *g_file_path != path) {
        close_file_locked();
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            // A new file: the folder's oldest files make room for a whole one.
            std::vector<TraceFile> files = trace_files(settings.folder);
            std::uint64_t total = 0;
            for (const TraceFile& f : files) total += f.size;
            const std::uint64_t room = std::min(settings.file_limit, settings.folder_limit);
            for (const TraceFile& f : files) {
                if (total + room <= settings.folder_limit) break;
                if (DeleteFileW(f.path.c_str())) total -= f.size;
            }
            if (total + bytes > settings.folder_limit) return false;
        }
        // Others may read the file, and delete it, while it is open.
        HANDLE file = valid(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        g_file = file;
        g_file_open = true;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size)) return false;  // closed when the trace stops
        g_file_path = new std::wstring(path);
        g_file_size = std::uint64_t(size.QuadPart);
    }
    if (g_file_size + bytes > settings.file_limit) return false;
    std::string text(line);
    text += '\n';
    if (!(settings.write ? settings.write : write_all)(g_file, text)) return false;
    g_file_size += bytes;
    return true;
}

// --- One event ---------------------------------------------------------------

EventTrace* EventTrace::current() { return t_current; }
void EventTrace::stop_for_process() noexcept
{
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
        trace->previous_ = std::exchange(t_current, trace.get());
        return trace;
    } catch (...) {
        stop_for_process();
        return nullptr;
    }
}

EventTrace::~EventTrace()
{
    if (t_current == this) t_current = previous_;
}

void EventTrace::begin(TraceSettings settings, TextView event, long option, const Variant& regole,
                       const Variant& param)
{
    settings_ = std::move(settings);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char day[16];
    std::snprintf(day, sizeof day, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    day_ = day;
    if (ComPtr<IUnknown> id = identity(dispatch_of(regole))) names_[id.get()] = {id, "clsRegole"};
    // The lines Param brings, in order: line:1, line:2, ...
    if (const Array* a = param.is_array() ? &param.to_array() : nullptr)
        for (const Variant& item : a->items) name_line(dispatch_of(item));
    head_ = "{\"schema\":" + std::to_string(kTraceSchema) + ",\"rule\":" + json_quote(std::string_view(RGL_VERSION_TEXT)) +
            ",\"time\":" + json_quote(utc_time(now)) + ",\"process\":" + std::to_string(GetCurrentProcessId()) +
            ",\"event\":" + json_quote(event) + ",\"option\":" + std::to_string(option) +
            ",\"param\":" + param_value(param);
}

std::string EventTrace::name_of(IDispatch* object)
{
    const ComPtr<IUnknown> id = identity(object);
    if (!id) return {};
    auto found = names_.find(id.get());
    return found == names_.end() ? std::string() : found->second.second;
}

void EventTrace::name_line(IDispatch* object)
{
    const ComPtr<IUnknown> id = identity(object);
    if (!id || names_.count(id.get())) return;
    names_[id.get()] = {id, "line:" + std::to_string(++lines_)};
}

std::string EventTrace::value(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::vtEmpty: return "{\"$empty\":true}";
    case Variant::Type::vtNull: return "null";
    case Variant::Type::vtBoolean: return v.to_bool() ? "true" : "false";
    case Variant::Type::vtLong: return std::to_string(v.to_int());
    case Variant::Type::vtDouble: return number(v.to_double());
    case Variant::Type::vtString: return json_quote(*v.text_if());
    case Variant::Type::vtObject: {
        if (v.is_nothing()) return "{\"$nothing\":true}";
        const std::string name = name_of(dispatch_of(v));
        if (name.starts_with("line:")) return "{\"$line\":" + json_quote(std::string_view(name).substr(5)) + "}";
        return "{\"$object\":" + json_quote(name) + "}";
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
    if (a.bounds.size() == 1 && a.bounds[0].lower == 0) return value(v);
    if (a.bounds.size() == 1)
        return "{\"lbound\":" + std::to_string(a.bounds[0].lower) + ",\"items\":" + value(v) + "}";
    if (a.bounds.size() == 2) {
        // Items vary fastest in the first dimension: row r, column c is
        // items[r + c * rows].
        const std::size_t rows = a.bounds[0].count, columns = a.bounds[1].count;
        std::string out = "{\"rows\":[";
        for (std::size_t r = 0; r < rows; ++r) {
            out += r ? ",[" : "[";
            for (std::size_t c = 0; c < columns; ++c) {
                const std::size_t i = r + c * rows;
                out += (c ? "," : "") + (i < a.items.size() ? value(a.items[i]) : std::string("null"));
            }
            out += "]";
        }
        return out + "]}";
    }
    return value(v);
}

void EventTrace::name_result(const std::string& path, TextView member, std::span<const Variant> args,
                             const Variant& result)
{
    const ComPtr<IUnknown> id = identity(dispatch_of(result));
    if (!id || names_.count(id.get())) return;
    // The host names an RAO catalogue by its code, everything else by the
    // way to it.
    std::string name = path + "." + to_utf8(member);
    if (equals_nocase(member, u"getrao") && !args.empty() && args[0].text_if())
        name = "rao:" + to_utf8(*args[0].text_if());
    names_[id.get()] = {id, std::move(name)};
}

void EventTrace::call(IDispatch* object, std::string_view verb, TextView member, std::span<const Variant> args,
                      const Variant* result, std::string_view error, std::string_view message) noexcept
{
    if (broken_) return;
    try {
        const std::string path = name_of(object);
        if (result) name_result(path, member, args, *result);
        std::string c = std::string(call_count_++ ? "," : "") + "{\"verb\":" + json_quote(verb) +
                        ",\"path\":" + json_quote(path) + ",\"member\":" + json_quote(member) + ",\"args\":[";
        for (std::size_t i = 0; i < args.size(); ++i) c += (i ? "," : "") + value(args[i]);
        c += "]";
        if (result)
            c += ",\"result\":" + value(*result);
        else
            c += ",\"error\":" + json_quote(error) + ",\"message\":" + json_quote(utf8_prefix(message, kMessageLimit));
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
        for (const Variant& item : items) name_line(dispatch_of(item));
        if (!error.empty()) {
            call(object, "enum", TextView(), {}, nullptr, error, message);
            return;
        }
        const Variant list(Array::vector(std::vector<Variant>(items.begin(), items.end())));
        call(object, "enum", TextView(), {}, &list, {}, {});
    } catch (...) {
        broken_ = true;
    }
}

void EventTrace::message_box(TextView text, int style, TextView title, int answer) noexcept
{
    if (broken_) return;
    try {
        dialogs_.push_back({"{\"kind\":\"msgbox\",\"at\":" + std::to_string(call_count_) +
                                ",\"title\":" + json_quote(title) + ",\"style\":" + std::to_string(style) +
                                ",\"text\":" + json_quote(text) + ",\"answer\":" + answer_name(answer),
                            {}, false});
    } catch (...) {
        broken_ = true;
    }
}

void EventTrace::form_shown(std::string_view form) noexcept
{
    if (broken_) return;
    try {
        dialogs_.push_back(
            {"{\"kind\":\"form\",\"at\":" + std::to_string(call_count_) + ",\"form\":" + json_quote(form), {}, true});
        form_ = dialogs_.size() - 1;
    } catch (...) {
        broken_ = true;
    }
}

void EventTrace::form_action(std::string action) noexcept
{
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
    if (t_current == this) t_current = previous_;
    if (broken_ || g_stopped) {
        stop_for_process();
        return;
    }
    try {
        std::string line = head_;
        line += ",\"param_after\":" + param_value(param);
        line += ",\"calls\":[" + calls_ + "],\"dialogs\":[";
        for (std::size_t i = 0; i < dialogs_.size(); ++i) {
            const Dialog& d = dialogs_[i];
            line += (i ? "," : "") + d.head;
            if (d.form) {
                line += ",\"actions\":[";
                for (std::size_t j = 0; j < d.actions.size(); ++j) line += (j ? "," : "") + d.actions[j];
                line += "]";
            }
            line += "}";
        }
        line += "],\"outcome\":" + json_quote(outcome) + "}";
        if (!append_trace_line(settings_, day_, line)) stop_for_process();
    } catch (...) {
        stop_for_process();
    }
}

} // namespace rgl::win

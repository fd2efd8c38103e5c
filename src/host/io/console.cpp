/*
 * Measures where output goes and lays text out to fit it. display_width counts UTF-8 characters
 * and skips colour sequences, and fit_to_columns, wrap_line and fit_table all measure with it.
 * WrappingBuffer gathers characters into line_ until a line break. It holds consecutive rows of
 * the same table shape in table_ and writes everything through fit_table and wrap_line into the
 * target buffer; sync() and the destructor flush what is held. WrappedOutput puts that buffer into
 * a stream for its lifetime. edit_distance and nearest rank candidate names by case-insensitive
 * edit distance.
 */
#include "host/io/console.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace rgl::host {

namespace {

// Used when output is not a terminal, or when its size cannot be read.
constexpr std::size_t kDefaultWidth = 100;
// Narrower than this, wrapping helps nobody: words would stand one a line.
constexpr std::size_t kNarrowest = 20;

// ASCII letters only: UTF-8 bytes and all other characters are returned unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The marker that opens a line of the report or of play ("- ", "| ", ...):
// its length, without the blank after it; 0 for none.
std::size_t marker_length(std::string_view rest)
{
    // Only the whole token before the first blank is compared, so "-x foo" has no marker while "--
    // foo" has one of length 2.
    static constexpr std::array<std::string_view, 8> markers{"-", "*", "|", ">", "!!", "=>", "#", "--"};
    const auto blank = rest.find(' ');
    // A line with no blank is a single word, which cannot carry a marker.
    if (blank == std::string_view::npos || blank == 0) return 0;
    const std::string_view token = rest.substr(0, blank);
    if (std::find(markers.begin(), markers.end(), token) != markers.end()) return token.size();
    // "1." and "12." (numbered lists)
    if (token.size() >= 2 && token.back() == '.' &&
        std::all_of(token.begin(), token.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
        return token.size();
    // A lone "." fails the size check, and "1a." fails the digit check: both give 0, while "12."
    // gives 3.
    return 0;
}

} // namespace

// The Stream enumerators are the descriptors 0, 1 and 2, so the cast gives the C library's number
// directly.
bool is_terminal(Stream s)
{
#ifdef _WIN32
    return _isatty(static_cast<int>(s)) != 0;
#else
    return isatty(static_cast<int>(s)) != 0;
#endif
}

std::size_t output_width(Stream s)
{
    // COLUMNS wins over the terminal, even for a pipe or a file.
    if (const char* columns = std::getenv("COLUMNS"); columns && *columns) {
        char* end = nullptr;
        const long n = std::strtol(columns, &end, 10);
        // The whole value must be digits: "80x" leaves end on 'x' and is ignored. A small value is
        // raised to kNarrowest, so COLUMNS=10 gives 20.
        if (end && *end == '\0' && n > 0 && n < 10000) return std::max<std::size_t>(static_cast<std::size_t>(n), kNarrowest);
    }
    // Checked first, so a pipe or a file gets the default without any size query.
    if (!is_terminal(s)) return kDefaultWidth;
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE h = GetStdHandle(s == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (GetConsoleScreenBufferInfo(h, &info)) {
        // The visible window's width, not the screen buffer's, which can be wider.
        const int w = info.srWindow.Right - info.srWindow.Left + 1;
        if (w > 0) return std::max<std::size_t>(static_cast<std::size_t>(w), kNarrowest);
    }
#else
    winsize size{};
    // A column count of 0 is taken as unknown and falls through to the default.
    if (ioctl(static_cast<int>(s), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return std::max<std::size_t>(size.ws_col, kNarrowest);
#endif
    return kDefaultWidth;
}

bool colour_wanted(Stream s)
{
#ifdef _WIN32
    // A Windows console shows colour sequences only once told to: none there.
    (void)s;
    return false;
#else
    // The rule itself lives in colour_for, which takes the variables' values directly.
    return colour_for(std::getenv("NO_COLOR"), std::getenv("TERM"), is_terminal(s));
#endif
}

bool colour_for(const char* no_color, const char* term, bool terminal)
{
    const bool declined = no_color && *no_color;  // NO_COLOR= (empty) declines nothing
    const bool dumb = term && std::string_view(term) == "dumb";
    // All three must hold; a TERM that is unset does not count as dumb.
    return terminal && !declined && !dumb;
}

std::string paint(std::string_view text, Tone tone, bool colour)
{
    // Empty text gets no sequences, so no bare colour-and-reset pair is printed.
    if (!colour || tone == Tone::Plain || text.empty()) return std::string(text);
    // The trailing reset returns the terminal to its default colour; display_width later skips
    // both sequences.
    return std::string(tone == Tone::Bad ? "\x1b[31m" : "\x1b[32m") + std::string(text) + "\x1b[0m";
}

// One column per byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes) counts
// as 1. ESC '[' through the next byte in '@'..'~' counts as 0: all of "\x1b[31m" is skipped,
// ending at 'm'.
std::size_t display_width(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // Steps past ESC and '[' and then over the parameter bytes; the loop's ++i then steps
            // over the final byte.
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            continue;
        }
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++width;
    }
    return width;
}

std::string fit_to_columns(std::string_view text, std::size_t width)
{
    if (display_width(text) <= width) return std::string(text);
    // Characters are counted, never cut in two: a cut stops before a
    // character's first byte.
    const std::size_t keep = width > 3 ? width - 3 : 0;
    std::size_t columns = 0, end = 0;
    for (; end < text.size(); ++end) {
        // Continuation bytes never count and never stop the loop, so the cut lands on the first
        // byte of character keep+1. Colour sequences are counted as characters here, hence the
        // plain-text rule.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
        if (columns == keep) break;
        ++columns;
    }
    return std::string(text.substr(0, end)) + std::string(std::min<std::size_t>(width, 3), '.');
}

std::string wrap_line(std::string_view text, std::size_t width)
{
    if (display_width(text) <= width) return std::string(text);

    // The hanging indent: leading blanks, then the marker and its blank.
    const std::size_t lead = std::min(text.find_first_not_of(' '), text.size());
    std::string hang(lead, ' ');
    std::size_t start = lead;
    if (const std::size_t m = marker_length(text.substr(lead))) {
        // "|" is repeated as "| " on later lines, while other markers become blanks of the same
        // width: "  12. x" hangs by 2 + 4 = 6 blanks.
        hang += text[lead] == '|' ? "| " : std::string(m + 1, ' ');
        start = lead + m + 1;
    }
    // Past the middle of the line, an indent leaves too little room.
    if (display_width(hang) > width / 2) hang.assign(std::min(lead, width / 4), ' ');

    // The first line keeps its leading blanks and marker as written.
    std::string out(text.substr(0, start));
    std::size_t column = display_width(out);
    std::string prefix = hang;
    bool line_has_words = false;
    std::size_t i = start;
    while (i < text.size()) {
        const std::size_t word_at = std::min(text.find_first_not_of(' ', i), text.size());
        const std::size_t gap = word_at - i;
        // Trailing blanks are kept only when they still fit on the line.
        if (word_at == text.size()) {
            if (column + gap <= width) out.append(gap, ' ');
            break;
        }
        const std::size_t word_end = std::min(text.find(' ', word_at), text.size());
        const std::string_view word = text.substr(word_at, word_end - word_at);
        const std::size_t w = display_width(word);
        // The first word on a line is always placed, even when it is wider than the line, so a
        // long word stays whole and the loop always advances. The gap before a word moved to a new
        // line is dropped.
        if (line_has_words && column + gap + w > width) {
            out += "\n" + prefix;
            column = display_width(prefix);
        } else {
            // A gap of two blanks or more opens a table's column: what
            // follows on later lines starts under it.
            if (gap >= 2 && column + gap <= width * 2 / 3)
                prefix = hang + std::string(column + gap - display_width(hang), ' ');
            out.append(gap, ' ');
            column += gap;
        }
        out += word;
        column += w;
        line_has_words = true;
        i = word_end;
    }
    return out;
}

namespace {

// The indent of a table row ("  ", "      | ") and the columns of its " | "
// separators after it; no separators: not a table row.
struct TableShape {
    // Leading blanks plus a box's "| ", if there is one.
    std::string indent;
    // Display columns of each " | ", measured from after the indent.
    std::vector<std::size_t> separators;
    // Rows belong to one table only when the indent and every separator column are equal.
    bool operator==(const TableShape&) const = default;
};

TableShape table_shape(std::string_view line)
{
    TableShape shape;
    std::size_t start = std::min(line.find_first_not_of(' '), line.size());
    if (line.substr(start, 2) == "| ") start += 2;
    shape.indent = std::string(line.substr(0, start));
    const std::string_view rest = line.substr(start);
    // The search resumes past the three matched characters, so separators never overlap.
    for (auto at = rest.find(" | "); at != std::string_view::npos; at = rest.find(" | ", at + 3))
        shape.separators.push_back(display_width(rest.substr(0, at)));
    return shape;
}

// A line without " | " gives one cell. Trailing blanks (padding) are trimmed, leading ones kept.
std::vector<std::string> split_cells(std::string_view rest)
{
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (auto at = rest.find(" | "); at != std::string_view::npos; at = rest.find(" | ", from)) {
        cells.emplace_back(rest.substr(from, at - from));
        from = at + 3;
    }
    cells.emplace_back(rest.substr(from));
    for (auto& c : cells)
        while (!c.empty() && c.back() == ' ') c.pop_back();
    return cells;
}

// `text` in pieces of at most `width` columns, broken at blanks.
std::vector<std::string> pieces(const std::string& text, std::size_t width)
{
    // Starts with one empty line, so empty or all-blank text gives {""}. A word wider than width
    // gets a line of its own and is not cut.
    std::vector<std::string> out{""};
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t word_at = std::min(text.find_first_not_of(' ', i), text.size());
        if (word_at == text.size()) break;
        const std::size_t word_end = std::min(text.find(' ', word_at), text.size());
        const std::string word = text.substr(word_at, word_end - word_at);
        std::string& line = out.back();
        if (line.empty())
            line = word;
        else if (display_width(line) + 1 + display_width(word) > width)
            out.push_back(word);
        else
            line += " " + word;
        i = word_end;
    }
    return out;
}

std::string padded(const std::string& text, std::size_t width)
{
    const std::size_t w = display_width(text);
    // Pads with blanks up to width and never cuts; wider text comes back unchanged.
    return w >= width ? text : text + std::string(width - w, ' ');
}

} // namespace

std::vector<std::string> fit_table(const std::vector<std::string>& rows, std::size_t width)
{
    std::size_t longest = 0;
    for (const auto& r : rows) longest = std::max(longest, display_width(r));
    // Rows that all fit, and an empty list, come back unchanged.
    if (rows.empty() || longest <= width) return rows;

    // One indent for every row, taken from the first; emit_line only groups rows whose indents are
    // equal.
    const std::string indent = table_shape(rows[0]).indent;
    std::vector<std::vector<std::string>> cells;
    std::vector<std::size_t> widths, narrowest;
    for (const auto& r : rows) {
        // widths and narrowest grow to the largest cell count among the rows.
        cells.push_back(split_cells(std::string_view(r).substr(indent.size())));
        if (widths.size() < cells.back().size()) {
            widths.resize(cells.back().size(), 0);
            narrowest.resize(cells.back().size(), 0);
        }
        for (std::size_t c = 0; c < cells.back().size(); ++c) {
            const std::string& cell = cells.back()[c];
            widths[c] = std::max(widths[c], display_width(cell));
            // A column is never narrower than its longest word.
            for (const auto& word : pieces(cell, 1)) narrowest[c] = std::max(narrowest[c], display_width(word));
        }
    }
    // Indent, three columns per separator, and the columns: indent 2 with widths {10, 30, 8} gives
    // 2 + 6 + 48 = 56.
    std::size_t total = display_width(indent) + 3 * (widths.size() - 1);
    for (const auto w : widths) total += w;
    // The widest column that can still give gives one column, until the rows fit.
    while (total > width) {
        std::size_t pick = widths.size();
        for (std::size_t c = 0; c < widths.size(); ++c)
            if (widths[c] > narrowest[c] && (pick == widths.size() || widths[c] > widths[pick])) pick = c;
        // No column can shrink any more, because each is at its longest word; the rows then stay
        // wider than width. A tie goes to the leftmost column, since the comparison is strict.
        if (pick == widths.size()) break;
        --widths[pick];
        --total;
    }

    std::vector<std::string> out;
    for (const auto& row : cells) {
        std::vector<std::vector<std::string>> wrapped;
        std::size_t lines = 1;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Only a cell wider than its column is re-broken; pieces also joins runs of blanks
            // into one.
            wrapped.push_back(display_width(row[c]) > widths[c] ? pieces(row[c], widths[c])
                                                                : std::vector<std::string>{row[c]});
            lines = std::max(lines, wrapped.back().size());
        }
        // A row takes as many lines as its tallest cell; shorter cells are blank on the extra
        // lines.
        for (std::size_t k = 0; k < lines; ++k) {
            std::string line = indent;
            for (std::size_t c = 0; c < row.size(); ++c) {
                const std::string text = k < wrapped[c].size() ? wrapped[c][k] : std::string();
                // The last column is not padded, and trailing blanks are trimmed after.
                line += (c ? " | " : "") + (c + 1 == row.size() ? text : padded(text, widths[c]));
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
        }
    }
    return out;
}

WrappingBuffer::~WrappingBuffer()
{
    // emit_line(false) writes any held table rows first, so the rows come out before the
    // unfinished line.
    if (!line_.empty()) emit_line(false);
    emit_table();
}

void WrappingBuffer::write(const std::string& text)
{
    // Goes straight to the target buffer, with no buffering of its own.
    target_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

void WrappingBuffer::emit_table()
{
    // Each fitted row still passes through wrap_line, so a row fit_table could not narrow enough
    // is wrapped as plain text.
    for (const auto& row : fit_table(table_, width_)) write(wrap_line(row, width_) + "\n");
    table_.clear();
}

WrappingBuffer::int_type WrappingBuffer::overflow(int_type c)
{
    // No put area is ever set, so every character arrives here one at a time. EOF returns not_eof
    // to report success without storing anything.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (traits_type::to_char_type(c) == '\n')
        emit_line(true);
    else
        line_ += traits_type::to_char_type(c);
    return c;
}

int WrappingBuffer::sync()
{
    // Held table rows come first, then the partial line without a break, so a prompt shows before
    // input is read. The target is synced too.
    emit_table();
    if (!line_.empty()) emit_line(false);
    return target_->pubsync();
}

void WrappingBuffer::emit_line(bool ended)
{
    if (ended) {
        const TableShape shape = table_shape(line_);
        // A held table ends at a line of another shape or at a line with no separators. Held
        // separators at {5,12} followed by a row at {5,14} flush the held table and start a new
        // one.
        if (!table_.empty() && !(shape.separators.size() && table_shape(table_[0]) == shape)) emit_table();
        if (!shape.separators.empty()) {
            table_.push_back(std::move(line_));
            // A moved-from string's contents are unspecified; clear() makes line_ empty for
            // certain.
            line_.clear();
            return;
        }
    }
    emit_table();
    // An unfinished line, one written at a flush, is never held as a table row.
    write(wrap_line(line_, width_) + (ended ? "\n" : ""));
    line_.clear();
}

// Members are set up in declaration order, so original_ holds the stream's buffer before buffer_
// is built on it.
WrappedOutput::WrappedOutput(std::ostream& out, std::size_t width)
    : out_(out), original_(out.rdbuf()), buffer_(std::make_unique<WrappingBuffer>(original_, width))
{
    out_.rdbuf(buffer_.get());
}

WrappedOutput::~WrappedOutput()
{
    // The flush calls sync() on the wrapping buffer, emitting held rows and the partial line
    // before the original buffer returns.
    out_.flush();
    out_.rdbuf(original_);
}

std::size_t edit_distance(std::string_view a, std::string_view b)
{
    // Optimal string alignment: Levenshtein plus the swap of two neighbours.
    // Three rows of the table at a time (two before this one, for a swap),
    // so that a long text costs time, not memory.
    const std::size_t n = a.size(), m = b.size();
    // before is row i-2, last is row i-1, and row is the one being filled.
    std::vector<std::size_t> before(m + 1), last(m + 1), row(m + 1);
    // From the empty prefix of a, reaching j characters of b takes j insertions.
    for (std::size_t j = 0; j <= m; ++j) last[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            // Deletion, insertion, or replacement (free when the characters match).
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            // A swap of neighbours costs one: "ab" to "ba" at i = j = 2 is before[0] + 1 = 1.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        // Rotates the rows. The old before becomes row and is written over in full on the next
        // pass.
        std::swap(last, row);
    }
    // last holds row n; when a is empty it is still row 0, giving m.
    return last[m];
}

std::string nearest(std::string_view name, const std::vector<std::string>& candidates)
{
    // About one edit per three characters, from 1 to 3: "ab" allows 1, "status" 2, and 12
    // characters 3.
    const std::size_t allowed = std::clamp<std::size_t>(name.size() / 3, 1, 3);
    std::string best;
    // Starts above allowed, so only candidates within it can win. Among equals the earliest wins,
    // since the comparison is strict.
    std::size_t best_distance = allowed + 1;
    for (const auto& c : candidates) {
        // Lengths further apart than `allowed` are more edits apart than
        // that: such a pair is not measured, so that a name of any length,
        // a hostile one among them, costs no more than a short one.
        const std::size_t apart = name.size() > c.size() ? name.size() - c.size() : c.size() - name.size();
        // An unmeasured pair gets best_distance, which cannot win unless the prefix rule lowers
        // it.
        std::size_t d = apart <= allowed ? edit_distance(name, c) : best_distance;
        const bool begins = name.size() >= 3 && c.size() > name.size() &&
                            std::equal(name.begin(), name.end(), c.begin(),
                                       [](char x, char y) { return lower(x) == lower(y); });
        // Example: "tim" against "timeout": the lengths are 4 apart, more than the 1 allowed, but
        // the prefix gives d = 1 < 2, so "timeout" is chosen if nothing nearer came first.
        if (begins) d = std::min(d, allowed);
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

} // namespace rgl::host

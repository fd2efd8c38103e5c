// How regola-host's output fits where it goes: the width of the terminal
// (text is wrapped at word boundaries to it), and colour for refusals and
// failures, only on a terminal, never when NO_COLOR holds a value or TERM
// is "dumb".
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace rgl::host {

// The standard streams, by the numbers the C library gives them.
enum class Stream { In = 0, Out = 1, Err = 2 };

bool is_terminal(Stream s);

// The width to wrap to: COLUMNS when it holds a number, else the terminal's
// width, else 100 (a pipe, a file).
std::size_t output_width(Stream s);

// Colour on `s`: a terminal, NO_COLOR unset or empty, and TERM not "dumb".
bool colour_wanted(Stream s);
// The same rule, from the variables' values (nullptr: unset).
bool colour_for(const char* no_color, const char* term, bool terminal);

enum class Tone { Plain, Bad, Good };
// `text` in red (Bad) or green (Good) when `colour`; as it is otherwise.
std::string paint(std::string_view text, Tone tone, bool colour);

// The columns `text` takes on a terminal: one per character (UTF-8), none
// for colour sequences.
std::size_t display_width(std::string_view text);
// `text` (one line, plain) in at most `width` columns: cut, with "...",
// when longer.
std::string fit_to_columns(std::string_view text, std::size_t width);

// `text` (one line, no line break) broken at blanks into lines of at most
// `width` columns where words allow; a word longer than a line stays whole.
// Lines after the first start with the line's hanging indent: its leading
// blanks and marker ("- ", "* ", "| ", "> ", "!! ", "=> ", "# ", "1. "; a
// "|" is repeated, so that a box stays a box), or, in a table (columns
// parted by two blanks or more), the start of the last column begun.
std::string wrap_line(std::string_view text, std::size_t width);

// The rows of a table whose columns are parted by " | " (after the same
// indent, and the "| " of a box), laid out again to fit `width`: the widest
// column is made narrower and its cells wrapped at word boundaries onto
// more lines, the other columns staying where they are. Rows that fit stay
// as they are. Returns the lines, each without its line break.
std::vector<std::string> fit_table(const std::vector<std::string>& rows, std::size_t width);

// A stream buffer that wraps what goes through it, line by line, into
// another one; a flush writes out what the line holds so far (a prompt) and
// the line after it is wrapped on its own. The rows of a table are held
// until the table ends, and laid out together (fit_table).
class WrappingBuffer : public std::streambuf {
public:
    WrappingBuffer(std::streambuf* target, std::size_t width) : target_(target), width_(width) {}
    ~WrappingBuffer() override;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void emit_line(bool ended);
    void emit_table();
    void write(const std::string& text);

    std::streambuf* target_;
    std::size_t width_;
    std::string line_;
    std::vector<std::string> table_; // the rows of the table being printed
};

// While it lives, what `out` prints is wrapped to `width` columns.
class WrappedOutput {
public:
    WrappedOutput(std::ostream& out, std::size_t width);
    ~WrappedOutput();
    WrappedOutput(const WrappedOutput&) = delete;
    WrappedOutput& operator=(const WrappedOutput&) = delete;

private:
    std::ostream& out_;
    std::streambuf* original_;
    std::unique_ptr<WrappingBuffer> buffer_;
};

// Near misses: the number of single-character edits (insert, delete,
// replace, swap two neighbours) from `a` to `b`, without regard to ASCII case.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate `name` most likely misspells, for "did you mean": the same
// but for case, one that begins with it, or one a few edits away (about one
// in three characters); empty when none is that near.
std::string nearest(std::string_view name, const std::vector<std::string>& candidates);

} // namespace rgl::host

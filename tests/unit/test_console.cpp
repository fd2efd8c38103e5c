/*
 * Tests the console helpers used for terminal output. These are wrapping with a hanging indent,
 * cutting to a column count, the WrappedOutput stream wrapper, colour selection, did-you-mean name
 * matching and table narrowing. Widths are always measured by display_width, which counts an
 * accented letter as one column and an ANSI colour sequence as none.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "host/io/console.h"

using namespace rgl::host;

namespace {

// Every line of `text`, checked against the width.
void fits(const std::string& text, std::size_t width)
{
    // Splits on '\n' only, so each wrapped line is checked on its own against the width.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        EXPECT_LE(display_width(line), width) << "[" << line << "]";
}

} // namespace

// A continued line repeats the hanging indent of the line it came from. Plain leading blanks are
// kept, a "- " item adds two more blanks, and a "|" box prefix is repeated. A table row continues
// under the start of its last column, 24 blanks after "  |" here.
TEST(Console, WrapsAtWordBoundariesWithTheLinesHangingIndent)
{
    const std::string prose = "  The doctor adds VISITA CARDIOLOGICA DI CONTROLLO (line controllo) to the "
                              "prescription, which the rule checks against the regional catalogue.";
    const std::string box = "      | Il termine deve essere compreso tra 0 e 12 mesi; per le visite di controllo "
                            "oncologico il termine massimo e' di 60 mesi.";
    const std::string table = "  | 1  B  entro 10 giorni  Dolore toracico atipico in paziente con fattori di rischio "
                              "cardiovascolare multipli";
    struct Case {
        std::string in;
        std::size_t width;
        std::string out;
    } cases[] = {
        {"short", 60, "short"},
        {prose, 120, "  The doctor adds VISITA CARDIOLOGICA DI CONTROLLO (line controllo) to the prescription, "
                     "which the rule checks against\n  the regional catalogue."},
        {prose, 60, "  The doctor adds VISITA CARDIOLOGICA DI CONTROLLO (line\n"
                    "  controllo) to the prescription, which the rule checks\n"
                    "  against the regional catalogue."},
        {"  - line new: Priorita set to \"B\", IgnoraPriorita set to True, Diagnosi set to \"Dolore toracico\"", 60,
         "  - line new: Priorita set to \"B\", IgnoraPriorita set to\n"
         "    True, Diagnosi set to \"Dolore toracico\""},
        {box, 60, "      | Il termine deve essere compreso tra 0 e 12 mesi; per\n"
                  "      | le visite di controllo oncologico il termine massimo\n"
                  "      | e' di 60 mesi."},
        {table, 60, "  | 1  B  entro 10 giorni  Dolore toracico atipico in\n"
                    "  |                        paziente con fattori di rischio\n"
                    "  |                        cardiovascolare multipli"},
        {table, 120, table},
        // A word longer than the line stays whole.
        {"  - runs https://example.invalid/a/very/long/address/that/does/not/fit/anywhere/at/all/x", 40,
         "  - runs\n    https://example.invalid/a/very/long/address/that/does/not/fit/anywhere/at/all/x"},
        // Accented letters count once; colour counts nothing.
        {"àèìòù àèìòù", 11, "àèìòù àèìòù"},
        {"\x1b[31mrifiutata\x1b[0m ok", 12, "\x1b[31mrifiutata\x1b[0m ok"},
        // A prompt keeps its closing blank.
        {"Choice (1-3, Annulla; Enter = Differita): ", 60, "Choice (1-3, Annulla; Enter = Differita): "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_line(c.in, c.width), c.out) << c.in << " at " << c.width;
        // The https case is skipped by fits because its single word is longer than the width and
        // is left whole.
        if (c.in.find("https") == std::string::npos) fits(wrap_line(c.in, c.width), c.width);
    }
}

// The progress line is redrawn in place: it must never wrap, and a cut must
// not split a character.
TEST(Console, FitToColumnsCutsWholeCharacters)
{
    struct Case {
        std::string in;
        std::size_t width;
        std::string out;
    };
    // The ellipsis takes three columns out of the width. For "città" at 11 that leaves 8 columns,
    // "[1/3] ci". At 15, "perché" fits whole because é counts as one column, though it is two
    // bytes. At a width of 2 even the ellipsis is cut to "..".
    const std::vector<Case> cases{
        {"[1/3] a.json", 12, "[1/3] a.json"},
        {"[1/3] abc.json", 12, "[1/3] abc..."},
        {"[1/3] città.json", 11, "[1/3] ci..."},
        {"[1/3] perché.json", 12, "[1/3] per..."},
        {"[1/3] perché.json", 15, "[1/3] perché..."},
        {"abcdef", 2, ".."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_to_columns(c.in, c.width), c.out) << c.in << " at " << c.width;
        EXPECT_LE(display_width(fit_to_columns(c.in, c.width)), c.width) << c.in;
    }
}

// WrappedOutput wraps each line written through out at 20 columns. Text with no newline, such as a
// prompt, passes through on a flush. "rest" appears only once wrapped is destroyed at the end of
// the block, so it joins the prompt's line unwrapped.
TEST(Console, WrappedOutputWrapsEachLineAndFlushesPrompts)
{
    std::ostringstream target;
    {
        std::ostream out(target.rdbuf());
        WrappedOutput wrapped(out, 20);
        out << "one two three four five six\n  - alpha beta gamma delta\nPrompt: " << std::flush;
        EXPECT_EQ(target.str(), "one two three four\nfive six\n  - alpha beta gamma\n    delta\nPrompt: ");
        out << "rest";
    }
    EXPECT_EQ(target.str(), "one two three four\nfive six\n  - alpha beta gamma\n    delta\nPrompt: rest");
}

// Tone::Plain is never painted, even when colour is asked for.
TEST(Console, ColourOnlyWhenAsked)
{
    EXPECT_EQ(paint("refused", Tone::Bad, false), "refused");
    EXPECT_EQ(paint("refused", Tone::Bad, true), "\x1b[31mrefused\x1b[0m");
    EXPECT_EQ(paint("passed", Tone::Good, true), "\x1b[32mpassed\x1b[0m");
    EXPECT_EQ(paint("plain", Tone::Plain, true), "plain");

    // NO_COLOR declines colour only when it holds something; a dumb
    // terminal gets none; a pipe never does.
    struct Case {
        const char* no_color;
        const char* term;
        bool terminal, colour;
    } cases[] = {
        {nullptr, "xterm", true, true},  {"", "xterm", true, true},    {"1", "xterm", true, false},
        {"0", nullptr, true, false},     {nullptr, "dumb", true, false}, {"", "dumb", true, false},
        {nullptr, nullptr, true, true},  {nullptr, "xterm", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colour_for(c.no_color, c.term, c.terminal), c.colour)
            << "NO_COLOR=" << (c.no_color ? c.no_color : "(unset)") << " TERM=" << (c.term ? c.term : "(unset)");
}

// Matching ignores case: "TEST" gives "test". A prefix of a candidate also matches, so "lint"
// finds "lint-rao" although it is four edits away. "Prioritaxxx" is three edits from "Priorita"
// and matches, while one more letter matches nothing. The million-letter name checks that an
// overlong name gets no match.
TEST(Console, NearestNameForDidYouMean)
{
    const std::vector<std::string> commands{"test", "run", "play", "import", "lint-rao"};
    const std::vector<std::string> members{"Descrizione", "CodiceDMR", "Tipo", "Flag03", "Priorita"};
    struct Case {
        std::string name;
        const std::vector<std::string>& among;
        std::string nearest;
    } cases[] = {
        {"lint", commands, "lint-rao"},
        {"tset", commands, "test"},
        {"rnu", commands, "run"},
        {"imprt", commands, "import"},
        {"TEST", commands, "test"},
        {"deploy", commands, ""},
        {"x", commands, ""},
        {"Descrizone", members, "Descrizione"},
        {"descrizione", members, "Descrizione"},
        {"Descr", members, "Descrizione"},
        {"Priority", members, "Priorita"},
        {"Flag3", members, "Flag03"},
        {"Colore", members, ""},
        // At most three edits, however long the name: one far longer than
        // every candidate is none of them.
        {"Prioritaxxx", members, "Priorita"},
        {"Prioritaxxxx", members, ""},
        {"Descrizione" + std::string(1 << 20, 'e'), members, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(nearest(c.name, c.among), c.nearest) << c.name;
    // A swap of two adjacent letters counts as one edit, and case is not counted. So "Descrizione"
    // to "dsecrizoine" is two edits, one for each swap, "es" and "io".
    EXPECT_EQ(edit_distance("beforeadd", "beforadd"), 1u);
    EXPECT_EQ(edit_distance("ab", "ba"), 1u);
    EXPECT_EQ(edit_distance("", "abc"), 3u);
    EXPECT_EQ(edit_distance("abc", ""), 3u);
    EXPECT_EQ(edit_distance("Descrizione", "dsecrizoine"), 2u);
    EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
}

// At 120 columns the table already fits and comes back unchanged. At 60 only the widest column,
// Indicazioni, is wrapped within its own width. The other cells of a continuation row are left
// blank, and the separators stay aligned.
TEST(Console, TablesNarrowTheirWidestColumn)
{
    const std::vector<std::string> rows = {
        "      |   # | Indicazioni cliniche raccomandate                            | Priorità | Tempo max attesa",
        "      |   0 | INDICAZIONI CLINICHE NON PREVISTE*                           | u        | 24 ore",
        "      |   1 | Lesione pigmentata con modificazioni recenti di forma        | b        | 10 gg",
    };
    EXPECT_EQ(fit_table(rows, 120), rows);
    EXPECT_EQ(fit_table(rows, 60), (std::vector<std::string>{
                                        "      |   # | Indicazioni      | Priorità | Tempo max attesa",
                                        "      |     | cliniche         |          |",
                                        "      |     | raccomandate     |          |",
                                        "      |   0 | INDICAZIONI      | u        | 24 ore",
                                        "      |     | CLINICHE NON     |          |",
                                        "      |     | PREVISTE*        |          |",
                                        "      |   1 | Lesione          | b        | 10 gg",
                                        "      |     | pigmentata con   |          |",
                                        "      |     | modificazioni    |          |",
                                        "      |     | recenti di forma |          |",
                                    }));

    // Through the stream: the table's rows are laid out together, the line after it on its own.
    std::ostringstream target;
    {
        std::ostream out(target.rdbuf());
        WrappedOutput wrapped(out, 60);
        for (const auto& r : rows) out << r << "\n";
        out << "      | [Ok (disabled)]  [Ignora]  [Annulla]\n";
    }
    std::istringstream lines(target.str());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(display_width(line), 60u) << line;
    // The 3 rows become 10 lines, and the button line that follows is written on its own as the
    // 11th, not laid out as part of the table.
    EXPECT_EQ(count, 11u) << target.str();
}

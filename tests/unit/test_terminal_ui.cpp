// The doctor at the terminal: answers typed line by line, wrong ones asked
// again, end of input closing the dialog as its close box would; the forms
// driven through their models, so that OK stays disabled as they say.
#include <gtest/gtest.h>

#include <sstream>

#include "host/linux/terminal_ui.h"
#include "priority/frm_tempistica.h"
#include "oncology/frm_quesiti.h"
#include "rao/frm_lista_rao.h"

using namespace rgl;
using namespace rgl::host;

namespace {

struct Terminal {
    explicit Terminal(const std::string& typed) : in(typed) {}
    std::istringstream in;
    std::ostringstream out;
    TerminalUi ui{in, out, true};
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The timing dialog of a control visit, answered with what `t` has typed.
void play_timing(Terminal& t, frmTempistica& form)
{
    form.set_intestazione(u"VISITA CARDIOLOGICA DI CONTROLLO");
    t.ui.show_modal(form);
}

TaskDialogSettings priority_dialog()
{
    TaskDialogSettings d;
    d.properties = {{"WindowTitle", Variant(u"Priorità")},
                    {"MainInstructionText", Variant(u"RX DEL TORACE")},
                    {"CommonButtons", Variant(int32_t{8})}};
    d.buttons = {{Variant(int32_t{101}), Variant(u"Urgente\nentro 72 ore")},
                 {Variant(int32_t{102}), Variant(u"Breve\nentro 10 giorni")}};
    d.enabling = {{Variant(int32_t{102}), Variant(false)}};
    return d;
}

TaskDialogSettings warning_dialog()
{
    TaskDialogSettings d;
    d.properties = {{"WindowTitle", Variant(u"RAO Veneto")},
                    {"CommonButtons", Variant(int32_t{9})},
                    {"DefaultButton", Variant(int32_t{8})},
                    {"VerificationText", Variant(u"Non mostrare più questo messaggio")}};
    return d;
}

} // namespace

TEST(TerminalUi, MessageBoxes)
{
    struct Case {
        int style;
        std::string typed;
        int answer;
        std::vector<std::string> said;
    } cases[] = {
        {64, "1\n", vbOK, {"* Message box \"DIV Oravav\" (OK, information icon)", "  | ECO", "answer: OK"}},
        {292, "\n", vbNo, {"(1 = Yes, 2 = No; Enter = No)", "answer: No"}},
        {292, "forse\n3\nYES\n", vbYes,
         {"Please answer 1 = Yes or 2 = No; s\xC3\xAC (si, s, yes, y) or no (n); Enter for No.", "answer: Yes"}},
        {292, "2\n", vbNo, {"answer: No"}},
        // Yes and no as an Italian doctor types them, in any case.
        {292, "s\xC3\xAC\n", vbYes, {"answer: Yes"}},
        {292, "S\xC3\x8C\n", vbYes, {"answer: Yes"}},
        {292, "si\n", vbYes, {"answer: Yes"}},
        {292, "S\n", vbYes, {"answer: Yes"}},
        {292, "y\n", vbYes, {"answer: Yes"}},
        {292, "No\n", vbNo, {"answer: No"}},
        {292, "n\n", vbNo, {"answer: No"}},
        // ...but not where there is no Yes to give.
        {64, "s\xC3\xAC\n1\n", vbOK, {"Please answer 1 = OK; Enter for OK.", "answer: OK"}},
        // End of input: the close box, where there is one.
        {292, "", vbNo, {"end of input: the box is closed, which answers No"}},
        {1, "", vbCancel, {"answers Cancel"}},
        {64, "", vbOK, {"answers OK"}},
    };
    for (const auto& c : cases) {
        Terminal t(c.typed);
        EXPECT_EQ(t.ui.message_box(u"ECO\r\n\r\nTesto", c.style, u"DIV Oravav"), c.answer) << c.typed;
        for (const auto& part : c.said) EXPECT_TRUE(has(t.out.str(), part)) << part << "\nin:\n" << t.out.str();
    }
}

TEST(TerminalUi, TaskDialogs)
{
    struct Case {
        TaskDialogSettings dialog;
        std::string typed;
        TaskDialogAnswer answer;
        std::vector<std::string> said;
    } cases[] = {
        {priority_dialog(), "1\n", {false, 101, false}, {"  | 1. Urgente\n", "  |    entro 72 ore\n",
                                                        "  | 2. Breve", "(disabled)", "answer: 1. Urgente (101)"}},
        {priority_dialog(), "2\n9\nok\ncancel\n", {true, 8, false},
         {"Choice (1-2 (a number or a label) or 3 = Annulla)", "That button is disabled.",
          "Please answer 1-2 (a number or a label) or 3 = Annulla, or a command link's label.", "answer: Annulla"}},
        // The common buttons have numbers too, after the links.
        {priority_dialog(), "3\n", {true, 8, false}, {"answer: Annulla"}},
        // A command link by its label, as the doctor reads it; the common
        // buttons by the host's Italian captions.
        {priority_dialog(), "breve\nURGENTE\n", {false, 101, false}, {"That button is disabled.", "answer: 1. Urgente (101)"}},
        {priority_dialog(), "entro 72 ore\nAnnulla\n", {true, 8, false}, {"Please answer", "answer: Annulla"}},
        {priority_dialog(), "", {true, 8, false}, {"end of input: the dialog is closed, which cancels it"}},
        {warning_dialog(), "y\n\n", {true, 8, true},
         {"  | [OK]  [Annulla]\n", "  | [ ] Non mostrare più questo messaggio",
          "Choice (1 = OK or 2 = Annulla; Enter = Annulla)",
          "answer: Annulla, \"Non mostrare più questo messaggio\" ticked"}},
        {warning_dialog(), "boh\nn\nOK\n", {false, 1, false},
         {"Please answer s\xC3\xAC (si, s, yes, y) or no (n); Enter for no.", "answer: OK"}},
        {warning_dialog(), "s\xC3\xAC\n1\n", {false, 1, true}, {"answer: OK, \"Non mostrare"}},
        {warning_dialog(), "s\n2\n", {true, 8, true}, {"answer: Annulla, \"Non mostrare"}},
        {warning_dialog(), "no\n4\n1\n", {false, 1, false},
         {"Please answer 1 = OK or 2 = Annulla; Enter for Annulla.", "answer: OK"}},
        {warning_dialog(), "y\n", {true, 8, true}, {"end of input"}},
    };
    for (const auto& c : cases) {
        Terminal t(c.typed);
        const TaskDialogAnswer a = t.ui.show_task_dialog(c.dialog);
        EXPECT_EQ(a.cancel, c.answer.cancel) << c.typed;
        EXPECT_EQ(a.result, c.answer.result) << c.typed;
        EXPECT_EQ(a.verification, c.answer.verification) << c.typed;
        for (const auto& part : c.said) EXPECT_TRUE(has(t.out.str(), part)) << part << "\nin:\n" << t.out.str();
    }
}

TEST(TerminalUi, TimingDialogKeepsOkAsTheModelSays)
{
    struct Case {
        std::string typed;
        bool cancelled;
        std::string note;
        std::vector<std::string> said;
    } cases[] = {
        {"3\n6\nmesi\no\n", false, "Controllo da eseguire da 3m a 6m.", {"da [1] (Enter keeps it): 3", "[OK]  [Annulla]"}},
        // Each box is checked as it is typed, and asked again saying why;
        // Enter keeps the box's last valid value (here none: the end is
        // still empty), and OK then stays disabled, saying why, until the
        // fields are changed.
        {"6\n2\n\n\no\nc\n2\n6\n1\no\n", false, "Controllo da eseguire da 2g a 6g.",
         {"\"2\" will not do: the end must not come before the start (6).", "a [] (Enter keeps it):",
          "[OK (disabled)]", "  OK is disabled: the end must be a number greater than 0.\n",
          "OK is disabled: the end must be a number greater than 0; change the fields (c), or a to cancel.",
          "o = OK, a = Annulla"}},
        // A refused start leaves the one before it, which OK takes.
        {"0\n\n5\n\no\n", false, "Controllo da eseguire da 1g a 5g.",
         {"\"0\" will not do: the start must be a number greater than 0, such as 30 or 1,5."}},
        {"1,5\n3x\n3\nore\no\n", false, "Controllo da eseguire da 1,5h a 3h.",
         {"\"3x\" will not do: the end must be a number greater than 0"}},
        {"\n\n\n\n", true, "", {"OK is disabled: the end must be a number greater than 0.", "(Enter does nothing here)"}},
        {"2\nx\n\n\no\n", true, "", {"OK is disabled: the end must be a number greater than 0;"}},
        {"\n\nsettimane\nore\n\n", true, "",
         {"No such entry: answer a number from 1 to 3 or an entry (giorni, mesi or ore); Enter keeps \"giorni\".",
          "(Enter does nothing here)", "end of input"}},
        {"3\n6\n\nx\na\n", true, "",
         {"Please answer o (OK), a (Annulla), c (change the fields) or esc (the Esc key); Enter presses the default "
          "button."}},
        {"3\n6\n\na\n", true, "", {}},
        {"3\n6\n\nesc\n", true, "", {}},
        {"3\n", true, "", {"end of input: the window's close box"}},
    };
    for (const auto& c : cases) {
        Terminal t(c.typed);
        frmTempistica form;
        play_timing(t, form);
        EXPECT_FALSE(form.loaded());
        EXPECT_EQ(form.esito().confermato, !c.cancelled) << c.typed << "\n" << t.out.str();
        EXPECT_EQ(to_utf8(form.esito().nota), c.note) << t.out.str();
        for (const auto& part : c.said) EXPECT_TRUE(has(t.out.str(), part)) << part << "\nin:\n" << t.out.str();
        EXPECT_TRUE(has(t.out.str(), "(the form frmTempistica is closed)"));
    }
}

// The value a box of the timing dialog offers in brackets, and keeps on
// Enter, is its last valid one: never a value just refused.
TEST(TerminalUi, TimingDialogOffersTheLastValidValue)
{
    struct Case {
        std::string typed;
        std::vector<std::string> prompts; // "da [1]", "a []"... in the order asked
        std::string note;
    } cases[] = {
        // A valid end, then a wrong one when the fields are changed: [3] stays.
        {"2\n3\n\nc\n\nmesi\n\n\no\n", {"da [1]", "a []", "da [2]", "a [3]", "a [3]"},
         "Controllo da eseguire da 2g a 3g."},
        // Two refusals in a row: the start offered is still the first one.
        {"0\nx\n4\n8\n\no\n", {"da [1]", "da [1]", "da [1]", "a []"}, "Controllo da eseguire da 4g a 8g."},
        // An end refused for coming before the start leaves the box empty.
        {"6\n2\n\n\nc\n\n9\n\no\n", {"da [1]", "a []", "a []", "da [6]", "a []"},
         "Controllo da eseguire da 6g a 9g."},
        // Enter right after a refusal keeps the value before it.
        {"0\n\n5\n\no\n", {"da [1]", "da [1]", "a []"}, "Controllo da eseguire da 1g a 5g."},
    };
    for (const auto& c : cases) {
        Terminal t(c.typed);
        frmTempistica form;
        play_timing(t, form);
        std::vector<std::string> prompts;
        std::istringstream lines(t.out.str());
        for (std::string line; std::getline(lines, line);) {
            const auto start = line.find_first_not_of(' ');
            const auto end = line.find("] (Enter keeps it)");
            if (start != std::string::npos && end != std::string::npos && (line.compare(start, 3, "da ") == 0 ||
                                                                           line.compare(start, 2, "a ") == 0))
                prompts.push_back(line.substr(start, end + 1 - start));
        }
        EXPECT_EQ(prompts, c.prompts) << c.typed << "\n" << t.out.str();
        EXPECT_TRUE(form.esito().confermato) << c.typed << "\n" << t.out.str();
        EXPECT_EQ(to_utf8(form.esito().nota), c.note) << c.typed << "\n" << t.out.str();
    }
}

TEST(TerminalUi, QuestionnaireAsksEveryList)
{
    Terminal t("pT2\n?\n7\nzz\nm0\n4\n2\n\no\n");
    frmQuesiti form;
    t.ui.show_modal(form);
    EXPECT_TRUE(form.esito().confermato) << t.out.str();
    EXPECT_EQ(to_utf8(form.esito().nota),
              "Codifica Stadiazione T:pT2-Codifica Stadiazione N:N0-Codifica Stadiazione M:M0-Codifica Finalita "
              "Trattamento:MCT-Codifica Linea Trattamento:I-Codifica Mutazione Molecolare:NA. ");
    for (const char* part : {"Classificazione N: [ND - Non Noto] (49 entries, ? lists them",
                             "    7. N0\n", "No such entry: answer a number from 1 to",
                             "Linea trattamento: [NA  - Non Applicabile] (1 NA  - Non Applicabile, 2 I - Prima"})
        EXPECT_TRUE(has(t.out.str(), part)) << part << "\nin:\n" << t.out.str();
}

TEST(TerminalUi, RaoListByRowNumbers)
{
    const std::string catalogue =
        "<rao><visite><visita><priorita>emergenza</priorita><indicazioni><diagnosi>Dolore toracico</diagnosi>"
        "</indicazioni></visita></visite><visite><visita><priorita>b</priorita><indicazioni><diagnosi>Dispnea"
        "</diagnosi></indicazioni><indicazioni><diagnosi>Altro (10%)**</diagnosi></indicazioni></visita></visite>"
        "</rao>";
    struct Case {
        std::string typed;
        bool cancelled;
        std::string chosen, priority;
        std::vector<std::string> said;
    } cases[] = {
        // Rows numbered from 1, as people count.
        {"1\no\n2\no\n", false, "Dispnea", "b",
         {"|   1 | Dolore toracico                   | EMERGENZA*** | INVIO AL PS", "***Emergenza:",
          "row 1: \"Dolore toracico\", EMERGENZA***, INVIO AL PS; Ok is disabled",
          "Ok is disabled: focus a row that can be chosen first.", "row 2: \"Dispnea\", b, 10 gg; Ok is enabled"}},
        {"d 1\nd 3\n", false, "Altro (10%)**", "b", {"Ok is disabled: the list stays open"}},
        // Grouped, each indication keeps its number; group rows have none.
        {"g 2\n1\n\n2\n\n", false, "Dispnea", "b",
         {"Grouped by Priorità", "  |     | [Priorità: EMERGENZA***]\n", "  |   1 | Dolore toracico",
          "  |     | [Priorità: b]\n", "  |   2 | Dispnea", "  |   3 | Altro (10%)**",
          "Ok is disabled: focus a row that can be chosen first.", "row 2: \"Dispnea\", b, 10 gg; Ok is enabled"}},
        {"g 3\n3\nOK\n", false, "Altro (10%)**", "b", {"Grouped by Tempo max attesa", "row 3: \"Altro (10%)**\""}},
        {"7\n0\ng 4\nx\nAnnulla\n", true, "", "",
         {"There is no row 7; rows go from 1 to 3.", "There is no row 0;", "Group by column 1, 2 or 3.",
          "Please type a row number"}},
        {"1\n", true, "", "", {"end of input: the window's close box"}},
    };
    for (const auto& c : cases) {
        Terminal t(c.typed);
        frmListaRAO form({Variant(), u"PRIMA VISITA CARDIOLOGICA", from_utf8(catalogue)});
        t.ui.show_modal(form);
        EXPECT_FALSE(form.loaded());
        EXPECT_EQ(form.esito().confermato, !c.cancelled) << c.typed << "\n" << t.out.str();
        EXPECT_EQ(to_utf8(form.esito().indicazione), c.chosen) << t.out.str();
        EXPECT_EQ(to_utf8(form.esito().priorita), c.priority);
        for (const auto& part : c.said) EXPECT_TRUE(has(t.out.str(), part)) << part << "\nin:\n" << t.out.str();
    }
}

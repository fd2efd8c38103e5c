/*
 * Tests the oncology questions form frmQuesiti, the code extraction EstraiCodice and the check
 * ControlloQuesitiOncologici. The fixture loads the form before each test. Tests drive the form
 * with select, click, key and close, then read it back through property, esito and describe. The
 * last two tests run the check against a CheckHost whose line "onco" already holds the fixed note
 * "Prima. ". They verify that the form's note is appended only when the form is confirmed, and
 * that closing it refuses the line.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/failure.h"
#include "oncology/frm_quesiti.h"
#include "oncology/quesiti_oncologici.h"
#include "test_check_host.h"

using namespace rgl;

namespace {

// Reads the List property of ComboBox1(lista) as an array and turns each item into text, keeping
// entries exactly as stored, trailing blanks included; lista is the control index, 0 to 5 in these
// tests.
std::vector<Text> voci(const Form& f, int lista)
{
    const Variant v = f.property("ComboBox1(" + std::to_string(lista) + ").List");
    std::vector<Text> out;
    for (const Variant& e : v.to_array().items) out.push_back(e.to_text());
    return out;
}

// The note a confirmation gives when every list is left on its first entry: ND for the first three
// lists and NA for the last three, each taken from the first entry by EstraiCodice.
constexpr TextView kNotaPredefinita =
    u"Codifica Stadiazione T:ND-Codifica Stadiazione N:ND-Codifica Stadiazione M:ND-Codifica Finalita "
    u"Trattamento:NA-Codifica Linea Trattamento:NA-Codifica Mutazione Molecolare:NA. ";

} // namespace

// EstraiCodice keeps the text before the first " - " and trims blanks, so "NA  - Non Applicabile"
// gives "NA" and " - x" gives empty. Without a dash between blanks the whole entry stays, trimmed:
// "a -b" stays whole, "N1 (FIGO IVA) " loses its blank. Only the first separator counts, so "A - B
// - C" gives "A".
TEST(EstraiCodice, TextBeforeTheFirstSeparator)
{
    struct Case {
        TextView voce, codice;
    } cases[] = {
        {u"ND - Non Noto", u"ND"},
        {u"NA  - Non Applicabile", u"NA"},
        {u">IV - Maggiore Quarta", u">IV"},
        {u"EGFR - Mutazioni EGFR esoni 18,19,29,21", u"EGFR"},
        {u"T1 (FIGO I)", u"T1 (FIGO I)"},
        {u"pN0(i-)", u"pN0(i-)"},
        {u"T4b (labb.-cav. Or.)", u"T4b (labb.-cav. Or.)"},
        {u"N1 (FIGO IVA) ", u"N1 (FIGO IVA)"},
        {u"A - B - C", u"A"},
        {u" - x", u""},
        {u"", u""},
        {u"a -b", u"a -b"},
    };
    for (const auto& c : cases) EXPECT_EQ(EstraiCodice(c.voce), c.codice) << to_utf8(c.voce);
}

// SetUp loads the form, so every test starts with the form shown and each list on its first entry.
class Quesiti : public ::testing::Test {
protected:
    void SetUp() override { form.load(); }
    frmQuesiti form;
};

TEST_F(Quesiti, ListsAsTheCatalogueGivesThem)
{
    EXPECT_FALSE(form.esito().confermato);
    EXPECT_EQ(form.property("Caption").to_text(), u"DIV - Oravav");
    EXPECT_EQ(form.property("Label1(0).Caption").to_text(), u"Visita Oncologica di controllo");
    EXPECT_EQ(form.property("Label1(4).Caption").to_text(), u"Finalità trattamento:");
    // Expected size, first and last entry of each of the six lists; after loading, each combo's
    // Text is its first entry.
    const std::size_t quante[] = {89, 49, 18, 4, 6, 4};
    const TextView prima[] = {u"ND - Non Noto",        u"ND - Non Noto",         u"ND - Non Noto",
                              u"NA - Non applicabile", u"NA  - Non Applicabile", u"NA - Non Applicabile"};
    const TextView ultima[] = {u"ypT0", u"pNX", u"pMX", u"MCT - Metastatica/localmente avanzata",
                               u">IV - Maggiore Quarta", u"ROS1 - Riarrangiamento ROS1"};
    for (int i = 0; i < 6; ++i) {
        const auto v = voci(form, i);
        EXPECT_EQ(v.size(), quante[i]) << i;
        EXPECT_EQ(v.front(), prima[i]) << i;
        EXPECT_EQ(v.back(), ultima[i]) << i;
        EXPECT_EQ(form.property("ComboBox1(" + std::to_string(i) + ").Text").to_text(), prima[i]);
    }
    const auto t = voci(form, 0);
    EXPECT_EQ(t[69], u"T4a (cavità orale)");
    // Entries that differ only in case are distinct: "TX" and "Tx" are counted together to expect
    // two, and "Mx" and "MX" sit at separate positions.
    EXPECT_EQ(std::count(t.begin(), t.end(), u"TX") + std::count(t.begin(), t.end(), u"Tx"), 2);
    const auto n = voci(form, 1);
    EXPECT_EQ(n[10], u"N1 (FIGO IVA) ");  // the trailing blank is part of the entry
    const auto m = voci(form, 2);
    EXPECT_EQ(m[11], u"Mx");
    EXPECT_EQ(m[12], u"MX");
}

TEST_F(Quesiti, OkAtOnceGivesTheDefaults)
{
    // OK on a freshly loaded form unloads it and confirms with the default note.
    form.click("Command1(1)");
    EXPECT_FALSE(form.loaded());
    EXPECT_TRUE(form.esito().confermato);
    EXPECT_EQ(form.esito().nota, kNotaPredefinita);
}

TEST_F(Quesiti, TheNoteCarriesTheChosenCodes)
{
    form.select("ComboBox1(0)", u"T1 (FIGO I)");
    form.select("ComboBox1(1)", u"pN0(mol-)");
    form.select("ComboBox1(2)", u"MX");
    form.select("ComboBox1(3)", u"MCT - Metastatica/localmente avanzata");
    form.select("ComboBox1(4)", u">IV - Maggiore Quarta");
    form.select("ComboBox1(5)", u"EGFR - Mutazioni EGFR esoni 18,19,29,21");
    // The T and N entries have no separator, so the note carries them whole; the last three lists
    // contribute only the code before " - ".
    form.click("Command1(1)");
    EXPECT_EQ(form.esito().nota,
              u"Codifica Stadiazione T:T1 (FIGO I)-Codifica Stadiazione N:pN0(mol-)-Codifica Stadiazione M:MX-"
              u"Codifica Finalita Trattamento:MCT-Codifica Linea Trattamento:>IV-Codifica Mutazione Molecolare:EGFR. ");

    form.load();  // every showing starts from the first entries
    form.select("ComboBox1(1)", u"N1 (FIGO IVA) ");
    EXPECT_EQ(form.property("ComboBox1(0).Text").to_text(), u"ND - Non Noto");
    form.click("Command1(1)");
    // The trailing blank of the selected entry is trimmed in the note, so the N code is followed
    // directly by "-".
    EXPECT_NE(form.esito().nota.find(u"Codifica Stadiazione N:N1 (FIGO IVA)-"), Text::npos);
}

TEST_F(Quesiti, UnknownEntriesAndControls)
{
    // select matches the entry text exactly, so leaving out the trailing blank or changing the
    // case fails. A list index of 6 fails, typing into a combo fails, and an unknown property
    // fails.
    EXPECT_THROW(form.select("ComboBox1(1)", u"N1 (FIGO IVA)"), Failure);  // without its blank
    EXPECT_THROW(form.select("ComboBox1(0)", u"tx "), Failure);
    EXPECT_THROW(form.select("ComboBox1(6)", u"ND - Non Noto"), Failure);
    EXPECT_THROW(form.type("ComboBox1(0)", u"T1"), Failure);
    EXPECT_THROW(form.property("ComboBox1(0).Colour"), Failure);
    EXPECT_EQ(form.property("ComboBox1(1).ListIndex").to_int(), 0);
}

TEST_F(Quesiti, NotConfirmed)
{
    // Each after a showing that was confirmed: its note does not carry over.
    for (int way = 0; way < 3; ++way) {
        form.click("Command1(1)");
        ASSERT_TRUE(form.esito().confermato);
        form.load();
        if (way == 0) form.click("Command1(0)");
        if (way == 1) form.key(FormKey::Esc);
        if (way == 2) form.close();
        EXPECT_FALSE(form.loaded());
        EXPECT_FALSE(form.esito().confermato);
        EXPECT_EQ(form.esito().nota, u"");
        form.load();
    }
    // OK is no default button: Enter does nothing.
    form.load();
    // Enter leaves the form loaded, so it is not bound to OK.
    form.key(FormKey::Enter);
    EXPECT_TRUE(form.loaded());
}

TEST_F(Quesiti, Describe)
{
    form.select("ComboBox1(2)", u"M1a");
    const Text d = form.describe();
    // describe gives the caption, then the labels; each list follows as "label: [current entry]
    // (count entries)", and the buttons line ends it.
    EXPECT_EQ(d.substr(0, d.find(u"Classificazione T:")),
              u"DIV - Oravav\nVisita Oncologica di controllo\nSpecificare le classificazioni di appartenza per poter "
              u"procedere alla prescrizione della prestazione\n");
    EXPECT_NE(d.find(u"Classificazione M: [M1a]  (18 entries)\n"), Text::npos);
    EXPECT_NE(d.find(u"Linea trattamento: [NA  - Non Applicabile]  (6 entries)\n"), Text::npos);
    EXPECT_TRUE(d.ends_with(u"[OK]  [Annulla]\n"));
}

namespace {

// A scenario with the line "onco" and the dialogs the doctor answers.
std::string scenario(const std::string& codice, const std::string& dialogs)
{
    // Builds a scenario with one line "onco" holding the given prescription code and the fixed
    // note "Prima. ", and one prescrizione.beforeadd step answered by the given dialogs.
    return R"({"lines": {"onco": {"CodicePrescrizione": ")" + codice +
           R"(", "NotaPrescrizioneFissa": "Prima. "}}, "steps": [{"event": "prescrizione.beforeadd", "dialogs": )" +
           dialogs + "}]}";
}

} // namespace

TEST(QuesitiOncologici, OnlyOncologyControlVisits)
{
    struct Case {
        const char* codice;
        bool mostrato;
    } cases[] = {
        {"89.01.F_1", true}, {"xx89.01.f_yy", true}, {"89.01.F1", false}, {"", false}, {"89.01.G_", false},
    };
    for (const auto& c : cases) {
        // The form, when shown, is confirmed at once; shown when not expected
        // (or not shown when expected) is a problem of the step.
        host::CheckHost h(
            scenario(c.codice, c.mostrato ? R"js([{"form": "frmQuesiti", "do": [{"click": "Command1(1)"}]}])js" : "[]"));
        Variant rifiuto = false;
        ControlloQuesitiOncologici(h.ui(), h.line("onco"), rifiuto);
        EXPECT_EQ(h.problems(), std::vector<std::string>{}) << c.codice;
        EXPECT_FALSE(rifiuto.to_bool());
        // On confirmation the default note is appended after the existing "Prima. "; otherwise the
        // note is left as it was.
        EXPECT_EQ(h.value("onco", "NotaPrescrizioneFissa").to_text(),
                  c.mostrato ? u"Prima. " + Text(kNotaPredefinita) : Text(u"Prima. "));
    }
}

TEST(QuesitiOncologici, CancelRefusesTheLine)
{
    // Closing with the close box refuses the line, leaves the note untouched and records no
    // AddNotaPrescrizioneFissa call on the host.
    host::CheckHost h(scenario("89.01.F_3", R"([{"form": "frmQuesiti", "do": [{"close": true}]}])"));
    Variant rifiuto = false;
    ControlloQuesitiOncologici(h.ui(), h.line("onco"), rifiuto);
    EXPECT_EQ(h.problems(), std::vector<std::string>{});
    EXPECT_TRUE(rifiuto.to_bool());
    EXPECT_EQ(h.value("onco", "NotaPrescrizioneFissa").to_text(), u"Prima. ");
    for (const std::string& call : h.calls()) EXPECT_EQ(call.find("AddNotaPrescrizioneFissa"), std::string::npos);
}

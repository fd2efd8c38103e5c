/*
 * Tests the reading of single fields out of a pipe-separated flag value through CampoFlag, the
 * comma-list membership test InLista, and the fixed identity that Regola reports. Each
 * table-driven case prints its input on failure, so a failing row can be found without a debugger.
 */
#include <gtest/gtest.h>

#include "checks/checks.h"
#include "core/failure.h"
#include "plugin/regola.h"
#include "rgl_version_text.h"

using namespace rgl;

// The fields, counted from "A1|0|N|X,Y|*||1|NO", are: Gruppo the first, StessaRicetta the second,
// Incluse the fourth, Quantita the fifth and SoloSpecialista the eighth. A field past the end
// reads as "". Blanks at both ends are trimmed, and one pass turns each ", " into ",". So "A11,
// B22" keeps one blank, while a trailing ", " is cut by the trimming first.
TEST(CampoFlag, ReadsFields)
{
    struct Case {
        TextView flag;
        Flag03 campo;
        TextView field;
    } cases[] = {
        {u"", Flag03::Gruppo, u""},
        {u"A1|0|N|X,Y|*||1|NO", Flag03::Gruppo, u"A1"},
        {u"A1|0|N|X,Y|*||1|NO", Flag03::Quantita, u"*"},
        {u"A1|0|N|X,Y|*||1|NO", Flag03::SoloSpecialista, u"NO"},
        {u"A1|0|N|X,Y|*", Flag03::TipoAccesso, u""},     // missing trailing fields
        {u"||||||1", Flag03::SoloSpecialista, u""},     // seven fields only
        {u"||| A11, B22 ", Flag03::Incluse, u"A11,B22"},
        {u"|||A11,  B22", Flag03::Incluse, u"A11, B22"}, // one pass: one blank stays
        {u"|||||||  NO ", Flag03::SoloSpecialista, u"NO"},
        {u"|||||||No", Flag03::SoloSpecialista, u"No"},
        {u"|", Flag03::StessaRicetta, u""},
        {u"|||A11, ", Flag03::Incluse, u"A11,"},         // ", " cut by the trimming
        {u"|||, B22|X", Flag03::Incluse, u",B22"},
        {u"|||A11 ,B22", Flag03::Incluse, u"A11 ,B22"},  // only ", " loses its blank
        {u"A1,| B2", Flag03::StessaRicetta, u"B2"},      // "," and " " in two fields
    };
    for (const auto& c : cases)
        EXPECT_EQ(CampoFlag(Variant(c.flag), c.campo).text(), c.field)
            << to_utf8(c.flag) << " field " << static_cast<int>(c.campo);
}

// A null flag is refused with Failure, but an Empty Variant reads as an empty field.
TEST(CampoFlag, NullFlagsCannotBeRead)
{
    EXPECT_THROW((void)CampoFlag(Variant::null(), Flag03::Gruppo), Failure);
    EXPECT_EQ(CampoFlag(Variant(), Flag03::Incluse).text(), u"");
}

// A flag that is not a text is first turned into its text: 2.5 gives "2.5" and true gives "True".
// That text has no '|', so any field after the first is "".
TEST(CampoFlag, FieldsOfFlagsThatAreNotTexts)
{
    EXPECT_EQ(CampoFlag(Variant(int32_t{12}), Flag03::Gruppo).text(), u"12");
    EXPECT_EQ(CampoFlag(Variant(2.5), Flag03::Gruppo).text(), u"2.5");
    EXPECT_EQ(CampoFlag(Variant(true), Flag03::Gruppo).text(), u"True");
    EXPECT_EQ(CampoFlag(Variant(int32_t{12}), Flag03::StessaRicetta).text(), u"");
}

// Code C is in list S when "," S "," contains "," C ",".
TEST(CampoFlag, InclusionListMembership)
{
    // Matching is case-sensitive and works on the text as given. A code holding commas therefore
    // matches consecutive entries, and an empty code matches any list with an empty entry.
    struct Case {
        TextView codice, lista;
        bool in;
    } cases[] = {
        {u"B22", u"A11,B22", true},
        {u"A11", u"A11,B22", true},
        {u"B2", u"A11,B22", false},
        {u"22", u"A11,B22", false},
        {u"b22", u"A11,B22", false},
        {u"A11,B22", u"A11", false},
        {u"A11,B22", u"X,A11,B22,Y", true},  // a code holding commas matches entries in a row
        {u"A11,B22", u"A11,X,B22", false},
        {u"B22", u"A11, B22", false},  // lists come from the field reader, blanks removed
        {u"", u"", true},              // ",," contains ",,"
        {u"", u"A11,,B22", true},
        {u"", u"A11", false},
        {u"A11", u"", false},
        {u"A11", u"A11,", true},
        {u"A11", u",A11", true},
        {u"A11", u"A11A11", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InLista(c.codice, c.lista), c.in) << to_utf8(c.codice) << " in " << to_utf8(c.lista);
}

namespace {
// Answers every message box with vbOK and shows no form, so a Regola can be built with no dialog
// appearing.
struct NoUi : Ui {
    int message_box(TextView, int, TextView) override { return vbOK; }
    void show_modal(Form&) override {}
};
} // namespace

TEST(Regola, Identity)
{
    NoUi ui;
    Regola r(ui);
    EXPECT_EQ(r.ID(), 83);
    EXPECT_EQ(r.Descrizione(), u"DIV Oravav");
    EXPECT_EQ(r.Help(), u"Regole prescrittive relative al catalogo CVP della Regione Veneto");
    EXPECT_EQ(r.CodiceRegioneASL(), u"050");
    EXPECT_EQ(r.Opzioni(), u"Attivo,Non attivo,Attivo senza LIP");
    EXPECT_EQ(r.Default(), 1);
    // The version is compared after conversion from the UTF-8 version text, since Versione returns
    // the wide text type.
    EXPECT_EQ(r.Versione(), from_utf8(RGL_VERSIONE_TEXT));  // the spellings: tests/version
}

/*
 * Implements the staging questionnaire: six fixed entry lists, a schema that exposes the form's
 * caption, labels, lists and buttons as properties, and the OK handler that turns the chosen
 * entries into a note. kClassificazioni ties list index i to its entries, its label Label1(i+1)
 * and its note prefix, so its row order fixes what ComboBox1(i) shows. load() sets the design-time
 * state, resets the answer and fills every list with its first entry chosen. select and focus
 * require a loaded form. Either button unloads the form, and only OK confirms.
 */
#include "oncology/frm_quesiti.h"

#include <span>
#include <string>

#include "core/failure.h"

namespace rgl {

namespace {

// Entries of the six lists, in the order they are shown. Upper and lower
// case are distinct entries ("TX" and "Tx"); blanks are part of an entry.
constexpr TextView kVociT[] = {
    u"ND - Non Noto", u"cT0", u"cT1a", u"cT1b", u"cT2a", u"cT2b", u"FIGO IVB", u"N1 (FIGO IIIC)", u"pT0",
    u"pT1", u"pT1a", u"pT1b", u"pT1c", u"pT2", u"pT2a", u"pT2b", u"pT2c", u"pT3", u"pT3a", u"pT3b", u"pT3c",
    u"pT4", u"pTis", u"pTX", u"T0", u"T1", u"T1 (FIGO I)", u"T1 a", u"T1 b", u"T1a", u"T1a (FIGO IA)",
    u"T1a1 (FIGO IA1)", u"T1a2 (FIGO IA2)", u"T1b", u"T1b (FIGO IB)", u"T1b1 (FIGO IB1)", u"T1b2 (FIGO IB2)",
    u"T1c", u"T1c (FIGO IC)", u"T1d", u"T1mic", u"T2", u"T2 (FIGO II)", u"T2a", u"T2a (FIGO IIA)",
    u"T2a1 (FIGO IIA1)", u"T2a2 (FIGO IIA2)", u"T2b", u"T2b (FIGO IIB)", u"T2c", u"T2c (FIGO IIC)", u"T2d",
    u"T3", u"T3 (FIGO IVA)", u"T3 (FIGO III)", u"T3 (FIGO IIIC)", u"T3a", u"T3a (FIGO IIIA)", u"T3b",
    u"T3b (FIGO IIIB)", u"T3c", u"T3c (FIGO IIIC)", u"T3d", u"T4", u"T4 (FIGO IVA)", u"T4 a", u"T4 b",
    u"T4 c", u"T4a", u"T4a (cavità orale)", u"T4a (FIGO IVA)", u"T4a (labbro)", u"T4a anaplastico", u"T4b",
    u"T4b (labb.-cav. Or.)", u"T4b anaplastico", u"T4c", u"T4d", u"Ta", u"Tis", u"Tis (DCIS)",
    u"Tis (FIGO 0)", u"Tis (LCIS)", u"Tis (Paget)", u"Tis pd", u"Tis pu", u"TX", u"Tx", u"ypT0",
};
// The blank at the end of "N1 (FIGO IVA) " is part of the entry, so select must be given it
// exactly; its code is "N1 (FIGO IVA)" once trimmed.
constexpr TextView kVociN[] = {
    u"ND - Non Noto", u"cN0", u"cN1", u"cN2", u"cN3", u"cNX", u"N0", u"N1", u"N1 (FIGO IIIC)",
    u"N1 (FIGO IIIC1)", u"N1 (FIGO IVA) ", u"N1 a (FIGO IIIA)", u"N1 b (FIGO IIIA)", u"N1a", u"N1b", u"N1c",
    u"N2", u"N2 (FIGO IIIC2)", u"N2 a (FIGO IIIB)", u"N2 b (FIGO IIIB)", u"N2 c (FIGO IIIC)", u"N2a", u"N2b",
    u"N2c", u"N3", u"N3 (FIGO IVA)", u"N3a", u"N3b", u"N3c", u"NX", u"Nx", u"pN0", u"pN0(i+)", u"pN0(i-)",
    u"pN0(mol+)", u"pN0(mol-)", u"pN1", u"pN1a", u"pN1b", u"pN1c", u"pN1mic", u"pN2", u"pN2a", u"pN2b",
    u"pN3", u"pN3a", u"pN3b", u"pN3c", u"pNX",
};
// "Mx" and "MX" are two entries, and select tells them apart.
constexpr TextView kVociM[] = {
    u"ND - Non Noto", u"M0", u"M0(i+)", u"M1", u"M1 (FIGO IVB)", u"M1 b", u"M1a", u"M1a (FIGO III)", u"M1b",
    u"M1b (FIGO IV)", u"M1c", u"Mx", u"MX", u"pM0", u"pM1", u"pM1a", u"pM1b", u"pMX",
};
constexpr TextView kVociFinalita[] = {
    u"NA - Non applicabile", u"ACT - Adiuvante", u"NACT - Neoadiuvante",
    u"MCT - Metastatica/localmente avanzata",
};
// The double blank in the first entry still gives the code "NA", because EstraiCodice trims what
// stands before " - ".
constexpr TextView kVociLinea[] = {
    u"NA  - Non Applicabile", u"I - Prima", u"II - Seconda", u"III - Terza", u"IV - Quarta",
    u">IV - Maggiore Quarta",
};
constexpr TextView kVociMutazione[] = {
    u"NA - Non Applicabile", u"EGFR - Mutazioni EGFR esoni 18,19,29,21", u"ALK - Riarrangiamento ALK_EML4",
    u"ROS1 - Riarrangiamento ROS1",
};

// One row per list; voci points into the constexpr arrays above, which live for the whole program.
struct Classificazione {
    std::span<const TextView> voci;
    TextView etichetta;  // Label1(1..6)
    TextView nota;       // what introduces the code in the note
};
// Sized by kListe, so a seventh row does not compile; a missing row would be left empty rather
// than refused.
constexpr Classificazione kClassificazioni[frmQuesiti::kListe] = {
    {kVociT, u"Classificazione T:", u"Codifica Stadiazione T:"},
    {kVociN, u"Classificazione N:", u"Codifica Stadiazione N:"},
    {kVociM, u"Classificazione M:", u"Codifica Stadiazione M:"},
    {kVociFinalita, u"Finalità trattamento:", u"Codifica Finalita Trattamento:"},
    {kVociLinea, u"Linea trattamento:", u"Codifica Linea Trattamento:"},
    {kVociMutazione, u"Mutazione molecolare:", u"Codifica Mutazione Molecolare:"},
};

// Heading and instruction, then each classification with its choice and
// the size of its list; OK before Annulla.
Text descrivi(const Form& f)
{
    // Reads each value through the schema's property getters, so the description shows what a
    // renderer reading the same properties would show.
    auto t = [&](std::string_view member, Prop p) { return property_text(f, member, p); };
    Text out = t("", Prop::Caption) + u"\n" + t("Label1(0)", Prop::Caption) + u"\n" + t("Label1(7)", Prop::Caption) + u"\n";
    // The first List declaration is ComboBox1; member(i) gives the control name under which each
    // list's properties are read.
    const ControlDecl& liste = *f.schema().first(ControlKind::List);
    for (int i = 0; i < liste.count; ++i) {
        const std::string lista = liste.member(i);
        // For list 3 this reads its label, its chosen entry and its entry count, 4.
        out += t("Label1(" + std::to_string(i + 1) + ")", Prop::Caption) + u" [" + t(lista, Prop::Content) + u"]  (" +
               t(lista, Prop::ListCount) + u" entries)\n";
    }
    // The buttons come last, described from the first Button declaration.
    return out + describe_buttons(f, *f.schema().first(ControlKind::Button));
}

} // namespace

const FormSchema& frmQuesiti::Schema()
{
    using F = frmQuesiti;
    constexpr PropertyOf<F> prop;
    // Built once, on the first call; the getters read the form passed to them, so every property
    // reflects its current state.
    static const FormSchema schema{
        "frmQuesiti",
        {
            {"", ControlKind::Form, 0, {prop(Prop::Caption, [](const F& f, int) { return Variant(f.caption()); })}},
            {"Label1", ControlKind::Label, 8, {prop(Prop::Caption, [](const F& f, int i) { return Variant(f.label(i)); })}},
            {"ComboBox1", ControlKind::List, kListe,
             {
                 prop(Prop::Content, [](const F& f, int i) { return Variant(f.list(i).text()); }),
                 prop(Prop::ListIndex, [](const F& f, int i) { return Variant(int32_t{f.list(i).indice}); }),
                 prop(Prop::ListCount, [](const F& f, int i) { return Variant(static_cast<int32_t>(f.list(i).voci.size())); }),
                 prop(Prop::List,
                      [](const F& f, int i) {
                          // Copies the entries into a Variant array on every read; the form's own
                          // list is not shared.
                          std::vector<Variant> voci(f.list(i).voci.begin(), f.list(i).voci.end());
                          return Variant(Array::vector(std::move(voci)));
                      }),
             },
             "Label1", 1},
            {"Command1", ControlKind::Button, 2, button_properties<F>(&F::button), {}, 0, {}, {1, 0}},
        },
        descrivi,
    };
    return schema;
}

// Only the first " - " counts: "NACT - Neoadiuvante" gives "NACT", and "T1a (FIGO IA)", which has
// none, gives itself.
Text EstraiCodice(TextView voce)
{
    const std::size_t sep = voce.find(u" - ");
    return trim(sep == TextView::npos ? voce : voce.substr(0, sep));
}

void frmQuesiti::load()
{
    // Design-time state.
    caption_ = u"DIV - Oravav";
    labels_[0] = u"Visita Oncologica di controllo";
    // Labels 1 to 6 come from the table, so their order follows kClassificazioni.
    for (int i = 0; i < kListe; ++i) labels_[static_cast<std::size_t>(i + 1)] = Text(kClassificazioni[i].etichetta);
    labels_[7] = u"Specificare le classificazioni di appartenza per poter procedere alla prescrizione della prestazione";
    // Empties the lists before CaricaClassificazioni appends to them, so a second load does not
    // double the entries.
    for (Lista& l : lists_) l = Lista{};
    buttons_[0] = Button{u"Annulla", true, false, true};
    buttons_[1] = Button{u"&OK", true, false, false};
    // Marked loaded before the load handler runs, as the handler's steps may need a loaded form.
    set_loaded(true);

    // Load handler.
    esito_da_capo();
    CaricaClassificazioni();
}

void frmQuesiti::CaricaClassificazioni()
{
    for (int i = 0; i < kListe; ++i) {
        Lista& l = lists_[static_cast<std::size_t>(i)];
        for (TextView v : kClassificazioni[i].voci) l.voci.emplace_back(v);
        // Choosing the first entry means OK always finds a chosen entry in every list.
        l.indice = 0;
    }
}

void frmQuesiti::select(std::string_view control, TextView entry)
{
    require_loaded();
    const int i = control_of(control, {ControlKind::List}, "list").index;
    Lista& l = lists_[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < l.voci.size(); ++k) {
        // Exact, case-sensitive comparison: "Tx" does not select "TX".
        if (l.voci[k] == entry) {
            l.indice = static_cast<int>(k);
            return;
        }
    }
    // On no match the list keeps its earlier choice and the call fails.
    fail(std::string(control) + " of frmQuesiti has no entry \"" + to_utf8(entry) + "\"");
}

void frmQuesiti::focus(std::string_view control)
{
    require_loaded();
    // Only checks that the name is a list or a button; focus changes no state.
    control_of(control, {ControlKind::List, ControlKind::Button}, "control");
}

void frmQuesiti::click(std::string_view control)
{
    click_button(buttons_, control, [this](int i) { Command1_Click(i); });
}

void frmQuesiti::key(FormKey key)
{
    press_key(buttons_, key, [this](int i) { Command1_Click(i); });
}

// With the first entry of every list chosen, OK gives "Codifica Stadiazione T:ND-Codifica
// Stadiazione N:ND-Codifica Stadiazione M:ND-Codifica Finalita Trattamento:NA-Codifica Linea
// Trattamento:NA-Codifica Mutazione Molecolare:NA. ".
void frmQuesiti::Command1_Click(int index)
{
    if (index == 1) {
        // Every list always has an entry chosen: nothing to validate.
        Text nota;
        for (int i = 0; i < kListe; ++i) {
            // The dash goes between codes, so none precedes the first prefix.
            if (i > 0) nota += u"-";
            nota += kClassificazioni[i].nota;
            nota += EstraiCodice(lists_[static_cast<std::size_t>(i)].text());
        }
        nota += u". ";
        conferma(std::move(nota));
    }
    // Reached for both buttons: Annulla unloads without conferma, leaving the answer unconfirmed
    // as load set it.
    set_loaded(false);
}

} // namespace rgl

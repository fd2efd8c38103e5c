#include "priority/accesso_priorita.h"

#include "checks/checks.h"
#include "core/flag03.h"
#include "core/host_object.h"
#include "dialogs/nota_fissa.h"
#include "dialogs/task_dialog.h"
#include "priority/frm_tempistica.h"
#include "rao/controllo_rao.h"

namespace rgl {

namespace {

// The command links of the access-type dialog.
constexpr int32_t kBottonePrimaVisita = 101;
constexpr int32_t kBottoneAltroAccesso = 102;

// The heading of a dialog of command links: its title and icon, the
// service as the main instruction, then what the doctor is asked.
void IntestazioneComandi(const Variant& s, TextView titolo, int32_t icona, const Variant& Prestazione, TextView domanda)
{
    put(s, u"EnableCommandLinks", true);
    put(s, u"WindowTitle", titolo);
    put(s, u"MainIcon", icona);
    put(s, u"MainInstructionText", get(Prestazione, u"Descrizione"));
    put(s, u"ContentText", domanda);
}

// "Prima visita" or "Altra la tipologia di accesso".
void DialogoTipoAccesso(const TaskDialog& td, const Variant& Prestazione)
{
    const Variant& s = td.settings();
    IntestazioneComandi(s, u"Tipo Accesso", 5, Prestazione, u"Indicare il tipo di accesso");
    call(s, u"AddButton", {u"Prima visita", kBottonePrimaVisita});
    call(s, u"AddButton", {u"Altra la tipologia di accesso", kBottoneAltroAccesso});
    put(s, u"CommonButtons", int32_t{tdCancel});
    put(s, u"ShowCommandLinkIcons", true);
    td.show();
}

struct Classe {
    TextView titolo;
    TextView lettera;
    int32_t id;
};
constexpr Classe kClassi[] = {
    {u"Urgente", u"U", 101}, {u"Breve", u"B", 102}, {u"Differita", u"D", 103}, {u"Programmata", u"P", 104}};

// The host's priority dialog may carry a fifth class, which this rule never
// offers: it asks for that button to be disabled.
constexpr int32_t kBottoneQuintaClasse = 105;

// One command link per priority class; the note under each title is the
// class's description from the host's archive.
void DialogoPriorita(const TaskDialog& td, const Variant& Prestazione, const Variant& clsRegole)
{
    const Variant& s = td.settings();
    IntestazioneComandi(s, u"Priorità", 1, Prestazione, u"La prestazione richiede di indicare esplicitamente la priorità:");
    for (const Classe& c : kClassi) {
        Variant descrizione = call(get(get(clsRegole, u"Archivio"), u"Priorita"), u"Descrizione", {c.lettera});
        call(s, u"AddButton", {Text(c.titolo) + u"\n" + descrizione.concat_text(), c.id});
    }
    put(s, u"CommonButtons", int32_t{tdCancel});
    put(s, u"ShowCommandLinkIcons", true);
    call(s, u"EnableButton", {kBottoneQuintaClasse, false});
    td.show();
}

void PercorsoPrimaVisita(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    if (ControlloRAO(ui, Prestazione, Rifiuto, clsRegole)) return;
    const TaskDialog td(clsRegole);
    DialogoPriorita(td, Prestazione, clsRegole);
    if (td.cancelled()) {
        Rifiuto = true;
        return;
    }
    const Variant scelta = td.result();
    for (const Classe& c : kClassi) {
        if (equals(scelta, c.id)) {
            put(Prestazione, u"Priorita", c.lettera);
            break;
        }
    }
    put(Prestazione, u"IgnoraPriorita", true);
    put(Prestazione, u"LockVisita", true);
    AllineaStessoTipo(Prestazione, clsRegole);
}

// A control visit: the doctor states the time window, which becomes a
// fixed note of the line. No RAO assignment applies.
void PercorsoControllo(Ui& ui, const Variant& Prestazione, Variant& Rifiuto)
{
    frmTempistica form;
    form.set_intestazione(get(Prestazione, u"Descrizione").concat_text());
    // A timing note written in the free note before gives way to the fixed one.
    auto via_nota_libera = [&] {
        if (starts_with(get(Prestazione, u"NotaPrescrizione").concat_text(), u"Controllo da eseguire da"))
            put(Prestazione, u"NotaPrescrizione", u"");
    };
    if (!NotaFissaDaForm(ui, form, Prestazione, Rifiuto, via_nota_libera)) return;
    const Variant fissa = get(Prestazione, u"NotaPrescrizioneFissa");
    put(Prestazione, u"NotaPrescrizioneFissa", replace_all(fissa.to_text(), u".;", u"."));
    put(Prestazione, u"IgnoraPriorita", true);
    put(Prestazione, u"LockVisita", true);
}

} // namespace

void ControlloAccessoPriorita(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    put(Prestazione, u"TipoAccesso", CampoFlag::della_riga(Prestazione, Flag03::TipoAccesso).text());
    bool prima_volta = true;
    for (;;) {
        const Variant accesso = get(Prestazione, u"TipoAccesso");
        if (equals(accesso, kAltroAccesso)) {
            PercorsoControllo(ui, Prestazione, Rifiuto);
            return;
        }
        if (equals(accesso, kPrimaVisita)) {
            PercorsoPrimaVisita(ui, Prestazione, Rifiuto, clsRegole);
            return;
        }
        // The answer of the access-type dialog is always "0" or "1", so
        // this part runs once.
        if (!prima_volta) return;
        prima_volta = false;

        // The catalogue leaves the access type open.
        if (ControlloRAO(ui, Prestazione, Rifiuto, clsRegole)) return;
        put(Prestazione, u"IgnoraPriorita", true);
        if (!equals(get(Prestazione, u"Tipo"), 3.0)) {
            AggiornaTipoAccesso(Prestazione);
            return;
        }
        // Services of branch P00011 stay without access type.
        if (InLista(u"P00011", TextOf::concat(get(get(Prestazione, u"Catalogo"), u"Branca")))) return;
        if (AllineaStessoTipo(Prestazione, clsRegole)) return;

        const TaskDialog td(clsRegole);
        DialogoTipoAccesso(td, Prestazione);
        if (td.cancelled()) {
            Rifiuto = true;
            return;
        }
        const Variant scelta = td.result();
        if (equals(scelta, kBottonePrimaVisita)) {
            put(Prestazione, u"IgnoraPriorita", false);
            put(Prestazione, u"TipoAccesso", kPrimaVisita);
        } else if (equals(scelta, kBottoneAltroAccesso)) {
            put(Prestazione, u"TipoAccesso", kAltroAccesso);
        } else {
            return;
        }
    }
}

void AggiornaTipoAccesso(const Variant& Prestazione)
{
    if (!equals(get(Prestazione, u"Tipo"), 2.0)) return;
    put(Prestazione, u"TipoAccesso", equals(get(Prestazione, u"Priorita"), u"U") ? kPrimaVisita : TextView());
}

bool AllineaStessoTipo(const Variant& Prestazione, const Variant& clsRegole)
{
    static constexpr TextView kCopiati[] = {u"Priorita", u"TipoAccesso", u"NotaPrescrizioneFissa", u"LockVisita"};
    auto copia = [](const Variant& da, const Variant& a) {
        for (TextView membro : kCopiati) put(a, membro, get(da, membro));
    };
    bool allineato = false;
    for (const Variant& riga : enumerate(get(get(clsRegole, u"Prescrizione"), u"Lista"))) {
        if (!equals_bool(get(riga, u"Eliminato"), false)) continue;
        const Variant tipo = get(riga, u"Tipo");
        if (!values_equal(tipo, get(Prestazione, u"Tipo"))) continue;
        if (equals(get(Prestazione, u"TipoAccesso"), u"")) {
            // The first line of this type with an access type gives its
            // values; one whose access type is Null neither gives nor takes.
            if (differs(get(riga, u"TipoAccesso"), u"")) {
                copia(riga, Prestazione);
                return true;
            }
        } else if (equals(get(riga, u"TipoAccesso"), u"")) {
            copia(Prestazione, riga);
            allineato = true;
        }
    }
    return allineato;
}

} // namespace rgl

#include "priority/accesso_priorita.h"

#include <vector>

#include "checks/checks.h"
#include "core/host_object.h"
#include "core/modmain.h"
#include "priority/frm_tempistica.h"
#include "rao/controllo_rao.h"

namespace rgl {

namespace {

// The host's task dialog. Every fetch of Framework.TaskDialog gives a fresh
// dialog, so one showing keeps its holder: the settings go on its
// TaskDialog1 and Show is called on the same holder.
struct TaskDialog {
    Variant holder;
    Variant settings;
};

TaskDialog nuovo_task_dialog(const Variant& clsRegole)
{
    TaskDialog td;
    td.holder = get(get(clsRegole, u"Framework"), u"TaskDialog");
    td.settings = get(td.holder, u"TaskDialog1");
    return td;
}

void mostra(const TaskDialog& td) { call(td.holder, u"Show", {int32_t{1}}); }

bool annullato(const Variant& clsRegole) { return get(get(clsRegole, u"Framework"), u"DialogCancel").to_bool(); }

Variant risultato(const Variant& clsRegole) { return get(get(clsRegole, u"Framework"), u"DialogResult"); }

constexpr int32_t kCommonCancel = 8;

// "Prima visita" (101) or "Altra la tipologia di accesso" (102).
void DialogoTipoAccesso(const Variant& Prestazione, const Variant& clsRegole)
{
    TaskDialog td = nuovo_task_dialog(clsRegole);
    put(td.settings, u"EnableCommandLinks", true);
    put(td.settings, u"WindowTitle", u"Tipo Accesso");
    put(td.settings, u"MainIcon", int32_t{5});
    put(td.settings, u"MainInstructionText", get(Prestazione, u"Descrizione"));
    put(td.settings, u"ContentText", u"Indicare il tipo di accesso");
    call(td.settings, u"AddButton", {u"Prima visita", int32_t{101}});
    call(td.settings, u"AddButton", {u"Altra la tipologia di accesso", int32_t{102}});
    put(td.settings, u"CommonButtons", kCommonCancel);
    put(td.settings, u"ShowCommandLinkIcons", true);
    mostra(td);
}

struct Classe {
    TextView titolo;
    TextView lettera;
    int32_t id;
};
constexpr Classe kClassi[] = {
    {u"Urgente", u"U", 101}, {u"Breve", u"B", 102}, {u"Differita", u"D", 103}, {u"Programmata", u"P", 104}};

// One command link per priority class; the note under each title is the
// class's description from the host's archive.
void DialogoPriorita(const Variant& Prestazione, const Variant& clsRegole)
{
    TaskDialog td = nuovo_task_dialog(clsRegole);
    put(td.settings, u"EnableCommandLinks", true);
    put(td.settings, u"WindowTitle", u"Priorità");
    put(td.settings, u"MainIcon", int32_t{1});
    put(td.settings, u"MainInstructionText", get(Prestazione, u"Descrizione"));
    put(td.settings, u"ContentText", u"La prestazione richiede di indicare esplicitamente la priorità:");
    for (const Classe& c : kClassi) {
        Variant descrizione = call(get(get(clsRegole, u"Archivio"), u"Priorita"), u"Descrizione", {c.lettera});
        call(td.settings, u"AddButton", {Text(c.titolo) + u"\n" + descrizione.concat_text(), c.id});
    }
    put(td.settings, u"CommonButtons", kCommonCancel);
    put(td.settings, u"ShowCommandLinkIcons", true);
    call(td.settings, u"EnableButton", {int32_t{105}, false});
    mostra(td);
}

void PercorsoPrimaVisita(Ui& ui, XmlReaderFactory& xml, const Variant& Prestazione, Variant& Rifiuto,
                         const Variant& clsRegole)
{
    if (ControlloRAO(ui, xml, Prestazione, Rifiuto, clsRegole)) return;
    DialogoPriorita(Prestazione, clsRegole);
    if (annullato(clsRegole)) {
        Rifiuto = true;
        return;
    }
    const Variant scelta = risultato(clsRegole);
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
    ui.show_modal(form);
    ModMain& m = modMain();
    if (m.gAnnulla) {
        Rifiuto = true;
        return;
    }
    // A timing note written in the free note before gives way to the fixed one.
    if (left(get(Prestazione, u"NotaPrescrizione").concat_text(), 24) == u"Controllo da eseguire da")
        put(Prestazione, u"NotaPrescrizione", u"");
    std::vector<Variant> args{m.gRisultato};
    object_ref(Prestazione).call(u"AddNotaPrescrizioneFissa", args);
    m.gRisultato = args[0];
    const Variant fissa = get(Prestazione, u"NotaPrescrizioneFissa");
    put(Prestazione, u"NotaPrescrizioneFissa", replace_all(fissa.to_text(), u".;", u"."));
    put(Prestazione, u"IgnoraPriorita", true);
    put(Prestazione, u"LockVisita", true);
}

} // namespace

void ControlloAccessoPriorita(Ui& ui, XmlReaderFactory& xml, const Variant& Prestazione, Variant& Rifiuto,
                              const Variant& clsRegole)
{
    put(Prestazione, u"TipoAccesso", CampoFlag(get(Prestazione, u"Flag03"), 6));
    bool prima_volta = true;
    for (;;) {
        const Variant accesso = get(Prestazione, u"TipoAccesso");
        if (equals(accesso, u"0")) {
            PercorsoControllo(ui, Prestazione, Rifiuto);
            return;
        }
        if (equals(accesso, u"1")) {
            PercorsoPrimaVisita(ui, xml, Prestazione, Rifiuto, clsRegole);
            return;
        }
        // The answer of the access-type dialog is always "0" or "1", so
        // this part runs once.
        if (!prima_volta) return;
        prima_volta = false;

        // The catalogue leaves the access type open.
        if (ControlloRAO(ui, xml, Prestazione, Rifiuto, clsRegole)) return;
        put(Prestazione, u"IgnoraPriorita", true);
        if (!equals(get(Prestazione, u"Tipo"), 3.0)) {
            AggiornaTipoAccesso(Prestazione);
            return;
        }
        // Services of branch P00011 stay without access type.
        const Text branche = u"," + get(get(Prestazione, u"Catalogo"), u"Branca").concat_text() + u",";
        if (contains(branche, u",P00011,")) return;
        if (AllineaStessoTipo(Prestazione, clsRegole)) return;

        DialogoTipoAccesso(Prestazione, clsRegole);
        if (annullato(clsRegole)) {
            Rifiuto = true;
            return;
        }
        const Variant scelta = risultato(clsRegole);
        if (equals(scelta, 101)) {
            put(Prestazione, u"IgnoraPriorita", false);
            put(Prestazione, u"TipoAccesso", u"1");
        } else if (equals(scelta, 102)) {
            put(Prestazione, u"TipoAccesso", u"0");
        } else {
            return;
        }
    }
}

void AggiornaTipoAccesso(const Variant& Prestazione)
{
    if (!equals(get(Prestazione, u"Tipo"), 2.0)) return;
    put(Prestazione, u"TipoAccesso", equals(get(Prestazione, u"Priorita"), u"U") ? u"1" : u"");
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
            // The first line of this type with an access type gives its values.
            if (!equals(get(riga, u"TipoAccesso"), u"")) {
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

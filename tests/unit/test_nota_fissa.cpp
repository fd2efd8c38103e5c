// A form's note filed on the line: only once the doctor confirmed it, after
// the caller's own step, and by reference, so that what the host writes
// back is the answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/host_object.h"
#include "dialogs/nota_fissa.h"
#include "oncology/frm_quesiti.h"

using namespace rgl;

namespace {

// A line whose AddNotaPrescrizioneFissa records the note it is given and
// writes it back changed, as a host may.
class Riga final : public HostObject {
public:
    explicit Riga(std::vector<std::string>& log) : log_(log) {}

    Variant get(TextView member) override { fail("get " + to_utf8(member)); }
    void put(TextView member, const Variant&) override { fail("put " + to_utf8(member)); }
    Variant call(TextView member, std::span<Variant> args) override
    {
        log_.push_back(to_utf8(member) + "(" + to_utf8(args[0].to_text()) + ")");
        args[0] = args[0].to_text() + u"[host]";
        return Variant();
    }
    std::vector<Variant> enumerate() override { return {}; }

private:
    std::vector<std::string>& log_;
};

// The doctor confirms the form at once, or closes it with its close box.
class Medico final : public Ui {
public:
    explicit Medico(bool conferma) : conferma_(conferma) {}
    int message_box(TextView, int, TextView) override
    {
        ADD_FAILURE() << "no message box here";
        return 0;
    }
    void show_modal(Form& form) override
    {
        form.load();
        if (conferma_)
            form.click("Command1(1)");
        else
            form.close();
    }

private:
    bool conferma_;
};

} // namespace

TEST(NotaFissaDaForm, FilesTheConfirmedNoteByReference)
{
    constexpr TextView kNota = u"Codifica Stadiazione T:ND-Codifica Stadiazione N:ND-Codifica Stadiazione M:ND-"
                               u"Codifica Finalita Trattamento:NA-Codifica Linea Trattamento:NA-"
                               u"Codifica Mutazione Molecolare:NA. ";
    struct Case {
        bool conferma;
        std::vector<std::string> log;
        std::optional<Text> risposta;
        bool rifiuto;
    } cases[] = {
        {true, {"prima", "AddNotaPrescrizioneFissa(" + to_utf8(kNota) + ")"}, Text(kNota) + u"[host]", false},
        {false, {}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        const Variant riga(Object(std::make_shared<Riga>(log)));
        Medico medico(c.conferma);
        frmQuesiti form;
        Variant rifiuto = false;
        const std::optional<Variant> risposta =
            NotaFissaDaForm(medico, form, riga, rifiuto, [&] { log.push_back("prima"); });
        EXPECT_EQ(log, c.log) << c.conferma;
        EXPECT_EQ(risposta ? std::optional<Text>(risposta->to_text()) : std::nullopt, c.risposta) << c.conferma;
        EXPECT_EQ(rifiuto.to_bool(), c.rifiuto) << c.conferma;
        EXPECT_EQ(form.esito().nota, c.conferma ? Text(kNota) : Text()) << "the form keeps its own answer";
    }
}

// The doctor of the fuzz targets: answers every message box, task dialog
// and form of the rule with choices drawn from the input, so that the
// rule's dialogs and forms are driven down paths no scenario takes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/failure.h"
#include "core/form.h"
#include "core/ui.h"
#include "host/scenarios/host_objects.h"

namespace rgl::fuzz {

// A text from the input: often one of the domain's words, else raw bytes.
inline std::string word(FuzzedDataProvider& in)
{
    static const char* const words[] = {"", "1", "2", "0", "*", "NO", "A*", "U", "B", "D", "P", "u", "emergenza",
                                        "F", "050", "RAO.P12", "RAO^P12", "89.7A.3", "|||||||", "gg", "mesi",
                                        "||1||*|||NO", "0|0|1|89.52, 89.50|*||1|NO"};
    if (in.ConsumeBool()) return words[in.ConsumeIntegralInRange<std::size_t>(0, std::size(words) - 1)];
    return in.ConsumeRandomLengthString(64);
}

class Doctor : public Ui, public host::TaskDialogPresenter {
public:
    explicit Doctor(FuzzedDataProvider& in) : in_(in) {}

    int message_box(TextView, int, TextView) override
    {
        static const int answers[] = {vbOK, vbCancel, vbYes, vbNo, 0, -1};
        return answers[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(answers) - 1)];
    }

    host::TaskDialogAnswer show_task_dialog(const host::TaskDialogSettings&) override
    {
        host::TaskDialogAnswer a;
        a.cancel = in_.ConsumeBool();
        a.result = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(100, 106) : in_.ConsumeIntegral<int32_t>();
        a.verification = in_.ConsumeBool();
        return a;
    }

    // Loads the form, plays a few actions on it, then closes it with its
    // close box if it is still open. An action on a control the form lacks
    // is a Failure, as for any renderer's slip; any other exception out of
    // a form model is a fault of the model.
    void show_modal(Form& form) override
    {
        form.load();
        const int actions = in_.ConsumeIntegralInRange(0, 8);
        for (int i = 0; i < actions && form.loaded(); ++i) act(form);
        describe(form);
        if (form.loaded()) form.close();
    }

private:
    void act(Form& form)
    {
        static const char* const buttons[] = {"Command1(0)", "Command1(1)", "cmdButton(0)", "cmdButton(1)",
                                              "cmdButton(2)"};
        static const char* const boxes[] = {"Text1(0)", "Text1(1)"};
        static const char* const lists[] = {"Combo1", "ComboBox1(0)", "ComboBox1(1)", "ComboBox1(2)",
                                            "ComboBox1(3)"};
        try {
            switch (in_.ConsumeIntegralInRange(0, 8)) {
            case 0: form.click(pick(buttons)); break;
            case 1: form.type(pick(boxes), from_utf8(word(in_))); break;
            case 2: {
                const std::string list = pick(lists);
                Text entry = from_utf8(word(in_));
                // Mostly an entry the list has.
                const Variant all = form.property(list + ".List");
                if (all.is_array() && !all.to_array().items.empty() && in_.ConsumeBool()) {
                    const auto& items = all.to_array().items;
                    entry = items[in_.ConsumeIntegralInRange<std::size_t>(0, items.size() - 1)].to_text();
                }
                form.select(list, entry);
                break;
            }
            case 3: form.focus_row(in_.ConsumeIntegralInRange(-1, 20)); break;
            case 4: form.dblclick_row(in_.ConsumeIntegralInRange(-1, 20)); break;
            case 5:
                if (in_.ConsumeBool())
                    form.group(in_.ConsumeIntegralInRange(-1, 4));
                else
                    form.group(std::nullopt);
                break;
            case 6: form.key(in_.ConsumeBool() ? FormKey::Esc : FormKey::Enter); break;
            case 7: form.focus(pick(buttons)); break;
            default: form.close(); break;
            }
        } catch (const Failure&) {
        } catch (const std::exception& e) {
            std::fprintf(stderr, "form %s: an action raised %s\n", std::string(form.name()).c_str(), e.what());
            std::abort();
        }
    }

    void describe(Form& form)
    {
        static const char* const paths[] = {"Caption", "Grid1.Rows", "HTMLLabel1.Text", "Combo1.List",
                                            "Text1(0).Text", "cmdButton(1).Enabled"};
        try {
            (void)form.property(pick(paths));
        } catch (const Failure&) {
        }
        (void)form.describe();
    }

    template <std::size_t N>
    std::string pick(const char* const (&names)[N])
    {
        return names[in_.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
    }

    FuzzedDataProvider& in_;
};

} // namespace rgl::fuzz

// frmTempistica on screen: the service on the banner, the prompt, and one
// row that reads as the rest of the sentence: "da" [start] "a" [end] [unit].
#include <algorithm>
#include <string>

#include "priority/frm_tempistica.h"
#include "win/form_dialog.h"

namespace rgl::win {

namespace {

class TempisticaDialog final : public FormDialog {
public:
    explicit TempisticaDialog(frmTempistica& form) : FormDialog(form, FormKind::Tempistica, "Command1"), f_(form) {}

private:
    int button_count() const override { return 2; }
    const FormButton& button(int index) const override { return f_.button(index); }

    HWND build() override
    {
        const int mx = margin_x_, my = margin_y_, gap = dlu_x(4);
        const int picture = px(32), box = dlu_x(40), row_h = dlu_y(14);

        int unit_w = 0;
        for (const Text& u : f_.combo_list()) unit_w = std::max(unit_w, static_cast<int>(measure(font_, wide(u)).cx));
        const int combo_w = std::max(dlu_x(50), unit_w + GetSystemMetrics(SM_CXVSCROLL) + dlu_x(10));
        const int da_w = measure(font_, wide(f_.label(2))).cx, a_w = measure(font_, wide(f_.label(3))).cx;
        const int row_w = da_w + gap + box + gap + a_w + gap + box + dlu_x(7) + combo_w;
        const int prompt_w = measure(font_, wide(f_.label(1))).cx;
        const int width = std::max({row_w, prompt_w, dlu_x(210)});

        // The banner: the picture and the service, in bold.
        const int head_x = mx + picture + dlu_x(7), head_w = mx + width - head_x;
        const int head_h = measure(bold_, wide(f_.label(0)), head_w).cy;
        const int band = std::max(picture, head_h);
        add(L"STATIC", wide(f_.label(0)), SS_LEFT | SS_NOPREFIX, ids::kLabel + 0,
            RECT{head_x, my + (band - head_h) / 2, head_x + head_w, my + (band - head_h) / 2 + head_h}, 0, bold_);
        set_banner(my + band + my, RECT{mx, my + (band - picture) / 2, mx + picture, my + (band - picture) / 2 + picture},
                   Picture::Clock);

        int y = banner_bottom() + dlu_y(9);
        const int prompt_h = measure(font_, wide(f_.label(1)), width).cy;
        add(L"STATIC", wide(f_.label(1)), SS_LEFT | SS_NOPREFIX, ids::kLabel + 1, RECT{mx, y, mx + width, y + prompt_h});
        y += prompt_h + dlu_y(5);

        // "da" [start] "a" [end] [unit], the labels on the boxes' text line.
        const int text_h = measure(font_, L"Ag").cy, label_y = y + (row_h - text_h) / 2;
        int x = mx;
        add(L"STATIC", wide(f_.label(2)), SS_LEFT | SS_NOPREFIX, ids::kLabel + 2, RECT{x, label_y, x + da_w, label_y + text_h});
        x += da_w + gap;
        HWND start = add(L"EDIT", L"", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, ids::kText + 0,
                         RECT{x, y, x + box, y + row_h}, WS_EX_CLIENTEDGE);
        x += box + gap;
        add(L"STATIC", wide(f_.label(3)), SS_LEFT | SS_NOPREFIX, ids::kLabel + 3, RECT{x, label_y, x + a_w, label_y + text_h});
        x += a_w + gap;
        add(L"EDIT", L"", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, ids::kText + 1, RECT{x, y, x + box, y + row_h},
            WS_EX_CLIENTEDGE);
        x += box + dlu_x(7);
        HWND combo = add(L"COMBOBOX", L"", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, ids::kCombo,
                         RECT{x, y, x + combo_w, y + row_h * 6});
        for (const Text& u : f_.combo_list()) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(u).c_str()));
        // The list's closed height is its own: centre it on the row.
        RECT cr{};
        GetWindowRect(combo, &cr);
        const int combo_h = cr.bottom - cr.top;
        SetWindowPos(combo, nullptr, x, y + (row_h - combo_h) / 2, combo_w, row_h * 6, SWP_NOZORDER | SWP_NOACTIVATE);
        y += row_h + dlu_y(14);

        const int bottom = add_buttons({1, 0}, y, mx + width);
        resize_client(mx + width + mx, bottom + my);
        return start;
    }

    void sync() override
    {
        set_text(hwnd_, f_.caption());
        for (int i = 0; i < 4; ++i) set_text(item(ids::kLabel + i), f_.label(i));
        for (int i = 0; i < 2; ++i) set_text(item(ids::kText + i), f_.text_box(i).text);
        HWND combo = item(ids::kCombo);
        const auto& list = f_.combo_list();
        if (SendMessageW(combo, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(list.size())) {
            SendMessageW(combo, CB_RESETCONTENT, 0, 0);
            for (const Text& u : list) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(u).c_str()));
        }
        if (SendMessageW(combo, CB_GETCURSEL, 0, 0) != f_.combo_index())
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(f_.combo_index()), 0);
        sync_buttons();
    }

    bool on_command(int id, int code, HWND control) override
    {
        if (id == ids::kText + 0 || id == ids::kText + 1) {
            const int i = id - ids::kText;
            const std::string name = "Text1(" + std::to_string(i) + ")";
            if (code == EN_CHANGE) {
                const Text text = window_text(control);
                act([&] { f_.type(name, text); });
                return true;
            }
            if (code == EN_SETFOCUS) {
                // The model says what is selected when the focus comes in:
                // the whole text, so that typing replaces it.
                act([&] {
                    f_.focus(name);
                    const auto& b = f_.text_box(i);
                    SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(b.sel_start),
                                 static_cast<LPARAM>(b.sel_start + b.sel_length));
                });
                return true;
            }
            return false;
        }
        if (id == ids::kCombo && code == CBN_SELCHANGE) {
            const Text entry = combo_entry(control);
            act([&] { f_.select("Combo1", entry); });
            return true;
        }
        return false;
    }

    frmTempistica& f_;
};

} // namespace

std::unique_ptr<FormDialog> make_tempistica_dialog(frmTempistica& form) { return std::make_unique<TempisticaDialog>(form); }

} // namespace rgl::win

// frmTempistica on screen: the service on the banner, the prompt, and one
// row that reads as the rest of the sentence: "da" [start] "a" [end] [unit].
#include <algorithm>
#include <string>

#include "priority/frm_tempistica.h"
#include "win/form_dialog.h"

namespace rgl::win {

namespace {

// Lays out frmTempistica; every width is computed from measured texts before any control is made.
class TempisticaDialog final : public FormDialog {
public:
    explicit TempisticaDialog(frmTempistica& form) : FormDialog(form), f_(form) {}

private:
    HWND build() override
    {
        // gap separates each piece of the sentence row.
        const int mx = margin_x_, my = margin_y_, gap = dlu_x(4);
        // box is the width of each edit box.
        const int box = dlu_x(40), row_h = dlu_y(14);

        int unit_w = 0;
        for (const Text& u : f_.combo_list()) unit_w = std::max(unit_w, static_cast<int>(measure(font_, to_wide(u)).cx));
        // The unit list fits its longest entry plus the arrow and padding, and is never narrower
        // than 50 dialog units.
        const int combo_w = std::max(dlu_x(50), unit_w + GetSystemMetrics(SM_CXVSCROLL) + dlu_x(10));
        const int da_w = measure(font_, to_wide(f_.label(2))).cx, a_w = measure(font_, to_wide(f_.label(3))).cx;
        // row_w adds up exactly the steps x takes below: "da", gap, box, gap, "a", gap, box, 7
        // units, the combo.
        const int row_w = da_w + gap + box + gap + a_w + gap + box + dlu_x(7) + combo_w;
        const int prompt_w = measure(font_, to_wide(f_.label(1))).cx;
        // The content is as wide as the row or the unwrapped prompt, whichever is wider, and at
        // least 210 dialog units.
        const int width = std::max({row_w, prompt_w, dlu_x(210)});

        // The banner: the service, in bold.
        add_banner(Picture::Clock, width, ids::kLabel + 0, f_.label(0));

        int y = banner_bottom() + dlu_y(9);
        // Measured at the content width, so a long prompt wraps and its height pushes the row
        // down.
        const int prompt_h = measure(font_, to_wide(f_.label(1)), width).cy;
        add(L"STATIC", to_wide(f_.label(1)), SS_LEFT | SS_NOPREFIX, ids::kLabel + 1, RECT{mx, y, mx + width, y + prompt_h});
        y += prompt_h + dlu_y(5);

        // "da" [start] "a" [end] [unit], the labels on the boxes' text line.
        const int text_h = measure(font_, L"Ag").cy, label_y = y + (row_h - text_h) / 2;
        int x = mx;
        add(L"STATIC", to_wide(f_.label(2)), SS_LEFT | SS_NOPREFIX, ids::kLabel + 2, RECT{x, label_y, x + da_w, label_y + text_h});
        x += da_w + gap;
        // The start box is kept so the focus can begin there.
        HWND start = add(L"EDIT", L"", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, ids::kText + 0,
                         RECT{x, y, x + box, y + row_h}, WS_EX_CLIENTEDGE);
        x += box + gap;
        add(L"STATIC", to_wide(f_.label(3)), SS_LEFT | SS_NOPREFIX, ids::kLabel + 3, RECT{x, label_y, x + a_w, label_y + text_h});
        x += a_w + gap;
        add(L"EDIT", L"", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, ids::kText + 1, RECT{x, y, x + box, y + row_h},
            WS_EX_CLIENTEDGE);
        x += box + dlu_x(7);
        // Made six rows tall, which is the height the list has when dropped.
        HWND combo = add(L"COMBOBOX", L"", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, ids::kCombo,
                         RECT{x, y, x + combo_w, y + row_h * 6});
        for (const Text& u : f_.combo_list()) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(to_wide(u).c_str()));
        // The list's closed height is its own: centre it on the row.
        RECT cr{};
        GetWindowRect(combo, &cr);
        const int combo_h = cr.bottom - cr.top;
        // Only the closed combo's top moves; the height passed stays row_h * 6 so the dropped list
        // keeps its size.
        SetWindowPos(combo, nullptr, x, y + (row_h - combo_h) / 2, combo_w, row_h * 6, SWP_NOZORDER | SWP_NOACTIVATE);
        y += row_h + dlu_y(14);

        const int bottom = add_buttons(y, mx + width);
        resize_client(mx + width + mx, bottom + my);
        // The focus starts in the start box.
        return start;
    }

    frmTempistica& f_;
};

} // namespace

std::unique_ptr<FormDialog> make_tempistica_dialog(frmTempistica& form) { return std::make_unique<TempisticaDialog>(form); }

} // namespace rgl::win

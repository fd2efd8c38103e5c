// frmQuesiti on screen: heading and instruction on the banner, then the six
// classifications, each a label with its list on the same line.
#include <algorithm>
#include <string>

#include "oncology/frm_quesiti.h"
#include "win/form_dialog.h"

namespace rgl::win {

namespace {

// Lays out frmQuesiti's controls once, from FormDialog::init, before refresh() brings them in step
// with the model.
class QuesitiDialog final : public FormDialog {
public:
    explicit QuesitiDialog(frmQuesiti& form) : FormDialog(form), f_(form) {}

private:
    HWND build() override
    {
        // row_h is one control row, 14 dialog units, in pixels.
        const int mx = margin_x_, my = margin_y_, row_h = dlu_y(14);

        // label_w is the widest of labels 1..kListe (label 0 is the heading) and entry_w the
        // widest entry of all lists, so every combo shares one width and starts at the same x.
        int label_w = 0, entry_w = 0;
        for (int i = 0; i < frmQuesiti::kListe; ++i) {
            label_w = std::max(label_w, static_cast<int>(measure(font_, to_wide(f_.label(i + 1))).cx));
            for (const Text& v : f_.list(i).voci) entry_w = std::max(entry_w, static_cast<int>(measure(font_, to_wide(v)).cx));
        }
        // A closed combo needs its text, the drop arrow (taken as a scroll bar's width) and 12
        // dialog units of padding.
        const int combo_w = entry_w + GetSystemMetrics(SM_CXVSCROLL) + dlu_x(12);
        const int combo_x = mx + label_w + dlu_x(8);
        // The content width is measured from the left margin, so mx is taken off combo_x's end; it
        // never falls below 250 dialog units.
        const int width = std::max(combo_x + combo_w - mx, dlu_x(250));

        // The banner: the heading in bold, the instruction.
        add_banner(Picture::Clipboard, width, ids::kLabel + 0, f_.label(0), ids::kLabel + 7, f_.label(7));

        // One line per classification: its label, then its list.
        int y = banner_bottom() + dlu_y(9);
        // text_h, one line of the dialog font, centres each label on its row.
        const int text_h = measure(font_, L"Ag").cy;
        HWND first = nullptr;
        for (int i = 0; i < frmQuesiti::kListe; ++i) {
            add(L"STATIC", to_wide(f_.label(i + 1)), SS_LEFT | SS_NOPREFIX, ids::kLabel + i + 1,
                RECT{mx, y + (row_h - text_h) / 2, mx + label_w, y + (row_h - text_h) / 2 + text_h});
            // A combobox's window height is its dropped height: the row plus text_h + 2 per entry,
            // at most 15 entries, so longer lists scroll. E.g. 4 entries with text_h 13 give row_h
            // + 60.
            const int drop_h = row_h + std::min<int>(15, static_cast<int>(f_.list(i).voci.size())) * (text_h + 2);
            HWND combo = add(L"COMBOBOX", L"", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, ids::kCombo + i,
                             RECT{combo_x, y, combo_x + combo_w, y + drop_h});
            for (const Text& v : f_.list(i).voci)
                SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(to_wide(v).c_str()));
            // The closed combo gets a height of its own, not row_h; it is read back so the combo
            // can be centred on the row while drop_h stays its dropped height.
            RECT cr{};
            GetWindowRect(combo, &cr);
            SetWindowPos(combo, nullptr, combo_x, y + (row_h - (cr.bottom - cr.top)) / 2, combo_w, drop_h,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            // The first list takes the focus when the dialog opens.
            if (!first) first = combo;
            y += row_h + dlu_y(4);
        }
        y += dlu_y(10);

        // Buttons go right-aligned with their right edge at the content's; the client then gets a
        // margin on each side.
        const int bottom = add_buttons(y, mx + width);
        resize_client(mx + width + mx, bottom + my);
        return first;
    }

    frmQuesiti& f_;
};

} // namespace

std::unique_ptr<FormDialog> make_quesiti_dialog(frmQuesiti& form) { return std::make_unique<QuesitiDialog>(form); }

} // namespace rgl::win

// frmListaRAO on screen: the banner, the group-by box, the indication list
// (a report list view that this renderer paints row by row: the indication
// column wraps, even rows are light grey, group rows are headers), the
// footnotes and the three buttons.
//
// The platform's list view groups are not used: not every list view draws
// them. Group rows are rows of their own, with the item data kGroupRow.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "rao/frm_lista_rao.h"
#include "win/form_dialog.h"
#include "win/html_text.h"

namespace rgl::win {

namespace {

// What a cell shows of its text: the first thousand characters, then an
// ellipsis. A row shows four lines at most, and measuring and wrapping an
// indication of megabytes would keep the list from coming up for minutes;
// choosing the row still hands back the whole indication (the model's).
constexpr std::size_t kCellChars = 1000;

// Cuts a cell's text to kCellChars UTF-16 units plus an ellipsis. Example: a 1500-unit indication
// shows its first 1000 units and "…". If unit 1000 is a high surrogate, the cut moves to 999 so
// that no pair is split.
std::wstring cell_text(TextView text)
{
    if (text.size() <= kCellChars) return to_wide(text);
    std::size_t n = kCellChars;
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n; // not half a character
    return to_wide(text.substr(0, n)) + L"\u2026";
}

// Renders a frmListaRAO. build lays out and creates the controls, and populate copies the model's
// rows into the list. sync mirrors model state onto the controls, and the notification and message
// handlers turn clicks, header drags and focus changes into FormActions.
class ListaRaoDialog final : public FormDialog {
public:
    explicit ListaRaoDialog(frmListaRAO& form) : FormDialog(form), f_(form) {}

private:
    // One subclass id serves both the list and its header. SetWindowSubclass and
    // RemoveWindowSubclass must be given the same proc and id.
    static constexpr UINT_PTR kSubclass = 0x83;

    // Column widths at the screen's DPI, a fixed column made wide enough
    // for its longest text ("EMERGENZA***"); the resizable column (the
    // indication) takes what the fixed ones leave of the list. Returns the
    // list's width.
    int lay_out_columns()
    {
        const auto& cols = f_.columns();
        std::vector<int> widths;
        // The resizable column is at least dlu_x(230) wide, whatever width the model gives it.
        int fixed = 0, wrap_w = dlu_x(230);
        for (std::size_t k = 0; k < cols.size(); ++k) {
            // Column 0, the icon column, keeps its model width. Every other fixed column widens to
            // fit its caption plus 18 pixels, and each distinct cell text of that column plus
            // padding.
            int w = px(cols[k].width);
            if (cols[k].resizable) {
                wrap_w = std::max(wrap_w, w);
            } else if (k > 0) {
                w = std::max(w, static_cast<int>(measure(font_, to_wide(cols[k].caption)).cx) + px(18));
                // The fixed columns repeat a few texts (the priorities):
                // each is measured once.
                std::unordered_set<Text> measured;
                for (const auto& r : f_.records())
                    if (measured.insert(r.cells[k]).second)
                        w = std::max(w, static_cast<int>(measure(font_, cell_text(r.cells[k])).cx) + 2 * cell_pad() + 2);
            }
            widths.push_back(w);
            if (!cols[k].resizable) fixed += w;
        }
        // The list's width adds room for the vertical scroll bar and both borders to the columns.
        const int list_w = fixed + wrap_w + GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXEDGE) + 2;
        // The list is at least dlu_x(300) wide, and any width beyond the columns' own goes to the
        // resizable column. Example: columns needing 520 pixels in a 560-pixel list give that
        // column 40 pixels more.
        const int width = std::max(list_w, dlu_x(300));
        column_widths_.clear();
        for (std::size_t k = 0; k < cols.size(); ++k)
            column_widths_.push_back(cols[k].resizable ? wrap_w + (width - list_w) : widths[k]);
        return width;
    }

    // Rows as tall as the longest indication needs, wrapped in its column
    // (up to four lines). Returns the height of a line of text.
    int fit_row_height()
    {
        const auto& cols = f_.columns();
        // "Ag" measures a line that has both an ascender and a descender.
        const int text_h = measure(font_, L"Ag").cy;
        int lines = 1;
        for (std::size_t k = 0; k < cols.size(); ++k) {
            if (cols[k].alignment != frmListaRAO::kAllineaACapo) continue;
            for (const auto& r : f_.records()) {
                // Each wrapped cell is measured at its column width minus padding, then counted in
                // whole lines rounded up: 50 pixels of 16-pixel lines is (50 + 15) / 16 = 4 lines.
                // This reads column_widths_, so lay_out_columns must run first.
                const int h = measure(font_, cell_text(r.cells[k]), column_widths_[k] - 2 * cell_pad()).cy;
                lines = std::max(lines, (h + text_h - 1) / text_h);
            }
        }
        // Rows hold four lines at most plus 8 pixels of margin. draw_row clips cells that need
        // more than that.
        row_h_ = std::min(lines, 4) * text_h + px(8);
        return text_h;
    }

    void add_columns()
    {
        const auto& cols = f_.columns();
        for (std::size_t k = 0; k < cols.size(); ++k) {
            std::wstring caption = to_wide(cols[k].caption);
            LVCOLUMNW c{};
            c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
            // Only kAllineaCentro centres a header; every other alignment shows on the left.
            c.fmt = cols[k].alignment == frmListaRAO::kAllineaCentro ? LVCFMT_CENTER : LVCFMT_LEFT;
            c.cx = column_widths_[k];
            c.pszText = caption.data();
            c.iSubItem = static_cast<int>(k);
            SendMessageW(list_, LVM_INSERTCOLUMNW, k, reinterpret_cast<LPARAM>(&c));
        }
    }

    HWND build() override
    {
        const int mx = margin_x_, my = margin_y_;
        // The footnote fonts must exist before note_height measures with them.
        make_note_fonts();

        // Column widths come first, because fit_row_height reads them.
        const int width = lay_out_columns();
        const int text_h = fit_row_height();

        // The banner: "Classificazione RAO" in bold, the instruction.
        add_banner(Picture::List, width, ids::kLabel + 0, f_.label3(0), ids::kLabel + 1, f_.label3(1));

        // The group-by box, then the list.
        int y = banner_bottom() + dlu_y(7);
        const int box_h = text_h + px(10);
        // SS_OWNERDRAW hands painting to draw_group_box. SS_NOTIFY makes the static send the
        // STN_CLICKED that on_command handles.
        group_box_ = add(L"STATIC", L"", SS_OWNERDRAW | SS_NOTIFY | SS_NOPREFIX, ids::kGroupBox,
                         RECT{mx, y, mx + width, y + box_h});
        y += box_h + dlu_y(3);
        const int list_top = y;
        // LVS_OWNERDRAWFIXED brings WM_MEASUREITEM, answered with row_h_, and a WM_DRAWITEM for
        // each row, drawn by draw_row. The 200-pixel height holds only until the row count is
        // known.
        list_ = add(WC_LISTVIEWW, L"",
                    WS_TABSTOP | WS_GROUP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED,
                    ids::kGrid, RECT{mx, y, mx + width, y + 200}, WS_EX_CLIENTEDGE);
        SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                     LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
        add_columns();
        // The header's height enters the list's height below; without a header it counts as 0.
        header_ = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
        RECT hr{};
        if (header_) GetWindowRect(header_, &hr);
        const int header_h = hr.bottom - hr.top;

        // The footnotes take the height their text needs.
        const int note_h = note_height(width);

        // As many rows as fit, between four and eight, within the screen.
        const int chrome = list_top + header_h + 2 * GetSystemMetrics(SM_CYEDGE) + 2;
        // The space below the list: the footnote and its dlu_y(5) gap when there is one, then
        // fixed spacing for the buttons and the bottom margin.
        const int tail = (note_h > 0 ? dlu_y(5) + note_h : 0) + dlu_y(10) + dlu_y(14) + my;
        const int frame = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME);
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Example: 20 rows start at 8 visible and 2 rows start at 4. While the whole window would
        // be taller than the work area, one row is dropped at a time, down to 3.
        int visible = std::clamp(static_cast<int>(f_.rows().size()), 4, 8);
        while (visible > 3 && chrome + visible * row_h_ + tail + frame > work.bottom - work.top) --visible;
        const int list_h = header_h + visible * row_h_ + 2 * GetSystemMetrics(SM_CYEDGE) + 2;
        // A new size makes the list ask for its row height again.
        SetWindowPos(list_, nullptr, mx, list_top, width, list_h, SWP_NOZORDER | SWP_NOACTIVATE);
        y = list_top + list_h;

        // With no footnote the static still exists but has zero height, and the buttons follow the
        // list after dlu_y(10).
        note_ = add(L"STATIC", L"", SS_OWNERDRAW | SS_NOPREFIX, ids::kFootnote,
                    RECT{mx, y + (note_h > 0 ? dlu_y(5) : 0), mx + width, y + (note_h > 0 ? dlu_y(5) + note_h : 0)},
                    0, note_font_.get());
        y += (note_h > 0 ? dlu_y(5) + note_h : 0) + dlu_y(10);

        const int bottom = add_buttons(y, mx + width);
        resize_client(mx + width + mx, bottom + my);
        // Rows go in only once the list has its final size and row height.
        populate();
        return list_;
    }

    // The list's and its header's own behaviour (the empty-list text,
    // dropping a header on the group-by box). A subclassed window pays for
    // the subclass on every message, so the rows go in without it.
    void subclass(bool on)
    {
        // The procs get this dialog back through the subclass data.
        const auto data = reinterpret_cast<DWORD_PTR>(this);
        if (on) {
            SetWindowSubclass(list_, &ListaRaoDialog::list_proc, kSubclass, data);
            if (header_) SetWindowSubclass(header_, &ListaRaoDialog::header_proc, kSubclass, data);
        } else {
            RemoveWindowSubclass(list_, &ListaRaoDialog::list_proc, kSubclass);
            if (header_) RemoveWindowSubclass(header_, &ListaRaoDialog::header_proc, kSubclass);
        }
    }

    void make_note_fonts()
    {
        LOGFONTW lf{};
        GetObjectW(font_, sizeof lf, &lf);
        const int points = f_.footnote_font_size() > 0 ? f_.footnote_font_size() : 8;
        // Converts the point size to a pixel height at the dialog's DPI; the minus sign asks for
        // the character height. Example: 8 points at 96 DPI is -MulDiv(8, 96, 72) = -11. A model
        // size of 0 or less falls back to 8 points.
        lf.lfHeight = -MulDiv(points, dpi_, 72);
        lf.lfWidth = 0;
        lf.lfWeight = FW_NORMAL;
        note_font_.reset(CreateFontIndirectW(&lf));
        // The bold face differs only in weight, and it is passed to layout_html beside the normal
        // one.
        lf.lfWeight = FW_BOLD;
        note_bold_.reset(CreateFontIndirectW(&lf));
    }

    int note_height(int width) const
    {
        if (f_.footnote_html().empty()) return 0;
        // Without an origin, layout_html only measures. draw_note lays out the same markup at the
        // same width with an origin, so the static's height fits what gets drawn.
        return layout_html(measure_dc(), note_font_.get(), note_bold_.get(), parse_html(to_wide(f_.footnote_html())), width,
                           nullptr);
    }

    int cell_pad() const { return px(6); }

    // The rows as the model shows them; no row focused.
    void populate()
    {
        // The rows are inserted inside a SyncScope, and on_notify plays a focus change only when
        // syncing() is false.
        SyncScope scope(*this);
        subclass(false);
        SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
        SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
        const auto& rows = f_.rows();
        // Sizes the list for the row count before the inserts.
        SendMessageW(list_, LVM_SETITEMCOUNT, rows.size(), 0);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const auto& row = rows[k];
            std::wstring first =
                row.group ? cell_text(row.caption) : cell_text(f_.records()[static_cast<std::size_t>(row.record)].cells[0]);
            LVITEMW it{};
            it.mask = LVIF_TEXT | LVIF_PARAM;
            it.iItem = static_cast<int>(k);
            it.pszText = first.data();
            // lParam becomes the row's itemData when it is drawn. kGroupRow marks a header row;
            // anything else is the record index that draw_row uses for the icon.
            it.lParam = row.group ? kGroupRow : static_cast<LPARAM>(row.record);
            const auto at = SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
            if (row.group) continue;
            const auto& cells = f_.records()[static_cast<std::size_t>(row.record)].cells;
            for (std::size_t c = 1; c < cells.size(); ++c) {
                std::wstring text = cell_text(cells[c]);
                LVITEMW sub{};
                sub.iSubItem = static_cast<int>(c);
                sub.pszText = text.data();
                // Subitems are set at the index that the insert returned.
                SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
            }
        }
        SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
        subclass(true);
        // Redraw was off during the inserts, so the whole list is repainted once.
        InvalidateRect(list_, nullptr, TRUE);
        populated_ = true;
    }

    void sync() override
    {
        sync_declared();
        // The rows are rebuilt only on the first sync and after a grouping change; other syncs
        // leave the items alone.
        if (!populated_ || rows_changed_) {
            rows_changed_ = false;
            populate();
        }
        const bool visible = (GetWindowLongPtrW(list_, GWL_STYLE) & WS_VISIBLE) != 0;
        // Nothing is done when the visibility already matches. SW_SHOWNA shows the list without
        // activating it.
        if (visible != f_.grid_visible()) ShowWindow(list_, f_.grid_visible() ? SW_SHOWNA : SW_HIDE);
        // The empty-list text is kept as the list's window text, which list_proc paints when there
        // are no rows.
        set_text(list_, f_.no_items_text());

        // The focused row, as the model has it.
        const int shown = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        // -1 stands for no focused row, as LVM_GETNEXTITEM reports when no row is focused.
        const int wanted = f_.focused_row() ? *f_.focused_row() : -1;
        if (shown != wanted) {
            LVITEMW st{};
            st.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
            st.state = 0;
            // Index -1 clears the state of every item, so afterwards one row at most is focused
            // and selected.
            SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&st));
            if (wanted >= 0) {
                st.state = LVIS_FOCUSED | LVIS_SELECTED;
                SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(wanted), reinterpret_cast<LPARAM>(&st));
            }
        }

        const auto g = f_.group_column();
        // The box shows the grouped column's caption, or the hint text when the list is not
        // grouped. draw_group_box reads this back from the window text.
        const Text box = g ? f_.columns()[static_cast<std::size_t>(*g)].caption : f_.group_by_text();
        if (window_text(group_box_) != box) {
            set_text(group_box_, box);
            InvalidateRect(group_box_, nullptr, TRUE);
        }
        // The footnote's HTML is kept as the static's text, and draw_note parses it again on each
        // paint.
        if (window_text(note_) != f_.footnote_html()) {
            set_text(note_, f_.footnote_html());
            InvalidateRect(note_, nullptr, TRUE);
        }
        sync_buttons();
    }

    // The grid's events, and the group-by box's click.
    bool on_notify(NMHDR& h, LRESULT& result) override
    {
        if (header_ && h.hwndFrom == header_) {
            // Only the indication column can be made wider or narrower.
            if (h.code == HDN_BEGINTRACKW || h.code == HDN_BEGINTRACKA || h.code == HDN_DIVIDERDBLCLICKW ||
                h.code == HDN_DIVIDERDBLCLICKA) {
                // Returning TRUE cancels the header's drag or double-click autosize. Only
                // resizable columns, and indexes outside the model's columns, can therefore change
                // width.
                const int c = reinterpret_cast<NMHEADERW&>(h).iItem;
                result = c >= 0 && c < static_cast<int>(f_.columns().size()) &&
                                 !f_.columns()[static_cast<std::size_t>(c)].resizable
                             ? TRUE
                             : FALSE;
                return true;
            }
            return false;
        }
        if (h.hwndFrom != list_) return false;
        switch (h.code) {
        case LVN_ITEMCHANGED: {
            const auto& n = reinterpret_cast<NMLISTVIEW&>(h);
            // Only a row that newly gains focus outside a sync becomes a focus_row action, so the
            // state changes that sync makes are not played back.
            if (!syncing() && (n.uChanged & LVIF_STATE) && (n.uNewState & LVIS_FOCUSED) && !(n.uOldState & LVIS_FOCUSED) &&
                n.iItem >= 0)
                play(FormAction::focus_row(n.iItem));
            return true;
        }
        case NM_DBLCLK: {
            const auto& n = reinterpret_cast<NMITEMACTIVATE&>(h);
            // iItem is -1 for a double-click below the rows, which is ignored.
            if (n.iItem >= 0) play(FormAction::dblclick_row(n.iItem));
            return true;
        }
        case LVN_COLUMNCLICK: {
            // A click on a column's header groups by it; a second click
            // ungroups. The icon column groups nothing.
            const int c = reinterpret_cast<NMLISTVIEW&>(h).iSubItem;
            if (c >= 1) group(f_.group_column() == c ? std::nullopt : std::optional<int>(c));
            return true;
        }
        default: return false;
        }
    }

    void group(std::optional<int> column)
    {
        const FormAction a = FormAction::group(column);
        act(
            [&] {
                // Marks the rows stale before the model regroups, so the next sync repopulates the
                // list.
                rows_changed_ = true;
                a.apply(f_);
            },
            a);
    }

    bool on_command(int id, int code, HWND) override
    {
        if (id == ids::kGroupBox && code == STN_CLICKED) {
            // The grouped column's chip: a click takes the grouping away.
            if (f_.group_column()) group(std::nullopt);
            return true;
        }
        return false;
    }

    bool on_message(UINT msg, WPARAM wp, LPARAM, LRESULT& result) override
    {
        // header_proc posts this when a header is dropped on the group-by box. wParam is the
        // column, and -1 ungroups.
        if (msg != WM_RGL_GROUP) return false;
        group(wp == static_cast<WPARAM>(-1) ? std::nullopt : std::optional<int>(static_cast<int>(wp)));
        result = 0;
        return true;
    }

    bool on_measure_item(MEASUREITEMSTRUCT& m) override
    {
        if (m.CtlType != ODT_LISTVIEW || m.CtlID != static_cast<UINT>(ids::kGrid)) return false;
        // Until fit_row_height has run, row_h_ is 0 and the list keeps its own height.
        if (row_h_ > 0) m.itemHeight = static_cast<UINT>(row_h_);
        return true;
    }

    bool on_draw_item(const DRAWITEMSTRUCT& d) override
    {
        if (d.CtlID == static_cast<UINT>(ids::kGrid)) draw_row(d);
        else if (d.CtlID == static_cast<UINT>(ids::kGroupBox)) draw_group_box(d);
        else if (d.CtlID == static_cast<UINT>(ids::kFootnote)) draw_note(d);
        else return false;
        return true;
    }

    // Reads a cell back from the list view, so it returns the truncated text that cell_text
    // stored, not the model's text.
    std::wstring cell(int row, int column) const { return list_view_cell(list_, row, column, SendMessageW); }

    void draw_row(const DRAWITEMSTRUCT& d)
    {
        const int row = static_cast<int>(d.itemID);
        HDC dc = d.hDC;
        RECT rc = d.rcItem;
        // Group rows are never drawn selected, even when the list selects them.
        const bool group_row = d.itemData == static_cast<ULONG_PTR>(kGroupRow);
        const bool has_focus = GetFocus() == list_;
        const bool selected = (d.itemState & ODS_SELECTED) && !group_row;

        COLORREF back = GetSysColor(COLOR_WINDOW), fore = GetSysColor(COLOR_WINDOWTEXT);
        // The model's row colour, such as the light grey of even rows, applies unless the row is
        // selected. A selected row in an unfocused list shows button-face colours.
        if (auto c = f_.row_background(row)) back = RGB(c->r, c->g, c->b);
        if (selected) {
            back = GetSysColor(has_focus ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
            fore = GetSysColor(has_focus ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        }
        FillRect(dc, &rc, UniqueBrush(CreateSolidBrush(back)).get());
        SetBkMode(dc, TRANSPARENT);
        Selection font(dc, font_);

        if (group_row) {
            // A header over its group: the caption in bold, a rule after it.
            font.select(bold_);
            SetTextColor(dc, RGB(0, 51, 128));
            const std::wstring caption = cell(row, 0);
            RECT t{rc.left + cell_pad(), rc.top, rc.right - cell_pad(), rc.bottom};
            DrawTextW(dc, caption.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            RECT m{};
            // The caption is measured with the bold font still selected, so x starts one pad after
            // the drawn caption. The rule is drawn only if room is left before the right pad.
            DrawTextW(dc, caption.c_str(), -1, &m, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            const int x = rc.left + cell_pad() + (m.right - m.left) + cell_pad(), y = (rc.top + rc.bottom) / 2;
            if (x < rc.right - cell_pad()) {
                const UniquePen pen(CreatePen(PS_SOLID, 1, RGB(150, 170, 205)));
                const Selection with_pen(dc, pen.get());
                MoveToEx(dc, x, y, nullptr);
                LineTo(dc, rc.right - cell_pad(), y);
            }
        } else {
            SetTextColor(dc, fore);
            const auto& cols = f_.columns();
            int x = rc.left;
            for (std::size_t c = 0; c < cols.size(); ++c) {
                // Widths come from the list itself, so an indication column the user has widened
                // draws at its new width.
                const int w = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, c, 0));
                RECT cellr{x + cell_pad(), rc.top + px(2), x + w - cell_pad(), rc.bottom - px(2)};
                x += w;
                // A column narrower than twice the padding draws nothing.
                if (cellr.right <= cellr.left) continue;
                if (c == 0) {
                    // The indication's icon.
                    const int s = std::min(px(16), static_cast<int>(rc.bottom - rc.top) - px(4));
                    const int ix = cellr.left + (cellr.right - cellr.left - s) / 2, iy = (rc.top + rc.bottom - s) / 2;
                    // The bounds check keeps an itemData that is not a record index away from
                    // records(). Only records whose icon is 2 get the picture.
                    if (d.itemData < f_.records().size() && f_.records()[d.itemData].icon == 2)
                        draw_picture(dc, RECT{ix, iy, ix + s, iy + s}, Picture::Indication);
                    continue;
                }
                const std::wstring text = cell(row, static_cast<int>(c));
                if (cols[c].alignment == frmListaRAO::kAllineaACapo) {
                    RECT m = cellr;
                    DrawTextW(dc, text.c_str(), -1, &m, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
                    // The wrapped text is centred vertically. A cell that needs more than the
                    // row's height is capped at it and clipped at the bottom.
                    const int h = std::min(m.bottom - m.top, cellr.bottom - cellr.top);
                    RECT t{cellr.left, (cellr.top + cellr.bottom - h) / 2, cellr.right, (cellr.top + cellr.bottom + h) / 2};
                    DrawTextW(dc, text.c_str(), -1, &t, DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
                } else {
                    const UINT align = cols[c].alignment == frmListaRAO::kAllineaCentro ? DT_CENTER : DT_LEFT;
                    DrawTextW(dc, text.c_str(), -1, &cellr, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
                }
            }
        }
        // The focus rectangle is inset by a pixel and shows only while the list has the keyboard
        // focus.
        if ((d.itemState & ODS_FOCUS) && has_focus) {
            RECT f = rc;
            InflateRect(&f, -1, -1);
            DrawFocusRect(dc, &f);
        }
    }

    // The group-by box: the hint when the list is not grouped, otherwise a
    // chip with the grouped column's caption.
    void draw_group_box(const DRAWITEMSTRUCT& d)
    {
        HDC dc = d.hDC;
        RECT rc = d.rcItem;
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        // The text is whatever sync set: the grouped column's caption or the hint.
        const std::wstring text = to_wide(window_text(d.hwndItem));
        SetBkMode(dc, TRANSPARENT);
        const Selection font(dc, font_);
        if (f_.group_column()) {
            RECT m{};
            DrawTextW(dc, text.c_str(), -1, &m, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            // The chip is as wide as its text plus one pad on each side. It is inset 2 pixels from
            // the left and 1 pixel from the top and bottom.
            RECT chip{rc.left + px(2), rc.top + px(1), rc.left + px(2) + (m.right - m.left) + 2 * cell_pad(), rc.bottom - px(1)};
            FillRect(dc, &chip, GetSysColorBrush(COLOR_WINDOW));
            DrawEdge(dc, &chip, EDGE_RAISED, BF_RECT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextW(dc, text.c_str(), -1, &chip, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        } else {
            DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            RECT t{rc.left + cell_pad(), rc.top, rc.right - cell_pad(), rc.bottom};
            DrawTextW(dc, text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
    }

    void draw_note(const DRAWITEMSTRUCT& d)
    {
        FillRect(d.hDC, &d.rcItem, GetSysColorBrush(COLOR_BTNFACE));
        SetBkMode(d.hDC, TRANSPARENT);
        SetTextColor(d.hDC, GetSysColor(COLOR_WINDOWTEXT));
        // The origin makes layout_html draw. The width is the static's, which is the same width
        // note_height measured with.
        const POINT origin{d.rcItem.left, d.rcItem.top};
        layout_html(d.hDC, note_font_.get(), note_bold_.get(), parse_html(to_wide(window_text(d.hwndItem))),
                    d.rcItem.right - d.rcItem.left, &origin);
    }

    // The list shows its empty-list text when it has no rows.
    static LRESULT CALLBACK list_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data)
    {
        // The subclass removes itself before the window is gone.
        if (msg == WM_NCDESTROY) RemoveWindowSubclass(h, &ListaRaoDialog::list_proc, kSubclass);
        const LRESULT r = DefSubclassProc(h, msg, wp, lp);
        // The default paint runs first. The text is drawn on top only when the list has no items.
        if (msg == WM_PAINT && SendMessageW(h, LVM_GETITEMCOUNT, 0, 0) == 0) {
            auto* self = reinterpret_cast<ListaRaoDialog*>(data);
            RECT rc{}, hr{};
            GetClientRect(h, &rc);
            if (self->header_) GetWindowRect(self->header_, &hr);
            // The text starts 14 pixels below the header.
            rc.top += (hr.bottom - hr.top) + self->px(14);
            const WindowDc dc(h);
            const Selection font(dc.get(), self->font_);
            SetBkMode(dc.get(), TRANSPARENT);
            SetTextColor(dc.get(), GetSysColor(COLOR_GRAYTEXT));
            const std::wstring text = to_wide(window_text(h));
            DrawTextW(dc.get(), text.c_str(), -1, &rc, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        }
        return r;
    }

    // A column's header dropped on the group-by box groups by it.
    static LRESULT CALLBACK header_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data)
    {
        auto* self = reinterpret_cast<ListaRaoDialog*>(data);
        if (msg == WM_NCDESTROY) RemoveWindowSubclass(h, &ListaRaoDialog::header_proc, kSubclass);
        if (msg == WM_LBUTTONDOWN) {
            HDHITTESTINFO hit{};
            // Coordinates go through short so that points left of or above the header stay
            // negative.
            hit.pt = POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            SendMessageW(h, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            // Records the column pressed on, or -1 when the press is off any header item. The
            // press still reaches the header, which handles the drag itself.
            self->dragged_ = (hit.flags & HHT_ONHEADER) ? hit.iItem : -1;
        } else if (msg == WM_LBUTTONUP && self->dragged_ >= 1) {
            // A release over the group-by box, checked in screen coordinates, groups by the
            // pressed column. The icon column 0 never gets this far.
            POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ClientToScreen(h, &pt);
            RECT box{};
            GetWindowRect(self->group_box_, &box);
            if (PtInRect(&box, pt))
                PostMessageW(self->hwnd_, WM_RGL_GROUP, static_cast<WPARAM>(self->dragged_), 0);
            // Any release ends the drag.
            self->dragged_ = -1;
        }
        return DefSubclassProc(h, msg, wp, lp);
    }

    frmListaRAO& f_;
    HWND list_ = nullptr, header_ = nullptr, group_box_ = nullptr, note_ = nullptr;
    UniqueFont note_font_, note_bold_;
    std::vector<int> column_widths_;
    // The row height in pixels, 0 until fit_row_height sets it.
    int row_h_ = 0;
    // The header column pressed in the current drag, or -1.
    int dragged_ = -1;
    bool populated_ = false;
    // Set by group before the model regroups, and cleared by sync as it repopulates.
    bool rows_changed_ = false;
};

} // namespace

// Callers get this dialog as a plain FormDialog through this factory.
std::unique_ptr<FormDialog> make_lista_rao_dialog(frmListaRAO& form) { return std::make_unique<ListaRaoDialog>(form); }

} // namespace rgl::win

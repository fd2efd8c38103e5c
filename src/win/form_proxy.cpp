/*
 * Lets a caller drive a form dialog already on screen in this process through the same Form
 * interface the model offers, by sending the dialog and its controls the messages a user's input
 * would cause. Each action starts with begin(), which checks that the window still shows a form of
 * this kind, and ends with settle(), which waits for the window to go if the action ended the
 * form. Every message goes through send(), which uses a timeout. Properties and describe() read
 * the controls directly, so they report what the window shows. attach_form() wraps a window, and
 * find_form_window() polls this process's top-level windows for a visible form.
 */
#include "win/form_proxy.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "rao/frm_lista_rao.h"
#include "win/form_window.h"

namespace rgl::win {

namespace {

// Longest wait for any one message sent through send(); past it the dialog is taken to be stuck.
constexpr UINT kAnswerTimeoutMs = 30000;  // a dialog busy longer than this is stuck
// settle() polls every 5 ms for at most this long for an ended dialog's window to be destroyed.
constexpr DWORD kCloseTimeoutMs = 5000;   // from the end of the dialog to the window's end

// Copies code unit by code unit in both directions, with no change of encoding.
Text to_text(std::wstring_view w) { return Text(w.begin(), w.end()); }
std::wstring to_wide(TextView t) { return std::wstring(t.begin(), t.end()); }

// One Variant array element per text; used for the List and Grid1.Columns properties.
Variant texts(const std::vector<Text>& items)
{
    std::vector<Variant> v(items.begin(), items.end());
    return Variant(Array::vector(std::move(v)));
}

// The loaded flag follows the window: it goes false once form_kind() no longer reports this form's
// kind for dlg_.
class FormProxy final : public Form {
public:
    // The proxy is made for a window that already shows the form, so it starts out loaded.
    FormProxy(HWND dialog, FormKind kind) : dlg_(dialog), kind_(kind) { set_loaded(true); }

    std::string_view name() const override { return form_name(kind_); }

    // Nothing is created here; load() only records whether the window still shows the form.
    void load() override { set_loaded(alive()); }

    void type(std::string_view control, TextView text) override
    {
        begin();
        // Only frmTempistica has text boxes, and control_index gives their position in the Text1
        // family of two, or a negative index for any other name.
        const int i = kind_ == FormKind::Tempistica ? control_index(control, "Text1", 2) : -1;
        if (i < 0) no_control("text box " + std::string(control));
        HWND box = child(ids::kText + i);
        // As typed: the new text, the caret after it. The box tells its
        // change to the dialog.
        const std::wstring t = to_wide(text);
        send(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        // Start and end of the selection both equal the length, so the caret sits after the last
        // character, e.g. after "12" it is at 2.
        send(box, EM_SETSEL, t.size(), static_cast<LPARAM>(t.size()));
        settle();
    }

    void select(std::string_view control, TextView entry) override
    {
        begin();
        const int id = list_id(control);
        if (id < 0) no_control("list " + std::string(control));
        HWND combo = child(id);
        const std::vector<Text> entries = list_entries(combo);
        // Entries are told apart by case ("TX" and "Tx"): compared exactly.
        const auto found = std::find(entries.begin(), entries.end(), Text(entry));
        if (found == entries.end())
            fail(std::string(control) + " of " + std::string(name()) + " has no entry \"" + to_utf8(entry) + "\"");
        send(combo, CB_SETCURSEL, static_cast<WPARAM>(found - entries.begin()), 0);
        // CB_SETCURSEL does not notify the parent, so the dialog is sent the CBN_SELCHANGE a
        // user's choice would have caused.
        send(dlg_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        settle();
    }

    void focus(std::string_view control) override
    {
        begin();
        int id = -1;
        // Names are tried in this order: text box, list, grid, then button; the first kind that
        // knows the name wins.
        if (int i = kind_ == FormKind::Tempistica ? control_index(control, "Text1", 2) : -1; i >= 0) id = ids::kText + i;
        if (id < 0) id = list_id(control);
        if (id < 0 && kind_ == FormKind::ListaRAO && control == "Grid1") id = ids::kGrid;
        if (id < 0)
            if (int b = button_index(control); b >= 0) id = ids::kButton + b;
        if (id < 0) no_control("control " + std::string(control));
        // As the dialog manager moves the focus, text selection included.
        send(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(child(id)), TRUE);
        settle();
    }

    void focus_row(int row) override
    {
        begin();
        // grid_for() refuses a row outside 0 to count-1, and a hidden or missing grid.
        HWND list = grid_for(row);
        LVITEMW st{};
        st.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        st.state = LVIS_FOCUSED | LVIS_SELECTED;
        // The list tells the dialog of the new focused row itself.
        send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&st));
        // FALSE asks for the row to be shown whole, scrolling the list if needed.
        send(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        settle();
    }

    void dblclick_row(int row) override
    {
        // Focusing the row may itself end the form, in which case there is nothing left to
        // double-click.
        focus_row(row);
        if (!loaded()) return;
        HWND list = grid_for(row);
        RECT r{};
        // LVM_GETITEMRECT reads the kind of rectangle wanted from the left field before it fills
        // the rectangle in.
        r.left = LVIR_BOUNDS;
        send(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        NMITEMACTIVATE n{};
        n.hdr.hwndFrom = list;
        n.hdr.idFrom = static_cast<UINT_PTR>(ids::kGrid);
        n.hdr.code = NM_DBLCLK;
        n.iItem = row;
        n.iSubItem = 1;
        // The point is the middle of the row's bounds, e.g. left 0, right 400, top 20, bottom 38
        // gives (200, 29).
        n.ptAction = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // A notification made by hand, as the list would send it for a double-click on the row's
        // second column.
        send(dlg_, WM_NOTIFY, static_cast<WPARAM>(ids::kGrid), reinterpret_cast<LPARAM>(&n));
        settle();
    }

    void group(std::optional<int> column) override
    {
        begin();
        HWND list = grid();
        // Column 0 can never be grouped by, so valid columns run from 1 to count-1.
        if (column && (*column < 1 || *column >= column_count()))
            fail("Grid1 of frmListaRAO cannot be grouped by column " + std::to_string(*column));
        const std::optional<int> now = grouped_by();
        // A header click groups by its column, a second one ungroups; what
        // a click cannot say (group again by the same column, ungroup a
        // list that is not grouped) goes as the form's own message.
        const std::optional<int> click = column && now != column ? column : !column && now ? now : std::nullopt;
        if (click) {
            NMLISTVIEW n{};
            n.hdr.hwndFrom = list;
            n.hdr.idFrom = static_cast<UINT_PTR>(ids::kGrid);
            n.hdr.code = LVN_COLUMNCLICK;
            n.iItem = -1;
            n.iSubItem = *click;
            send(dlg_, WM_NOTIFY, static_cast<WPARAM>(ids::kGrid), reinterpret_cast<LPARAM>(&n));
        } else {
            // -1 asks the dialog to ungroup.
            send(dlg_, WM_RGL_GROUP, column ? static_cast<WPARAM>(*column) : static_cast<WPARAM>(-1), 0);
        }
        settle();
    }

    void click(std::string_view control) override
    {
        begin();
        const int i = button_index(control);
        if (i < 0) no_control("button " + std::string(control));
        HWND button = child(ids::kButton + i);
        // A disabled button ignores the click and the call returns without settling, as nothing
        // can have changed.
        if (!IsWindowEnabled(button)) return;  // as on screen
        // BM_CLICK can fail for a button in a dialog that is not active, so the dialog is made
        // active first.
        SetActiveWindow(dlg_);
        send(button, BM_CLICK, 0, 0);
        settle();
    }

    void key(FormKey key) override
    {
        begin();
        // What the dialog manager sends for the key pressed in a box or a
        // list: IDCANCEL for Esc, IDOK for Enter.
        const int id = key == FormKey::Esc ? IDCANCEL : IDOK;
        // No control handle, as for a key handled by the dialog manager rather than a click on a
        // real button.
        send(dlg_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        settle();
    }

    void close() override
    {
        // The close box: the window's system command.
        if (alive()) send(dlg_, WM_SYSCOMMAND, SC_CLOSE, 0);
        settle();
    }

    Variant property(std::string_view path) const override
    {
        // What is read comes from the window: a form that is gone has nothing to tell.
        if (!IsWindow(dlg_)) fail(std::string(name()) + " is not shown");
        // Grid paths are known only for frmListaRAO; every other path is split at its last dot
        // into a control and a property.
        if (path == "Caption") return text_of(dlg_);
        if (kind_ == FormKind::ListaRAO) {
            if (path == "HTMLLabel1.Text") return text_of(child(ids::kFootnote));
            if (path == "Grid1.Rows") return rows_variant();
            if (path == "Grid1.Columns") return texts(columns());
            if (path == "Grid1.Visible") return grid_visible();
            if (path == "Grid1.FocusedRow") return focused_row();
            if (path == "Grid1.GroupBy") {
                const auto g = grouped_by();
                return int32_t{g ? *g : -1};
            }
            // The grid's window text is what it shows when it has no rows; describe_lista() prints
            // it the same way.
            if (path == "Grid1.NoItemsText") return text_of(child(ids::kGrid));
        }
        const std::size_t dot = path.rfind('.');
        if (dot != std::string_view::npos) {
            const std::string_view control = path.substr(0, dot), prop = path.substr(dot + 1);
            if (int i = label_index(control); i >= 0 && prop == "Caption") return text_of(child(ids::kLabel + i));
            if (int i = kind_ == FormKind::Tempistica ? control_index(control, "Text1", 2) : -1; i >= 0) {
                HWND box = child(ids::kText + i);
                if (prop == "Text") return text_of(box);
                const auto sel = static_cast<DWORD>(send(box, EM_GETSEL, 0, 0));
                // EM_GETSEL packs the start in the low word and the end in the high word, e.g.
                // 0x00050002 gives SelStart 2 and SelLength 3.
                if (prop == "SelStart") return static_cast<int32_t>(LOWORD(sel));
                if (prop == "SelLength") return static_cast<int32_t>(HIWORD(sel) - LOWORD(sel));
            }
            if (int id = list_id(control); id >= 0) {
                HWND combo = child(id);
                if (prop == "Text") return chosen_entry(combo);
                if (prop == "List") return texts(list_entries(combo));
                if (prop == "ListIndex") return static_cast<int32_t>(send(combo, CB_GETCURSEL, 0, 0));
                // ListCount is answered only for frmQuesiti's lists; elsewhere it falls through to
                // the failure below.
                if (prop == "ListCount" && kind_ == FormKind::Quesiti)
                    return static_cast<int32_t>(send(combo, CB_GETCOUNT, 0, 0));
            }
            if (int i = button_index(control); i >= 0) {
                if (auto v = button_property(button_at(i), prop)) return *v;
            }
        }
        // Any path no branch above answers ends here, including known controls asked for a
        // property they do not have.
        no_control("property " + std::string(path));
    }

    Text describe() const override
    {
        if (!IsWindow(dlg_)) fail(std::string(name()) + " is not shown");
        switch (kind_) {
        case FormKind::Tempistica: return describe_tempistica();
        case FormKind::Quesiti: return describe_quesiti();
        // Any kind other than the first two is laid out as frmListaRAO.
        default: return describe_lista();
        }
    }

private:
    // False once the window is destroyed, or when the handle no longer shows a form of this kind.
    bool alive() const { return form_kind(dlg_) == kind_; }

    // Before an action: the form must still be on screen.
    void begin()
    {
        if (!alive()) set_loaded(false);
        require_loaded();
    }

    // After an action: a form that ended goes off screen; wait for its
    // window to go, so that the next form found is not this one.
    void settle()
    {
        if (alive()) return;
        const DWORD start = GetTickCount();
        while (IsWindow(dlg_) && GetTickCount() - start < kCloseTimeoutMs) Sleep(5);
        set_loaded(false);
    }

    LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) const
    {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_NORMAL, kAnswerTimeoutMs, &result)) {
            // A window destroyed while the message was pending gives 0 rather than a failure.
            if (!IsWindow(h)) return 0;  // gone meanwhile: closed by the action itself
            // Any other failure of the call means the timeout ran out with the window still there.
            fail(std::string(name()) + " does not answer");
        }
        return static_cast<LRESULT>(result);
    }

    HWND child(int id) const
    {
        if (!IsWindow(dlg_)) fail(std::string(name()) + " is not shown");
        HWND h = GetDlgItem(dlg_, id);
        // The failure gives the numeric control id, as the name is not known here.
        if (!h) fail(std::string(name()) + " has lost its control " + std::to_string(id));
        return h;
    }

    Text text_of(HWND h) const
    {
        const auto n = static_cast<std::size_t>(send(h, WM_GETTEXTLENGTH, 0, 0));
        // One more place for the terminating null that WM_GETTEXT writes.
        std::wstring t(n + 1, L'\0');
        const auto got = static_cast<std::size_t>(send(h, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data())));
        // The smaller length guards against a text that changed between the two messages.
        t.resize(std::min(got, n));
        return to_text(t);
    }

    // Controls of the form, by the names the rule gives them.
    int list_id(std::string_view control) const
    {
        if (kind_ == FormKind::Tempistica && control == "Combo1") return ids::kCombo;
        if (kind_ == FormKind::Quesiti)
            if (int i = control_index(control, "ComboBox1", 6); i >= 0) return ids::kCombo + i;
        return -1;
    }
    int button_index(std::string_view control) const
    {
        // frmListaRAO's buttons are the cmdButton family of three; the other forms have the
        // Command1 family of two.
        return kind_ == FormKind::ListaRAO ? control_index(control, "cmdButton", 3) : control_index(control, "Command1", 2);
    }
    int label_index(std::string_view control) const
    {
        switch (kind_) {
        case FormKind::Tempistica: return control_index(control, "Label1", 4);
        case FormKind::Quesiti: return control_index(control, "Label1", 8);
        default: return control_index(control, "Label3", 2);
        }
    }
    FormButton button_at(int i) const
    {
        HWND h = child(ids::kButton + i);
        FormButton b;
        b.caption = text_of(h);
        b.enabled = IsWindowEnabled(h) != FALSE;
        const auto def = static_cast<DWORD>(send(dlg_, DM_GETDEFID, 0, 0));
        // DM_GETDEFID sets DC_HASDEFID in the high word only when the dialog has a default button,
        // and gives its id in the low word.
        b.is_default = HIWORD(def) == DC_HASDEFID && LOWORD(def) == ids::kButton + i;
        // Which button cancels the form is not held by Windows, so it is read from the window
        // property kCancelProperty on the button.
        b.is_cancel = GetPropW(h, kCancelProperty) != nullptr;
        return b;
    }

    std::vector<Text> list_entries(HWND combo) const
    {
        std::vector<Text> out;
        const auto n = send(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) out.push_back(entry_at(combo, i));
        return out;
    }
    Text entry_at(HWND combo, LRESULT i) const
    {
        const auto n = send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // A length of 0, or CB_ERR for a bad index, gives the empty text without a second message.
        if (n <= 0) return Text();
        std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
        const auto got = send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
        t.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return to_text(t);
    }
    Text chosen_entry(HWND combo) const
    {
        const auto i = send(combo, CB_GETCURSEL, 0, 0);
        // CB_ERR (-1) when no entry is chosen, which gives the empty text.
        return i < 0 ? Text() : entry_at(combo, i);
    }

    // The grid.
    HWND grid() const
    {
        // Only frmListaRAO has a grid, and actions on it require it to be shown.
        if (kind_ != FormKind::ListaRAO) no_control("grid");
        HWND list = child(ids::kGrid);
        if (!grid_visible()) fail("Grid1 of frmListaRAO is hidden");
        return list;
    }
    HWND grid_for(int row) const
    {
        HWND list = grid();
        if (row < 0 || row >= static_cast<int>(send(list, LVM_GETITEMCOUNT, 0, 0)))
            fail("Grid1 of frmListaRAO has no row " + std::to_string(row));
        return list;
    }
    // Reads the grid's own WS_VISIBLE style, not whether its parents are shown.
    bool grid_visible() const { return (GetWindowLongPtrW(child(ids::kGrid), GWL_STYLE) & WS_VISIBLE) != 0; }
    int32_t focused_row() const
    {
        // Searching from -1 covers every row; the answer is -1 when no row has the focus.
        return static_cast<int32_t>(send(child(ids::kGrid), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }
    int column_count() const
    {
        HWND header = reinterpret_cast<HWND>(send(child(ids::kGrid), LVM_GETHEADER, 0, 0));
        // The number of columns is the header's item count, and 0 when the list has no header.
        return header ? static_cast<int>(send(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    }
    std::vector<Text> columns() const
    {
        std::vector<Text> out;
        HWND list = child(ids::kGrid);
        for (int c = 0, n = column_count(); c < n; ++c) {
            wchar_t buf[256] = {};
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT;
            col.pszText = buf;
            // A column title longer than 255 characters comes back cut short.
            col.cchTextMax = 256;
            send(list, LVM_GETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
            out.push_back(to_text(buf));
        }
        return out;
    }
    // The group-by box names the column the grid is grouped by.
    std::optional<int> grouped_by() const
    {
        const Text box = text_of(child(ids::kGroupBox));
        const std::vector<Text> cols = columns();
        // Column 0 is never matched; the first title equal to the box's text wins, and none means
        // ungrouped.
        for (std::size_t c = 1; c < cols.size(); ++c)
            if (cols[c] == box) return static_cast<int>(c);
        return std::nullopt;
    }
    Text cell(HWND list, int row, int column) const
    {
        std::wstring buf(1024, L'\0');
        LVITEMW it{};
        it.iSubItem = column;
        it.pszText = buf.data();
        it.cchTextMax = static_cast<int>(buf.size());
        // LVM_GETITEMTEXTW returns the number of characters copied, at most 1023 in this buffer.
        const auto n = send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return to_text(buf);
    }

    struct Row {
        bool group = false;
        // Data rows hold one text per column, column 0 included.
        std::vector<Text> cells;  // group rows: the caption alone
    };
    std::vector<Row> rows() const
    {
        std::vector<Row> out;
        HWND list = child(ids::kGrid);
        const int n = static_cast<int>(send(list, LVM_GETITEMCOUNT, 0, 0)), ncol = column_count();
        for (int i = 0; i < n; ++i) {
            LVITEMW it{};
            it.mask = LVIF_PARAM;
            it.iItem = i;
            send(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
            Row r;
            // The item's lParam marks group rows; only their first column is read, as their
            // caption.
            r.group = it.lParam == kGroupRow;
            if (r.group)
                r.cells.push_back(cell(list, i, 0));
            else
                for (int c = 0; c < ncol; ++c) r.cells.push_back(cell(list, i, c));
            out.push_back(std::move(r));
        }
        return out;
    }
    Variant rows_variant() const
    {
        std::vector<Variant> out;
        for (const Row& r : rows()) {
            std::vector<Variant> cells;
            // A group row becomes the pair ["$group", caption], a data row the list of its cells.
            if (r.group) cells = {Variant(u"$group"), Variant(r.cells[0])};
            else cells.assign(r.cells.begin(), r.cells.end());
            out.emplace_back(Array::vector(std::move(cells)));
        }
        return Variant(Array::vector(std::move(out)));
    }

    // The form as plain text, laid out as the form model lays itself out.
    Text describe_buttons(std::initializer_list<int> order) const
    {
        Text out;
        std::size_t k = 0;
        for (int i : order) {
            out += describe_button(button_at(i));
            // Buttons are joined by two spaces, with a line break after the last; order holds
            // button indices, e.g. {1, 0} puts button 1 first.
            out += ++k == order.size() ? u"\n" : u"  ";
        }
        return out;
    }

    Text describe_tempistica() const
    {
        auto label = [&](int i) { return text_of(child(ids::kLabel + i)); };
        HWND combo = child(ids::kCombo);
        // Caption, two label lines, then one line with both boxes, the chosen entry and every
        // entry in parentheses.
        Text out = text_of(dlg_) + u"\n" + label(0) + u"\n" + label(1) + u"\n";
        out += label(2) + u" [" + text_of(child(ids::kText)) + u"] " + label(3) + u" [" + text_of(child(ids::kText + 1)) +
               u"] [" + chosen_entry(combo) + u"]  (";
        const auto entries = list_entries(combo);
        for (std::size_t k = 0; k < entries.size(); ++k) out += (k ? u", " : u"") + entries[k];
        out += u")\n";
        return out + describe_buttons({1, 0});
    }

    Text describe_quesiti() const
    {
        auto label = [&](int i) { return text_of(child(ids::kLabel + i)); };
        // Labels 0 and 7 are the heading lines; labels 1 to 6 stand beside the six lists in turn.
        Text out = text_of(dlg_) + u"\n" + label(0) + u"\n" + label(7) + u"\n";
        for (int i = 0; i < 6; ++i) {
            HWND combo = child(ids::kCombo + i);
            out += label(i + 1) + u" [" + chosen_entry(combo) + u"]  (" +
                   number_text(static_cast<double>(send(combo, CB_GETCOUNT, 0, 0))) + u" entries)\n";
        }
        return out + describe_buttons({1, 0});
    }

    Text describe_lista() const
    {
        Text out = text_of(dlg_) + u"\n" + text_of(child(ids::kLabel)) + u"\n" + text_of(child(ids::kLabel + 1)) + u"\n";
        if (!grid_visible()) {
            out += u"(list not shown)\n";
        } else {
            const std::vector<Text> cols = columns();
            const std::vector<Row> all = rows();
            const int focused = focused_row();
            const std::size_t ncol = cols.size();
            std::vector<std::size_t> widths(ncol, 0);
            // The row-number column is as wide as the largest row number, e.g. 12 rows give "11",
            // width 2, and never less than 1.
            const Text max_number = number_text(all.empty() ? 0 : static_cast<double>(all.size() - 1));
            const std::size_t number_w = std::max<std::size_t>(max_number.size(), 1);
            // Column 0 is not printed; each other column is as wide as its title or its widest
            // data cell.
            for (std::size_t c = 1; c < ncol; ++c) widths[c] = cols[c].size();
            for (const Row& r : all)
                if (!r.group)
                    for (std::size_t c = 1; c < ncol && c < r.cells.size(); ++c) widths[c] = std::max(widths[c], r.cells[c].size());
            auto padded = [](const Text& t, std::size_t w) { return t.size() < w ? t + Text(w - t.size(), u' ') : t; };
            auto line = [&](TextView mark, const Text& number, const std::vector<Text>& cells) {
                Text l = Text(mark) + Text(number_w - number.size(), u' ') + number;
                for (std::size_t c = 1; c < ncol; ++c) {
                    l += u" | ";
                    const Text& t = c < cells.size() ? cells[c] : Text();
                    // Every column but the last is padded, so lines carry no trailing spaces.
                    l += c + 1 < ncol ? padded(t, widths[c]) : t;
                }
                return l + u"\n";
            };
            if (const auto g = grouped_by()) out += u"Grouped by " + cols[static_cast<std::size_t>(*g)] + u"\n";
            out += line(u"  ", u"#", cols);
            for (std::size_t k = 0; k < all.size(); ++k) {
                const TextView mark = focused == static_cast<int>(k) ? u"> " : u"  ";
                const Text number = number_text(static_cast<double>(k));
                if (all[k].group)
                    out += Text(mark) + Text(number_w - number.size(), u' ') + number + u" | [" + all[k].cells[0] + u"]\n";
                else
                    out += line(mark, number, all[k].cells);
            }
            // An empty grid is followed by its no-items text in parentheses.
            if (all.empty()) out += u"(" + text_of(child(ids::kGrid)) + u")\n";
        }
        // The footnote is added after the grid, as NoteInTestoSemplice renders it, and the buttons
        // come last.
        out += NoteInTestoSemplice(text_of(child(ids::kFootnote)));
        return out + describe_buttons({1, 2, 0});
    }

    HWND dlg_;
    FormKind kind_;
};

} // namespace

std::unique_ptr<Form> attach_form(HWND hwnd)
{
    const FormKind kind = form_kind(hwnd);
    // A window that shows no form gives a null pointer rather than a proxy.
    if (kind == FormKind::None) return nullptr;
    return std::make_unique<FormProxy>(hwnd, kind);
}

namespace {

BOOL CALLBACK find_form(HWND h, LPARAM out)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    // Returning TRUE lets EnumWindows go on; the first visible form window of this process stops
    // it.
    if (pid != GetCurrentProcessId() || !IsWindowVisible(h) || form_kind(h) == FormKind::None) return TRUE;
    *reinterpret_cast<HWND*>(out) = h;
    return FALSE;
}

} // namespace

// Polls every 10 ms until a form window appears; a timeout of 0 gives a single search. Null when
// none appears in time.
HWND find_form_window(DWORD timeout_ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND found = nullptr;
        EnumWindows(find_form, reinterpret_cast<LPARAM>(&found));
        if (found || GetTickCount() - start >= timeout_ms) return found;
        Sleep(10);
    }
}

} // namespace rgl::win

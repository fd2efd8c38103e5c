/*
 * Drives a rule form that is live on screen from a thread other than its own, and reads it back
 * from the window alone. attach_form looks up the window's kind in the registry of rule forms and
 * wraps the window in a FormProxy. Each action runs in three steps: begin() checks that the form
 * is still shown, send() delivers the messages a keyboard or mouse would cause, and settle() waits
 * for the window to go if the action ended the form. While the proxy waits on the form's thread,
 * Lent releases the caller's lock so that thread can take it. find_form_window polls the top-level
 * windows until a rule form of this process shows.
 */
#include "host/win/form_proxy.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "rao/frm_lista_rao.h"
#include "plugin/forms.h"
#include "win/form_window.h"

namespace rgl::win {

namespace {

// send() gives up after this long; if the window still exists then, the action fails as "does not
// answer".
constexpr UINT kAnswerTimeoutMs = 30000;  // a dialog busy longer than this is stuck
// settle() polls every 5 ms up to this limit, then reports the form as unloaded whether or not the
// window is gone.
constexpr DWORD kCloseTimeoutMs = 5000;   // from the end of the dialog to the window's end


// Packs each Text as a Variant into one array Variant, the shape the List and Columns properties
// are returned in.
Variant texts(const std::vector<Text>& items)
{
    std::vector<Variant> v(items.begin(), items.end());
    return Variant(Array::vector(std::move(v)));
}

// The caller's lock, released while it waits on the form's thread.
class Lent {
public:
    // Only a lock the caller actually owns is borrowed: a null pointer or an unlocked lock leaves
    // lock_ null, so the destructor never locks what was not held.
    explicit Lent(std::unique_lock<std::recursive_mutex>* lock) : lock_(lock && lock->owns_lock() ? lock : nullptr)
    {
        if (lock_) lock_->unlock();
    }
    ~Lent()
    {
        // The lock is taken again when the scope ends, on a normal return or during stack
        // unwinding.
        if (lock_) lock_->lock();
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

private:
    std::unique_lock<std::recursive_mutex>* lock_;
};

// Form over a live dialog: dlg_ is the window, kind_ the form kind it had when attached, schema_
// the declared controls, and lent_ the caller's lock, which may be null.
class FormProxy final : public Form {
public:
    // The controls of the window are those its model declares, found in
    // the registry of the rule's forms by the window's kind.
    FormProxy(HWND dialog, const FormInfo& form, std::unique_lock<std::recursive_mutex>* lent)
        : dlg_(dialog), kind_(form.kind), schema_(form.schema()), lent_(lent)
    {
        // attach_form builds a proxy only for a window whose kind matches a registered form, so it
        // starts loaded.
        set_loaded(true);
    }

    const FormSchema& schema() const override { return schema_; }

    void load() override { set_loaded(alive()); }

    void type(std::string_view control, TextView text) override
    {
        begin();
        const auto c = control_of(control, {ControlKind::TextBox}, "text box");
        // control_of accepts the name only for the listed kinds; child() fails if the dialog no
        // longer has the control's id.
        HWND box = child(control_id(c.control->kind, c.index));
        // As typed: the new text, the caret after it. The box tells its
        // change to the dialog.
        const std::wstring t = to_wide(text);
        send(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        // Start and end are both the text length, so no text is selected and the caret sits after
        // the text: for "abc", 3 and 3.
        send(box, EM_SETSEL, t.size(), static_cast<LPARAM>(t.size()));
        settle();
    }

    void select(std::string_view control, TextView entry) override
    {
        begin();
        const auto c = control_of(control, {ControlKind::List}, "list");
        const int id = control_id(c.control->kind, c.index);
        HWND combo = child(id);
        const std::vector<Text> entries = list_entries(combo);
        // Entries are told apart by case ("TX" and "Tx"): compared exactly.
        const auto found = std::find(entries.begin(), entries.end(), Text(entry));
        if (found == entries.end())
            fail(std::string(control) + " of " + std::string(name()) + " has no entry \"" + to_utf8(entry) + "\"");
        // CB_SETCURSEL does not notify the parent, so the selection change a user's choice would
        // cause is sent explicitly next, with the combo's handle as the sender.
        send(combo, CB_SETCURSEL, static_cast<WPARAM>(found - entries.begin()), 0);
        send(dlg_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        settle();
    }

    void focus(std::string_view control) override
    {
        begin();
        const auto c = control_of(
            control, {ControlKind::TextBox, ControlKind::List, ControlKind::Grid, ControlKind::Button}, "control");
        const int id = control_id(c.control->kind, c.index);
        // As the dialog manager moves the focus, text selection included.
        send(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(child(id)), TRUE);
        settle();
    }

    void focus_row(int row) override
    {
        begin();
        HWND list = grid_for(row);
        LVITEMW st{};
        st.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        st.state = LVIS_FOCUSED | LVIS_SELECTED;
        // The list tells the dialog of the new focused row itself.
        send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&st));
        // FALSE asks the list to scroll until the row is entirely visible, not just partly.
        send(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        settle();
    }

    void dblclick_row(int row) override
    {
        focus_row(row);
        // Focusing the row can itself end the form; settle() then cleared loaded, and nothing more
        // is sent.
        if (!loaded()) return;
        HWND list = grid_for(row);
        RECT r{};
        // LVM_GETITEMRECT reads the kind of rectangle wanted from left; LVIR_BOUNDS asks for the
        // whole row.
        r.left = LVIR_BOUNDS;
        send(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        NMITEMACTIVATE n{};
        n.hdr.hwndFrom = list;
        n.hdr.idFrom = static_cast<UINT_PTR>(ids::kGrid);
        n.hdr.code = NM_DBLCLK;
        n.iItem = row;
        n.iSubItem = 1;
        // The double-click lands on the row's centre: a row spanning 0..200 across and 20..36 down
        // gives the point (100, 28).
        n.ptAction = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        send(dlg_, WM_NOTIFY, static_cast<WPARAM>(ids::kGrid), reinterpret_cast<LPARAM>(&n));
        settle();
    }

    void group(std::optional<int> column) override
    {
        begin();
        HWND list = grid();
        // Column 0 can never group, and neither can a column past the header: with 4 columns, only
        // 1 to 3 are accepted.
        if (column && (*column < 1 || *column >= column_count()))
            fail(GrigliaNonRaggruppabile(*column));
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
            send(dlg_, WM_RGL_GROUP, column ? static_cast<WPARAM>(*column) : static_cast<WPARAM>(-1), 0);
        }
        settle();
    }

    void click(std::string_view control) override
    {
        begin();
        const auto c = control_of(control, {ControlKind::Button}, "button");
        HWND button = child(control_id(c.control->kind, c.index));
        // A disabled button is left alone, without error, as a click on screen would do nothing.
        if (!IsWindowEnabled(button)) return;  // as on screen
        // BM_CLICK may have no effect when the dialog holding the button is not the active window,
        // so the dialog is activated first.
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
        const auto p = schema_.resolve(path);
        if (!p) no_control("property " + std::string(path));
        // A path the schema resolves but whose control kind does not answer that property is
        // reported as a missing control too.
        if (auto v = read(p->member.control->kind, p->member.index, p->property->id)) return *v;
        no_control("property " + std::string(path));
    }

private:
    // Compares the window's kind to the kind at attach time, so a closed form, or a window that no
    // longer reads as this form, is not alive.
    bool alive() const { return form_kind(dlg_) == kind_; }

    // Before an action: the form must still be on screen.
    void begin()
    {
        // Loaded is cleared first, so require_loaded sees a form that vanished between actions.
        if (!alive()) set_loaded(false);
        require_loaded();
    }

    // After an action: a form that ended goes off screen; wait for its
    // window to go, so that the next form found is not this one.
    void settle()
    {
        // The wait releases the caller's lock, since the form's thread may need it to finish
        // closing.
        if (alive()) return;
        const Lent lent(lent_);
        const DWORD start = GetTickCount();
        while (IsWindow(dlg_) && GetTickCount() - start < kCloseTimeoutMs) Sleep(5);
        set_loaded(false);
    }

    LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) const
    {
        DWORD_PTR result = 0;
        const Lent lent(lent_);
        // SMTO_NORMAL blocks this thread until the dialog's thread handles the message or the
        // timeout ends; the caller's lock is lent for that whole time.
        if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_NORMAL, kAnswerTimeoutMs, &result)) {
            // An action that closes its own dialog can make the send fail; a window that no longer
            // exists counts as handled, with 0 as the result.
            if (!IsWindow(h)) return 0;  // gone meanwhile: closed by the action itself
            fail(std::string(name()) + " does not answer");
        }
        return static_cast<LRESULT>(result);
    }

    HWND child(int id) const
    {
        if (!IsWindow(dlg_)) fail(std::string(name()) + " is not shown");
        HWND h = GetDlgItem(dlg_, id);
        if (!h) fail(std::string(name()) + " has lost its control " + std::to_string(id));
        return h;
    }

    Text text_of(HWND h) const
    {
        const auto n = static_cast<std::size_t>(send(h, WM_GETTEXTLENGTH, 0, 0));
        // One extra character for the terminating nul WM_GETTEXT writes; its result, the count
        // copied, is capped at the length asked first: length 5 gives a buffer of 6 and at most 5
        // characters kept.
        std::wstring t(n + 1, L'\0');
        const auto got = static_cast<std::size_t>(send(h, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data())));
        t.resize(std::min(got, n));
        return from_wide(t);
    }

    // A declared property, read off the window of its control: each kind of
    // control answers the words of its vocabulary (kind_properties).
    std::optional<Variant> read(ControlKind kind, int index, Prop prop) const
    {
        // The form itself answers only its caption, read from the dialog window's own text.
        if (kind == ControlKind::Form) return prop == Prop::Caption ? std::optional<Variant>(text_of(dlg_)) : std::nullopt;
        HWND h = child(control_id(kind, index));
        switch (kind) {
        case ControlKind::Label:
            if (prop == Prop::Caption) return text_of(h);
            break;
        case ControlKind::Html:
            if (prop == Prop::Content) return text_of(h);
            break;
        case ControlKind::TextBox:
            if (prop == Prop::Content) return text_of(h);
            if (prop == Prop::SelStart || prop == Prop::SelLength) {
                const auto sel = static_cast<DWORD>(send(h, EM_GETSEL, 0, 0));
                // EM_GETSEL packs the start in the low word and the end in the high word: start 2,
                // end 7 gives SelStart 2 and SelLength 5.
                return static_cast<int32_t>(prop == Prop::SelStart ? LOWORD(sel) : HIWORD(sel) - LOWORD(sel));
            }
            break;
        case ControlKind::List:
            switch (prop) {
            case Prop::Content: return chosen_entry(h);
            case Prop::List: return texts(list_entries(h));
            case Prop::ListIndex: return static_cast<int32_t>(send(h, CB_GETCURSEL, 0, 0));
            case Prop::ListCount: return static_cast<int32_t>(send(h, CB_GETCOUNT, 0, 0));
            default: break;
            }
            break;
        case ControlKind::Button:
            for (const ButtonProperty& b : kButtonProperties)
                if (b.id == prop) return b.get(button_at(index));
            break;
        case ControlKind::Grid:
            switch (prop) {
            case Prop::Rows: return rows_variant();
            case Prop::RowRecords: return row_records();
            case Prop::Columns: return texts(columns());
            case Prop::Visible: return grid_visible();
            case Prop::FocusedRow: return focused_row();
            // -1 when the grid is not grouped.
            case Prop::GroupBy: return int32_t{grouped_by().value_or(-1)};
            case Prop::NoItemsText: return text_of(h);
            default: break;
            }
            break;
        case ControlKind::Form: break;
        }
        return std::nullopt;
    }

    FormButton button_at(int i) const
    {
        HWND h = child(control_id(ControlKind::Button, i));
        FormButton b;
        b.caption = text_of(h);
        b.enabled = IsWindowEnabled(h) != FALSE;
        const auto def = static_cast<DWORD>(send(dlg_, DM_GETDEFID, 0, 0));
        // DM_GETDEFID sets DC_HASDEFID in the high word only when the dialog has a default button;
        // button i has the id ids::kButton + i.
        b.is_default = HIWORD(def) == DC_HASDEFID && LOWORD(def) == ids::kButton + i;
        // The cancel button is the one carrying the kCancelProperty window property.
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
        // A length of zero or an error (negative) gives an empty entry without asking for the
        // text.
        if (n <= 0) return Text();
        std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
        const auto got = send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
        t.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return from_wide(t);
    }
    Text chosen_entry(HWND combo) const
    {
        const auto i = send(combo, CB_GETCURSEL, 0, 0);
        // A list with no entry chosen answers -1 and reads as empty text.
        return i < 0 ? Text() : entry_at(combo, i);
    }

    // The grid.
    HWND grid() const
    {
        // Grid actions need a declared grid, its window in the dialog, and that window visible; a
        // hidden grid fails with its own error.
        if (!schema_.first(ControlKind::Grid)) no_control("grid");
        HWND list = child(ids::kGrid);
        if (!grid_visible()) fail(GrigliaNascosta());
        return list;
    }
    HWND grid_for(int row) const
    {
        HWND list = grid();
        // Rows are counted live: with 10 items, rows 0 to 9 are valid.
        if (row < 0 || row >= static_cast<int>(send(list, LVM_GETITEMCOUNT, 0, 0)))
            fail(GrigliaSenzaRiga(row));
        return list;
    }
    // Only the grid's own WS_VISIBLE style bit counts, not whether the dialog is shown.
    bool grid_visible() const { return (GetWindowLongPtrW(child(ids::kGrid), GWL_STYLE) & WS_VISIBLE) != 0; }
    int32_t focused_row() const
    {
        // Starting from -1 searches the whole list; the answer is -1 when no row has the focus.
        return static_cast<int32_t>(send(child(ids::kGrid), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }
    int column_count() const
    {
        HWND header = reinterpret_cast<HWND>(send(child(ids::kGrid), LVM_GETHEADER, 0, 0));
        // A list with no header counts 0 columns.
        return header ? static_cast<int>(send(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    }
    std::vector<Text> columns() const
    {
        std::vector<Text> out;
        HWND list = child(ids::kGrid);
        for (int c = 0, n = column_count(); c < n; ++c) {
            // Column titles are read up to 255 characters plus the nul.
            wchar_t buf[256] = {};
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT;
            col.pszText = buf;
            col.cchTextMax = 256;
            send(list, LVM_GETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
            out.push_back(from_wide(buf));
        }
        return out;
    }
    // The group-by box names the column the grid is grouped by.
    std::optional<int> grouped_by() const
    {
        const Text box = text_of(child(ids::kGroupBox));
        const std::vector<Text> cols = columns();
        // The group box's text is matched against the titles from column 1 on, the first match
        // wins, and text matching no title means not grouped.
        for (std::size_t c = 1; c < cols.size(); ++c)
            if (cols[c] == box) return static_cast<int>(c);
        return std::nullopt;
    }
    Text cell(HWND list, int row, int column) const
    {
        return from_wide(list_view_cell(list, row, column,
                                      [this](HWND h, UINT msg, WPARAM wp, LPARAM lp) { return send(h, msg, wp, lp); }));
    }

    struct Row {
        bool group = false;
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
            // The item data kGroupRow marks a group row.
            r.group = it.lParam == kGroupRow;
            if (r.group)
                r.cells.push_back(cell(list, i, 0));
            else
                for (int c = 0; c < ncol; ++c) r.cells.push_back(cell(list, i, c));
            out.push_back(std::move(r));
        }
        return out;
    }
    // The record each row shows (its item data); -1 for a group row.
    Variant row_records() const
    {
        std::vector<Variant> out;
        HWND list = child(ids::kGrid);
        const int n = static_cast<int>(send(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            LVITEMW it{};
            it.mask = LVIF_PARAM;
            it.iItem = i;
            send(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
            // A data row's item data is cast to a 32-bit integer as its record.
            out.emplace_back(static_cast<int32_t>(it.lParam == kGroupRow ? -1 : it.lParam));
        }
        return Variant(Array::vector(std::move(out)));
    }
    Variant rows_variant() const
    {
        std::vector<Variant> out;
        for (const Row& r : rows()) {
            std::vector<Variant> cells;
            // A group row becomes the pair [kGroupRowMarker, caption]; a data row is its cells as
            // they are.
            if (r.group) cells = {Variant(kGroupRowMarker), Variant(r.cells[0])};
            else cells.assign(r.cells.begin(), r.cells.end());
            out.emplace_back(Array::vector(std::move(cells)));
        }
        return Variant(Array::vector(std::move(out)));
    }

    HWND dlg_;
    FormKind kind_;
    const FormSchema& schema_;
    // The caller's lock to lend, or null when there is none.
    std::unique_lock<std::recursive_mutex>* lent_;
};

} // namespace

std::unique_ptr<Form> attach_form(HWND hwnd, std::unique_lock<std::recursive_mutex>* lent)
{
    // Windows of an unknown kind, or of a kind with no registered form, give nullptr.
    const FormInfo* form = find_rule_form(form_kind(hwnd));
    if (!form) return nullptr;
    return std::make_unique<FormProxy>(hwnd, *form, lent);
}

namespace {

BOOL CALLBACK find_form(HWND h, LPARAM out)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    // Windows of other processes, hidden windows and windows not recognised as forms are skipped;
    // TRUE continues the enumeration.
    if (pid != GetCurrentProcessId() || !IsWindowVisible(h) || form_kind(h) == FormKind::None) return TRUE;
    *reinterpret_cast<HWND*>(out) = h;
    // Returning FALSE stops at the first match.
    return FALSE;
}

} // namespace

HWND find_form_window(DWORD timeout_ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND found = nullptr;
        EnumWindows(find_form, reinterpret_cast<LPARAM>(&found));
        // A timeout of 0 gives exactly one scan; otherwise the scan repeats every 10 ms. The
        // unsigned tick difference stays right across a counter wrap.
        if (found || GetTickCount() - start >= timeout_ms) return found;
        Sleep(10);
    }
}

} // namespace rgl::win

/*
 * Runs a Form as a modal Win32 dialog. show_form_dialog picks the dialog for the form's type,
 * loads the form and calls run(), which opens an empty in-memory template under a
 * common-controls-6 activation context. At WM_INITDIALOG, init() sets up fonts and a measuring DC,
 * the subclass's build() makes the controls and refresh() syncs them from the model. handle() then
 * turns Enter, Esc, the close box, button clicks, edits and list choices into calls on the form
 * through act(). The dialog ends once the form is no longer loaded. The layout helpers measure
 * texts in the dialog font and convert dialog units, so sizes follow the font.
 */
#include "win/form_dialog.h"

#include <algorithm>
#include <cstring>

#include "core/failure.h"
#include "oncology/frm_quesiti.h"
#include "priority/frm_tempistica.h"
#include "rao/frm_lista_rao.h"
#include "win/gdi.h"
#include "win/module.h"

namespace rgl::win {

namespace {

// Common controls 6 for the forms, whatever the host's own manifest says:
// an activation context from the DLL's manifest (resource 2), made once and
// activated around each dialog.
class ActivationContext {
public:
    // The context, or null when it could not be made (the forms then show
    // with the process's own).
    static HANDLE handle()
    {
        // A function-local static: made on first use, once per process, and destroyed when the
        // module shuts down.
        static ActivationContext context;
        return context.handle_.get();
    }
    ActivationContext(const ActivationContext&) = delete;
    ActivationContext& operator=(const ActivationContext&) = delete;

private:
    ActivationContext()
    {
        // The manifest is read from this DLL's own file.
        const std::wstring path = module_path();
        ACTCTXW a{};
        a.cbSize = sizeof a;
        // lpSource and hModule name the module, and lpResourceName the manifest resource in it.
        a.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        a.lpSource = path.c_str();
        a.hModule = this_module();
        a.lpResourceName = MAKEINTRESOURCEW(2);
        const HANDLE made = CreateActCtxW(&a);
        // On failure handle_ stays empty and handle() returns null.
        if (made != INVALID_HANDLE_VALUE) handle_.reset(made);
    }

    UniqueActCtx handle_;
};

class ActivationScope {
public:
    ActivationScope()
    {
        const HANDLE h = ActivationContext::handle();
        // If activation fails the cookie is zeroed so the destructor deactivates nothing; with no
        // context nothing is activated at all.
        if (h && !ActivateActCtx(h, &cookie_)) cookie_ = 0;
    }
    ~ActivationScope()
    {
        // Runs at the end of run()'s scope, on the activating thread, after the modal loop has
        // returned.
        if (cookie_) DeactivateActCtx(0, cookie_);
    }
    ActivationScope(const ActivationScope&) = delete;
    ActivationScope& operator=(const ActivationScope&) = delete;

private:
    ULONG_PTR cookie_ = 0;
};

// An empty modal dialog in the system's dialog font; the controls are made
// in WM_INITDIALOG, where their sizes can follow the font and the texts.
std::vector<DWORD> dialog_template()
{
    // Built as WORDs but handed out as DWORDs, since a DLGTEMPLATE must be DWORD-aligned.
    std::vector<WORD> w;
    // Each DWORD field goes in as two WORDs, low half first, as little-endian memory holds it.
    auto dword = [&](DWORD v) {
        w.push_back(LOWORD(v));
        w.push_back(HIWORD(v));
    };
    // DS_SETFONT makes the template carry the point size and face name that follow the title.
    dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    dword(0);                     // extended style
    w.push_back(0);               // no items
    for (WORD v : {0, 0, 200, 100}) w.push_back(v);  // x, y, cx, cy: replaced at WM_INITDIALOG
    w.push_back(0);               // no menu
    // 0 selects the system's dialog class.
    w.push_back(0);               // the dialog class
    w.push_back(0);               // no title yet
    w.push_back(8);               // points
    for (const wchar_t* f = L"MS Shell Dlg 2"; *f; ++f) w.push_back(*f);
    w.push_back(0);
    // Rounded up to whole DWORDs; an odd WORD count leaves the last half zero.
    std::vector<DWORD> out((w.size() + 1) / 2);
    std::memcpy(out.data(), w.data(), w.size() * sizeof(WORD));
    return out;
}

UniqueFont bold_of(HFONT font)
{
    LOGFONTW lf{};
    // Starting from the font's own LOGFONT keeps the face and size; only the weight changes.
    GetObjectW(font, sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    return UniqueFont(CreateFontIndirectW(&lf));
}

} // namespace

// Element by element, with no re-encoding either way.
std::wstring wide(TextView text) { return std::wstring(text.begin(), text.end()); }
Text narrow(std::wstring_view text) { return Text(text.begin(), text.end()); }

Text window_text(HWND h)
{
    // One extra unit for the null GetWindowTextW writes; the text is then cut to the count it
    // reports, 0 on failure.
    std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    t.resize(static_cast<std::size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
    return narrow(t);
}

Text combo_entry(HWND combo)
{
    const LRESULT i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // CB_ERR (no selection) gives an empty text.
    if (i < 0) return Text();
    std::wstring t(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, L'\0');
    const LRESULT n = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
    // A CB_ERR from CB_GETLBTEXT also leaves an empty text.
    t.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return narrow(t);
}

void draw_picture(HDC dc, const RECT& r, Picture picture)
{
    // Drawn in the largest square centred in r; X and Y map fractions of its side to rounded
    // pixels. E.g. r 40 by 32 gives s = 32, x0 = r.left + 4 and X(0.5) = x0 + 16.
    const int s = std::min(r.right - r.left, r.bottom - r.top);
    const int x0 = r.left + (r.right - r.left - s) / 2, y0 = r.top + (r.bottom - r.top - s) / 2;
    auto X = [&](double f) { return x0 + static_cast<int>(f * s + 0.5); };
    auto Y = [&](double f) { return y0 + static_cast<int>(f * s + 0.5); };
    const COLORREF blue = RGB(0, 94, 140), white = RGB(255, 255, 255);

    const UniqueBrush fill(CreateSolidBrush(blue));
    const UniquePen edge(CreatePen(PS_SOLID, 1, blue));
    // The white strokes scale with the picture, s/8 for Indication and s/14 otherwise, never under
    // one pixel; at s = 32 that is 4 and 2 pixels.
    const UniquePen ink(CreatePen(PS_SOLID, std::max(1, s / (picture == Picture::Indication ? 8 : 14)), white));
    HGDIOBJ white_brush = GetStockObject(WHITE_BRUSH);
    // Restored before the pens and brushes above go.
    const SavedDc saved(dc);
    SelectObject(dc, fill.get());
    SelectObject(dc, edge.get());
    if (picture == Picture::Indication) {
        // A round marker with a chevron, for a row that can be chosen.
        Ellipse(dc, X(0.06), Y(0.06), X(0.94), Y(0.94));
        SelectObject(dc, ink.get());
        MoveToEx(dc, X(0.40), Y(0.28), nullptr);
        LineTo(dc, X(0.64), Y(0.50));
        LineTo(dc, X(0.40), Y(0.72));
    } else {
        // A blue rounded square fills the whole picture, its corners rounded with an ellipse a
        // third of the side.
        RoundRect(dc, X(0.0), Y(0.0), X(1.0), Y(1.0), s / 3, s / 3);
        SelectObject(dc, ink.get());
        // From here shapes are white outlines over the blue, except where the white brush is
        // chosen.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        switch (picture) {
        case Picture::Clock:
            Ellipse(dc, X(0.20), Y(0.20), X(0.80), Y(0.80));
            MoveToEx(dc, X(0.50), Y(0.50), nullptr);
            LineTo(dc, X(0.50), Y(0.30));
            MoveToEx(dc, X(0.50), Y(0.50), nullptr);
            LineTo(dc, X(0.65), Y(0.58));
            break;
        case Picture::Clipboard:
            Rectangle(dc, X(0.27), Y(0.22), X(0.73), Y(0.82));
            // The clip at the top is filled white over the board.
            SelectObject(dc, white_brush);
            Rectangle(dc, X(0.40), Y(0.16), X(0.60), Y(0.28));
            for (double y : {0.42, 0.54, 0.66}) {
                MoveToEx(dc, X(0.36), Y(y), nullptr);
                LineTo(dc, X(0.64), Y(y));
            }
            break;
        default:  // List
            SelectObject(dc, white_brush);
            for (double y : {0.30, 0.50, 0.70}) {
                Ellipse(dc, X(0.22), Y(y - 0.06), X(0.34), Y(y + 0.06));
                MoveToEx(dc, X(0.44), Y(y), nullptr);
                LineTo(dc, X(0.78), Y(y));
            }
            break;
        }
    }
}

// buttons_ is the schema's first Button declaration; a button index counts its members.
FormDialog::FormDialog(Form& form, FormKind kind)
    : form_(form), kind_(kind), buttons_(form.schema().first(ControlKind::Button))
{
}

FormButton FormDialog::button(int index) const
{
    // Each property is read from the model at the time of the call, so a button shows the form's
    // present state.
    const std::string b = buttons_->member(index);
    return FormButton{form_.property(b, Prop::Caption).concat_text(), form_.property(b, Prop::Enabled).to_bool(),
                      form_.property(b, Prop::Default).to_bool(), form_.property(b, Prop::Cancel).to_bool()};
}

FormDialog::~FormDialog() = default;

bool FormDialog::run(HWND owner)
{
    // owner_ is kept for resize_client's centring.
    owner_ = owner;
    // Active for the dialog's whole life, so every control made in it uses common controls 6.
    ActivationScope activation;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    const std::vector<DWORD> t = dialog_template();
    const INT_PTR r = DialogBoxIndirectParamW(this_module(), reinterpret_cast<const DLGTEMPLATE*>(t.data()), owner,
                                              &FormDialog::proc, reinterpret_cast<LPARAM>(this));
    // -1 means the dialog could not be made; shown_ is set only once init() got through build()
    // and refresh(), so an init that threw counts as not shown.
    return r != -1 && shown_;
}

INT_PTR CALLBACK FormDialog::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    FormDialog* self = nullptr;
    // WM_INITDIALOG brings this as its lParam, and it is stored in DWLP_USER for every later
    // message; messages that come before it find no pointer and get default handling.
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<FormDialog*>(lp);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lp);
    } else {
        self = reinterpret_cast<FormDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;
    // Nothing is thrown into the dialog manager.
    try {
        return self->handle(msg, wp, lp);
    } catch (...) {
        // An exception reads as a message not handled.
        return FALSE;
    }
}

bool FormDialog::init()
{
    // The template's font; the stock GUI font is used only if the dialog reports none.
    font_ = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    if (!font_) font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    bold_font_ = bold_of(font_);
    // bold_font_ owns the bold font for the dialog's life; bold_ is its raw handle.
    bold_ = bold_font_.get();
    // Texts are measured on a device context of the dialog's own, made
    // once, rather than on one borrowed from the window for each text.
    measure_dc_.reset(CreateCompatibleDC(nullptr));
    if (!measure_dc_) fail("the form " + std::string(form_.name()) + " could not measure its texts");
    // dpi_ comes from the screen-compatible measuring DC.
    dpi_ = GetDeviceCaps(measure_dc_.get(), LOGPIXELSY);
    margin_x_ = dlu_x(7);
    margin_y_ = dlu_y(7);

    // build() runs before refresh(), so the controls exist when the model's values are written to
    // them.
    HWND first = build();
    refresh();
    // The sync may have unloaded the form and ended the dialog; then the form property is not set
    // and the focus is left alone.
    if (ending_) {
        shown_ = true;
        return false;
    }
    // Tags the window with the form's kind while it is a form on screen; end() and WM_DESTROY
    // remove it.
    SetPropW(hwnd_, kFormProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kind_)));
    shown_ = true;
    // WM_NEXTDLGCTL with TRUE in lParam focuses that very control.
    if (first) SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
    return true;
}

INT_PTR FormDialog::handle(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT result = 0;
    switch (msg) {
    case WM_INITDIALOG:
        try {
            init();
        } catch (...) {
            // A failed init ends the dialog with -1, so run() reports it not shown; ending_ keeps
            // end() from ending it a second time.
            ending_ = true;
            EndDialog(hwnd_, -1);
        }
        return FALSE;  // the focus is set
    case WM_COMMAND: {
        const int id = LOWORD(wp), code = HIWORD(wp);
        // The dialog manager's Enter and Esc: the default and the cancel
        // button of the form, as the model has them.
        if (id == IDOK) {
            // act gets the action and a JSON description of it.
            act([&] { form_.key(FormKey::Enter); }, [] { return std::string(R"({"key":"Enter"})"); });
            return TRUE;
        }
        if (id == IDCANCEL) {
            act([&] { form_.key(FormKey::Esc); }, [] { return std::string(R"({"key":"Esc"})"); });
            return TRUE;
        }
        // Button ids run from ids::kButton, one per button member; only a click acts, and any
        // other notification from a button is swallowed.
        if (id >= ids::kButton && id < ids::kButton + button_count()) {
            if (code == BN_CLICKED) button_clicked(id - ids::kButton);
            return TRUE;
        }
        // Declared text boxes and lists come first, then the subclass's own controls.
        if (declared_command(id, code, reinterpret_cast<HWND>(lp))) return TRUE;
        return on_command(id, code, reinterpret_cast<HWND>(lp)) ? TRUE : FALSE;
    }
    case WM_NOTIFY:
        // A handled notification's result must go back through DWLP_MSGRESULT, since the return
        // value only says whether it was handled.
        if (on_notify(*reinterpret_cast<NMHDR*>(lp), result)) {
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
            return TRUE;
        }
        return FALSE;
    case WM_DRAWITEM:
        return on_draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp)) ? TRUE : FALSE;
    case WM_MEASUREITEM:
        return on_measure_item(*reinterpret_cast<MEASUREITEMSTRUCT*>(lp)) ? TRUE : FALSE;
    case WM_CLOSE:  // the close box, Alt+F4
        // Handled here, so the dialog manager does not end the dialog on its own; what follows is
        // up to the form's close().
        act([&] { form_.close(); }, [] { return std::string(R"({"close":true})"); });
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        // Labels on the banner sit on its white.
        RECT r{};
        // The label's rectangle in client coordinates; one that ends at or above banner_bottom_
        // lies on the banner, and any other keeps the default colours.
        GetWindowRect(reinterpret_cast<HWND>(lp), &r);
        MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
        if (r.bottom <= banner_bottom_) {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetBkColor(dc, RGB(255, 255, 255));
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
        }
        return FALSE;
    }
    case WM_PAINT: {
        const PaintDc paint(hwnd_);
        HDC dc = paint.get();
        // banner_bottom_ is set by add_banner, so a dialog without a banner paints nothing here.
        if (banner_bottom_ > 0) {
            RECT client{};
            GetClientRect(hwnd_, &client);
            RECT band{0, 0, client.right, banner_bottom_};
            FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            RECT line{0, banner_bottom_, client.right, banner_bottom_ + 2};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            draw_picture(dc, picture_rect_, picture_);
        }
        return TRUE;
    }
    case WM_DESTROY:
        // Both properties come off before the window and its buttons go.
        RemovePropW(hwnd_, kFormProperty);
        for (int i = 0; i < button_count(); ++i)
            if (HWND b = item(ids::kButton + i)) RemovePropW(b, kCancelProperty);
        return FALSE;
    default:
        if (on_message(msg, wp, lp, result)) {
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
            return TRUE;
        }
        return FALSE;
    }
}

void FormDialog::button_clicked(int index)
{
    const std::string control = buttons_->member(index);
    act([&] { form_.click(control); }, [&] { return "{\"click\":" + json_quote(control) + "}"; });
}

bool FormDialog::declared_command(int id, int code, HWND control)
{
    // The id is mapped back to a declared name by scanning every TextBox and List member; the
    // first match decides, and a notification not acted on returns false so on_command can see it.
    for (const ControlDecl& c : form_.schema().controls) {
        if (c.kind != ControlKind::TextBox && c.kind != ControlKind::List) continue;
        for (int i = 0; i < c.members(); ++i) {
            if (control_id(c.kind, i) != id) continue;
            const std::string name = c.member(i);
            if (c.kind == ControlKind::List) {
                // Only a changed selection goes to the model, with the entry's text, which is
                // empty when nothing is selected.
                if (code != CBN_SELCHANGE) return false;
                const Text entry = combo_entry(control);
                act([&] { form_.select(name, entry); },
                    [&] { return "{\"select\":" + json_quote(name) + ",\"text\":" + json_quote(entry) + "}"; });
                return true;
            }
            // Each EN_CHANGE sends the edit's whole text.
            if (code == EN_CHANGE) {
                const Text text = window_text(control);
                act([&] { form_.type(name, text); },
                    [&] { return "{\"type\":" + json_quote(name) + ",\"text\":" + json_quote(text) + "}"; });
                return true;
            }
            if (code == EN_SETFOCUS) {
                // The model says what is selected when the focus comes in.
                act([&] {
                    form_.focus(name);
                    const int start = form_.property(name, Prop::SelStart).to_int();
                    const int length = form_.property(name, Prop::SelLength).to_int();
                    // EM_SETSEL takes start and end, so the end is start + length: SelStart 2 with
                    // SelLength 3 selects from 2 to 5.
                    SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(start + length));
                });
                return true;
            }
            return false;
        }
    }
    return false;
}

void FormDialog::sync_declared()
{
    for (const ControlDecl& c : form_.schema().controls) {
        for (int i = 0; i < c.members(); ++i) {
            const std::string name = c.member(i);
            switch (c.kind) {
            // The form's caption becomes the window title.
            case ControlKind::Form: set_text(hwnd_, property_text(form_, "", Prop::Caption)); break;
            case ControlKind::Label: set_text(item(control_id(c.kind, i)), property_text(form_, name, Prop::Caption)); break;
            case ControlKind::TextBox: set_text(item(control_id(c.kind, i)), property_text(form_, name, Prop::Content)); break;
            case ControlKind::List: {
                HWND combo = item(control_id(c.kind, i));
                const std::vector<Text> entries = property_texts(form_, name, Prop::List);
                // Refilled only when the counts differ, so an unchanged list keeps its entries and
                // selection.
                if (SendMessageW(combo, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(entries.size())) {
                    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
                    for (const Text& e : entries)
                        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(e).c_str()));
                }
                const int index = form_.property(name, Prop::ListIndex).to_int();
                // CB_SETCURSEL with -1 clears the selection, so a ListIndex of -1 shows none.
                if (SendMessageW(combo, CB_GETCURSEL, 0, 0) != index)
                    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
                break;
            }
            default: break;  // buttons, the grid and the footnotes: see sync_buttons() and the renderer
            }
        }
    }
}

void FormDialog::refresh()
{
    {
        // The scope closes before the loaded check, so end() runs only after the sync has
        // finished.
        SyncScope scope(*this);
        sync();
    }
    // A form that unloaded during the sync ends the dialog.
    if (!form_.loaded()) end();
}

void FormDialog::end()
{
    // ending_ makes end() act once, whoever calls it, including the WM_INITDIALOG failure path.
    if (ending_) return;
    ending_ = true;
    // From here on the window is no longer a form on screen.
    RemovePropW(hwnd_, kFormProperty);
    EndDialog(hwnd_, 1);
    // The modal loop looks at the end only when a message comes; when the
    // end came from another thread (automation) none may come: post one.
    PostMessageW(hwnd_, WM_NULL, 0, 0);
}

int FormDialog::dlu_x(int n) const
{
    // MapDialogRect converts with the dialog's own font, so it needs hwnd_ and works only from
    // WM_INITDIALOG on.
    RECT r{0, 0, n, 0};
    MapDialogRect(hwnd_, &r);
    return r.right;
}

int FormDialog::dlu_y(int n) const
{
    RECT r{0, 0, 0, n};
    MapDialogRect(hwnd_, &r);
    return r.bottom;
}

SIZE FormDialog::measure(HFONT font, std::wstring_view text, int max_width) const
{
    const Selection selected(measure_dc_.get(), font);
    // Without max_width the text is measured on one line against a 10000-pixel limit; with it,
    // wrapped at that width the way an edit control wraps.
    RECT r{0, 0, max_width > 0 ? max_width : 10000, 0};
    // An empty text is measured as a space so its height is one line, then its width is set to 0:
    // "" gives {0, line height}.
    const std::wstring t(text.empty() ? std::wstring(L" ") : std::wstring(text));
    DrawTextW(measure_dc_.get(), t.c_str(), static_cast<int>(t.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | (max_width > 0 ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE));
    if (text.empty()) r.right = 0;
    return SIZE{r.right - r.left, r.bottom - r.top};
}

HWND FormDialog::add(const wchar_t* cls, std::wstring_view text, DWORD style, int id, const RECT& r, DWORD ex_style,
                     HFONT font)
{
    const std::wstring t(text);
    // Every control is a visible child; its id goes in the menu parameter, which is the id
    // WM_COMMAND reports.
    HWND h = CreateWindowExW(ex_style, cls, t.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), this_module(),
                             nullptr);
    // A control that cannot be made throws, which WM_INITDIALOG's catch turns into the dialog
    // ending with -1.
    if (!h) fail("the control " + std::to_string(id) + " of " + std::string(form_.name()) + " could not be made");
    // The dialog font unless another is given; FALSE asks for no redraw.
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : font_), FALSE);
    return h;
}

void FormDialog::add_banner(Picture picture, int width, int heading_id, TextView heading, int instruction_id,
                            TextView instruction)
{
    // The picture is a px(32) square; the texts start 7 dialog units to its right and run to the
    // content's right edge.
    const int mx = margin_x_, my = margin_y_, side = px(32);
    const int text_x = mx + side + dlu_x(7), text_w = mx + width - text_x;
    const std::wstring head = wide(heading), info = wide(instruction);
    const int head_h = measure(bold_, head, text_w).cy;
    // An instruction_id of 0 means a heading only.
    const int info_h = instruction_id ? measure(font_, info, text_w).cy : 0;
    // The band is as tall as the picture or the text block, whichever is taller, and the block is
    // centred in it: side 32 with a 46-pixel block gives band 46 and y = my.
    const int block = instruction_id ? head_h + dlu_y(3) + info_h : head_h, band = std::max(side, block);
    int y = my + (band - block) / 2;
    add(L"STATIC", head, SS_LEFT | SS_NOPREFIX, heading_id, RECT{text_x, y, text_x + text_w, y + head_h}, 0, bold_);
    if (instruction_id) {
        y += head_h + dlu_y(3);
        add(L"STATIC", info, SS_LEFT | SS_NOPREFIX, instruction_id, RECT{text_x, y, text_x + text_w, y + info_h});
    }
    // banner_bottom_ includes a margin under the band; WM_PAINT and WM_CTLCOLORSTATIC use it.
    banner_bottom_ = my + band + my;
    picture_rect_ = RECT{mx, my + (band - side) / 2, mx + side, my + (band - side) / 2 + side};
    picture_ = picture;
}

int FormDialog::add_buttons(int top, int right)
{
    // The schema's order lists the buttons from left to right; without one they go in declaration
    // order.
    std::vector<int> order = buttons_->order;
    if (order.empty())
        for (int i = 0; i < button_count(); ++i) order.push_back(i);
    const int height = dlu_y(14), gap = dlu_x(4);
    std::vector<int> widths;
    int total = 0;
    for (int i : order) {
        const std::wstring caption = wide(without_accelerator(button(i).caption));
        // Each button is at least 50 dialog units wide, or its caption without the accelerator
        // plus 12 units if that is wider.
        widths.push_back(std::max(dlu_x(50), static_cast<int>(measure(font_, caption).cx) + dlu_x(12)));
        total += widths.back();
    }
    total += gap * static_cast<int>(order.size() - 1);
    // Packed so the last button ends exactly at right.
    int x = right - total;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        const FormButton b = button(i);
        const int id = ids::kButton + i;
        // Only the first button starts a group; the caption shown keeps its accelerator.
        HWND h = add(L"BUTTON", wide(b.caption), WS_TABSTOP | (k == 0 ? WS_GROUP : 0) |
                                                     (b.is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                     id, RECT{x, top, x + widths[k], top + height});
        // DM_SETDEFID makes it the dialog's default push button.
        if (b.is_default) SendMessageW(hwnd_, DM_SETDEFID, static_cast<WPARAM>(id), 0);
        // The cancel button, as the form has it; Esc presses it.
        if (b.is_cancel) SetPropW(h, kCancelProperty, reinterpret_cast<HANDLE>(1));
        x += widths[k] + gap;
    }
    return top + height;
}

void FormDialog::resize_client(int width, int height)
{
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    RECT r{0, 0, width, height};
    // The window size that gives the wanted client area under the dialog's styles.
    AdjustWindowRectEx(&r, style, FALSE, ex);
    const int w = r.right - r.left, h = r.bottom - r.top;

    // Centred over the owner, kept within the screen the owner is on.
    HMONITOR monitor = MonitorFromWindow(owner_ ? owner_ : hwnd_, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // The whole primary screen if the monitor's info cannot be read, otherwise that monitor's work
    // area.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(monitor, &mi)) area = mi.rcWork;
    RECT around = area;
    // Centred over the owner only when it is visible and not minimised; otherwise over the work
    // area.
    if (owner_ && IsWindowVisible(owner_) && !IsIconic(owner_)) GetWindowRect(owner_, &around);
    int x = (around.left + around.right - w) / 2, y = (around.top + around.bottom - h) / 2;
    // Clamped right and bottom first, then left and top, so a window larger than the area keeps
    // its top-left corner on the area's. E.g. area 0..1000, w 300, centred x 850 gives x 700.
    x = std::max(static_cast<int>(area.left), std::min(x, static_cast<int>(area.right) - w));
    y = std::max(static_cast<int>(area.top), std::min(y, static_cast<int>(area.bottom) - h));
    SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormDialog::sync_buttons()
{
    for (int i = 0; i < button_count(); ++i) {
        HWND h = item(ids::kButton + i);
        if (!h) continue;
        const FormButton b = button(i);
        // The caption is rewritten only when it differs; enabling changes only when the state
        // differs.
        set_text(h, b.caption);
        const bool enabled = IsWindowEnabled(h) != FALSE;
        if (enabled == b.enabled) continue;
        // A control that loses its focus to being disabled hands it on.
        if (!b.enabled && GetFocus() == h) SendMessageW(hwnd_, WM_NEXTDLGCTL, 0, FALSE);
        EnableWindow(h, b.enabled);
    }
}

void FormDialog::set_text(HWND control, TextView text)
{
    const std::wstring want = wide(text);
    const int n = GetWindowTextLengthW(control);
    std::wstring have(static_cast<std::size_t>(n) + 1, L'\0');
    have.resize(static_cast<std::size_t>(GetWindowTextW(control, have.data(), n + 1)));
    // Only a differing text is set, so an unchanged control is left alone and an edit raises no
    // EN_CHANGE.
    if (have != want) SetWindowTextW(control, want.c_str());
}

void show_form_dialog(Form& form, HWND owner)
{
    std::unique_ptr<FormDialog> dialog;
    // The dialog is chosen by the form's dynamic type; any other form gets none.
    if (auto* t = dynamic_cast<frmTempistica*>(&form))
        dialog = make_tempistica_dialog(*t);
    else if (auto* q = dynamic_cast<frmQuesiti*>(&form))
        dialog = make_quesiti_dialog(*q);
    else if (auto* r = dynamic_cast<frmListaRAO*>(&form))
        dialog = make_lista_rao_dialog(*r);

    // The form is loaded even when it has no dialog, so its load always runs.
    form.load();
    if (!dialog) {
        // A form with no dialog of its own: closed unconfirmed.
        if (form.loaded()) form.close();
        return;
    }
    // Returns only once the dialog has ended.
    const bool shown = dialog->run(owner);
    if (form.loaded()) {
        // The window went without the form unloading (its owner was
        // destroyed, or it never came up): the doctor did not confirm.
        form.close();
        // After the form is closed, a dialog that never came up is reported as a failure.
        if (!shown) fail("the form " + std::string(form.name()) + " could not be shown");
    }
}

} // namespace rgl::win

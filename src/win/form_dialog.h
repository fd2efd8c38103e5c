// What the three form dialogs share: the modal dialog itself (an in-memory
// template with the system's dialog font, common controls 6 through the
// DLL's own activation context), sizes in dialog units or in pixels at the
// screen's DPI, the white banner with its picture, the button row, and the
// loop of every control event: hand it to the model, bring the controls up
// to date from the model, end the dialog once the form has unloaded.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/form.h"
#include "win/form_window.h"
#include "win/gdi.h"
#include "win/trace.h"

namespace rgl {
class frmTempistica;
class frmQuesiti;
class frmListaRAO;
} // namespace rgl

namespace rgl::win {

std::wstring wide(TextView text);
Text narrow(std::wstring_view text);
// A window's text; the text of a list's chosen entry ("" for none).
Text window_text(HWND h);
Text combo_entry(HWND combo);

// The pictures the forms show: on their banner, and in the RAO grid.
enum class Picture { Clock, Clipboard, List, Indication };
void draw_picture(HDC dc, const RECT& r, Picture picture);

class FormDialog {
public:
    virtual ~FormDialog();
    FormDialog(const FormDialog&) = delete;
    FormDialog& operator=(const FormDialog&) = delete;

    // Shows the dialog modally until the form unloads. False when the
    // dialog could not be created.
    bool run(HWND owner);

protected:
    FormDialog(Form& form, FormKind kind);

    // Creates the controls, in tab order, and lays them out; sizes the
    // dialog with resize_client(). The first control to take the focus is
    // what it returns.
    virtual HWND build() = 0;
    // Brings the controls up to date from the model: by default the
    // declared caption, labels, text boxes, lists and buttons.
    virtual void sync()
    {
        sync_declared();
        sync_buttons();
    }
    // The form's buttons, as its schema declares them and the model has them.
    int button_count() const { return buttons_ ? buttons_->members() : 0; }
    FormButton button(int index) const;

    // Control events other than button clicks; true when handled.
    virtual bool on_command(int /*id*/, int /*code*/, HWND /*control*/) { return false; }
    virtual bool on_notify(NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
    virtual bool on_draw_item(const DRAWITEMSTRUCT& /*item*/) { return false; }
    virtual bool on_measure_item(MEASUREITEMSTRUCT& /*item*/) { return false; }
    virtual bool on_message(UINT /*msg*/, WPARAM /*wp*/, LPARAM /*lp*/, LRESULT& /*result*/) { return false; }

    // Runs a model handler, then syncs; ends the dialog once the form has
    // unloaded. A failure leaves the form as the handler left it.
    template <class F>
    void act(F&& handler)
    {
        act(std::forward<F>(handler), [] { return std::string(); });
    }
    // The same, with the action as a scenario names it, for the event's
    // trace: {"click":"Command1(1)"}.
    template <class F, class A>
    void act(F&& handler, A&& action)
    {
        if (syncing_ || ending_) return;
        trace_form_action([&] { return action(); });
        try {
            handler();
        } catch (...) {
            MessageBeep(MB_ICONWARNING);
        }
        refresh();
    }
    void refresh();
    // True while the renderer itself changes controls: their notifications
    // are not the doctor's.
    bool syncing() const { return syncing_; }

    // Sizes.
    int dlu_x(int n) const;
    int dlu_y(int n) const;
    int px(int pixels_at_96_dpi) const { return MulDiv(pixels_at_96_dpi, dpi_, 96); }
    // The size of a text in a font, wrapped at max_width when it is > 0.
    SIZE measure(HFONT font, std::wstring_view text, int max_width = 0) const;
    // The device context measure() uses, for measures of other kinds.
    HDC measure_dc() const { return measure_dc_.get(); }

    // A child control in the dialog's font, after the ones made before it.
    HWND add(const wchar_t* cls, std::wstring_view text, DWORD style, int id, const RECT& r, DWORD ex_style = 0,
             HFONT font = nullptr);
    HWND item(int id) const { return GetDlgItem(hwnd_, id); }

    // The white banner across the top, `width` wide inside the margins: the
    // picture, and beside it the heading (control `heading_id`) in bold with
    // the instruction under it when there is one, the two centred on the
    // picture. Its labels are the first controls made.
    void add_banner(Picture picture, int width, int heading_id, TextView heading, int instruction_id = 0,
                    TextView instruction = {});
    int banner_bottom() const { return banner_bottom_; }
    // The button row at the bottom right, in the order the form declares
    // (left to right), its top at `top`. Returns its bottom.
    int add_buttons(int top, int right);
    // Client size; the dialog is centred over its owner.
    void resize_client(int width, int height);
    // Keeps the buttons' enabled state as the model has it.
    void sync_buttons();
    // Keeps the caption, labels, text boxes and lists the form declares as
    // the model has them (read through its properties).
    void sync_declared();
    // Sets a control's text when it differs from what it shows.
    void set_text(HWND control, TextView text);

    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    Form& form_;
    HFONT font_ = nullptr;  // the dialog's
    HFONT bold_ = nullptr;  // the dialog's, bold (bold_font_)
    int dpi_ = 96;
    int margin_x_ = 0, margin_y_ = 0;

private:
    static INT_PTR CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    INT_PTR handle(UINT msg, WPARAM wp, LPARAM lp);
    bool init();
    void button_clicked(int index);
    // A text box or list the form declares: its change and focus go to the
    // model by the control's name. True when handled.
    bool declared_command(int id, int code, HWND control);
    void end();

    UniqueFont bold_font_;
    UniqueDc measure_dc_;  // where measure() sets texts
    FormKind kind_;
    const ControlDecl* buttons_ = nullptr;
    bool syncing_ = false;
    bool ending_ = false;
    bool shown_ = false;  // the dialog was made and laid out
    int banner_bottom_ = 0;
    RECT picture_rect_{};
    Picture picture_ = Picture::Clock;
    friend class SyncScope;
};

// Marks the renderer's own changes to the controls for as long as it lives.
class SyncScope {
public:
    explicit SyncScope(FormDialog& d) : d_(d), was_(d.syncing_) { d.syncing_ = true; }
    ~SyncScope() { d_.syncing_ = was_; }
    SyncScope(const SyncScope&) = delete;
    SyncScope& operator=(const SyncScope&) = delete;

private:
    FormDialog& d_;
    bool was_;
};

// Shows the form modally, owned by `owner` (may be null): loads it, shows
// its dialog and returns once the form has unloaded. A dialog that cannot
// be created is a Failure, with the form closed.
void show_form_dialog(Form& form, HWND owner);

std::unique_ptr<FormDialog> make_tempistica_dialog(frmTempistica& form);
std::unique_ptr<FormDialog> make_quesiti_dialog(frmQuesiti& form);
std::unique_ptr<FormDialog> make_lista_rao_dialog(frmListaRAO& form);

} // namespace rgl::win

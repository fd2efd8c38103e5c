// The rule's forms as Win32 dialogs: what the renderers and anyone who
// drives a form window from outside (UI automation) agree on. A form window
// carries the property kFormProperty, whose value tells which form it is,
// from the end of its initialisation until it starts to close; its
// controls have the ids below.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>

#include "core/form.h"

namespace rgl::win {

// The window property that marks a rule form; its value is a FormKind.
inline constexpr wchar_t kFormProperty[] = L"rglTorvaR83.form";

enum class FormKind : int { None = 0, Tempistica = 1, Quesiti = 2, ListaRAO = 3 };

// "frmTempistica", "frmQuesiti", "frmListaRAO"; "" for None.
std::string_view form_name(FormKind kind);
// The kind of a window: None for anything that is not a live rule form.
FormKind form_kind(HWND hwnd);

// The property that marks the form's cancel button (Esc presses it).
inline constexpr wchar_t kCancelProperty[] = L"rglTorvaR83.cancel";

// Control ids. An array member adds its index: Label1(3) is kIdLabel + 3,
// Command1(1) and cmdButton(1) are kIdButton + 1.
namespace ids {
inline constexpr int kLabel = 1100;   // Label1(i); Label3(i) of the RAO list
inline constexpr int kText = 1200;    // Text1(i)
inline constexpr int kCombo = 1300;   // Combo1; ComboBox1(i)
inline constexpr int kGrid = 1400;    // Grid1, a report list view
inline constexpr int kGroupBox = 1401; // the grid's group-by box
inline constexpr int kFootnote = 1402; // HTMLLabel1: its window text is the footnote HTML
inline constexpr int kButton = 1500;  // Command1(i), cmdButton(i)
} // namespace ids

// The id of member `index` of a declared control, by its kind; 0 for the
// form itself.
constexpr int control_id(ControlKind kind, int index)
{
    switch (kind) {
    case ControlKind::Label: return ids::kLabel + index;
    case ControlKind::TextBox: return ids::kText + index;
    case ControlKind::List: return ids::kCombo + index;
    case ControlKind::Button: return ids::kButton + index;
    case ControlKind::Grid: return ids::kGrid;
    case ControlKind::Html: return ids::kFootnote;
    case ControlKind::Form: break;
    }
    return 0;
}

// The grid's rows. A group row has the item data kGroupRow and its caption
// as the text of column 0; a record row has its record index as item data
// and its cells as the texts of columns 0 to 3. The group-by box's text is
// the caption of the column the grid is grouped by, or the hint shown when
// it is not grouped. The grid's own window text is its empty-list text.
inline constexpr LPARAM kGroupRow = -1;

// The text of a list view's cell (at most 1023 characters), the message
// sent by `send`: SendMessageW on the grid's own thread, a sender that
// waits its turn from another.
template <class Send>
std::wstring list_view_cell(HWND list, int row, int column, Send&& send)
{
    std::wstring buf(1024, L'\0');
    LVITEMW it{};
    it.iSubItem = column;
    it.pszText = buf.data();
    it.cchTextMax = static_cast<int>(buf.size());
    const LRESULT n = send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
}

// Private messages a form window understands.
// Groups the grid by column wParam, or ungroups it for wParam (WPARAM)-1,
// exactly as the form's group action does (a header click toggles instead).
inline constexpr UINT WM_RGL_GROUP = WM_APP + 0x283;

} // namespace rgl::win

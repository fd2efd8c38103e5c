// The little HTML of the RAO footnotes, laid out and painted with GDI:
// <b> bold, <br> a line break, <p> a paragraph break; entity references
// decoded, runs of white space shown as one blank, words wrapped at the
// given width. Other tags are ignored.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace rgl::win {

struct HtmlPiece {
    enum class Kind { Text, LineBreak, ParagraphBreak };
    Kind kind = Kind::Text;
    std::wstring text;  // Text: no blanks inside unless `space` pieces
    bool bold = false;
    bool space = false; // a blank between words: where a line may break
};

std::vector<HtmlPiece> parse_html(std::wstring_view html);

// Lays the text out within `width` pixels; paints it at `origin` when a
// point is given. Returns the height it takes.
int layout_html(HDC dc, HFONT regular, HFONT bold, const std::vector<HtmlPiece>& pieces, int width,
                const POINT* origin);

} // namespace rgl::win

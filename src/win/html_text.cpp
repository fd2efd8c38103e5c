/*
 * Turns a small HTML subset into a flat run of text, space and break pieces, then lays those
 * pieces out within a width, drawing them only when given an origin. parse_html keeps bold and
 * strong, br and p, and character references, and skips every other tag. layout_html returns the
 * height it used, so a caller can measure with a null origin and then draw with the same pieces.
 */
#include "win/html_text.h"

#include <algorithm>
#include <cwctype>

#include "win/gdi.h"

namespace rgl::win {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f'; }

// "&amp;" and its kin, "&#232;", "&#xE8;"; an unknown reference stays as
// written.
std::wstring entity(std::wstring_view name)
{
    struct Named {
        std::wstring_view name;
        wchar_t c;
    };
    static constexpr Named named[] = {{L"amp", L'&'},  {L"lt", L'<'},   {L"gt", L'>'},
                                      {L"quot", L'"'}, {L"apos", L'\''}, {L"nbsp", L'\u00A0'}};
    for (const Named& n : named)
        if (n.name == name) return std::wstring(1, n.c);
    if (name.size() > 1 && name[0] == L'#') {
        const bool hex = name[1] == L'x' || name[1] == L'X';
        const std::wstring_view digits = name.substr(hex ? 2 : 1);
        unsigned long code = 0;
        // At most six digits keeps the code well inside an unsigned long. The loop still consumes
        // bad digits as zero, and ok stays false, so the reference is returned as written.
        bool ok = !digits.empty() && digits.size() <= 6;
        for (wchar_t c : digits) {
            const int d = (c >= L'0' && c <= L'9')            ? c - L'0'
                          : hex && (c >= L'a' && c <= L'f')   ? c - L'a' + 10
                          : hex && (c >= L'A' && c <= L'F')   ? c - L'A' + 10
                                                              : -1;
            if (d < 0) ok = false;
            code = code * (hex ? 16 : 10) + static_cast<unsigned long>(std::max(d, 0));
        }
        // Only a nonzero, non-surrogate code point below 0x10000 fits in one wchar_t. "&#xE8;"
        // gives 232 (è), while "&#0;" and "&#x1F600;" stay literal.
        if (ok && code > 0 && code < 0x10000 && (code < 0xD800 || code > 0xDFFF))
            return std::wstring(1, static_cast<wchar_t>(code));
    }
    return L"&" + std::wstring(name) + L";";
}

} // namespace

std::vector<HtmlPiece> parse_html(std::wstring_view html)
{
    std::vector<HtmlPiece> out;
    std::wstring word;
    bool bold = false;
    auto flush = [&] {
        if (!word.empty()) out.push_back({HtmlPiece::Kind::Text, std::move(word), bold, false});
        word.clear();
    };
    auto space = [&] {
        flush();
        // A space piece follows only a non-space text piece, so leading blanks, runs of blanks and
        // blanks after a break add nothing.
        if (!out.empty() && out.back().kind == HtmlPiece::Kind::Text && !out.back().space)
            out.push_back({HtmlPiece::Kind::Text, L" ", bold, true});
    };
    auto brk = [&](HtmlPiece::Kind kind) {
        flush();
        if (!out.empty() && out.back().space) out.pop_back();  // no blank at the end of a line
        out.push_back({kind, L"", bold, false});
    };

    for (std::size_t i = 0; i < html.size(); ++i) {
        const wchar_t c = html[i];
        if (c == L'<') {
            const std::size_t end = html.find(L'>', i);
            // An unclosed '<' makes the rest of the input literal text.
            if (end == std::wstring_view::npos) {
                word.append(html.substr(i));
                break;
            }
            std::wstring tag;
            for (wchar_t t : html.substr(i + 1, end - i - 1)) {
                // The name ends at a blank or at a '/' after its first character: "<br/>" gives
                // "br", "</p>" gives "/p", "<b class=x>" gives "b".
                if (is_blank(t) || (t == L'/' && !tag.empty())) break;
                tag.push_back(static_cast<wchar_t>(std::towlower(t)));
            }
            if (tag == L"b" || tag == L"strong" || tag == L"/b" || tag == L"/strong") {
                flush();
                // Flushing first keeps the pending word in its old weight. Bold is a flag, not a
                // count, so "<b><b>x</b>y" leaves y regular.
                bold = tag[0] != L'/';
            } else if (tag == L"br") {
                brk(HtmlPiece::Kind::LineBreak);
            } else if (tag == L"p" || tag == L"/p") {
                brk(HtmlPiece::Kind::ParagraphBreak);
            }
            i = end;
        } else if (c == L'&') {
            const std::size_t end = html.find(L';', i);
            // A '&' with no ';' within ten characters, as in "R&D", stays literal.
            if (end == std::wstring_view::npos || end - i > 10) {
                word.push_back(c);
                continue;
            }
            word += entity(html.substr(i + 1, end - i - 1));
            i = end;
        } else if (is_blank(c)) {
            space();
        } else {
            word.push_back(c);
        }
    }
    flush();
    return out;
}

int layout_html(HDC dc, HFONT regular, HFONT bold, const std::vector<HtmlPiece>& pieces, int width,
                const POINT* origin)
{
    Selection font(dc, regular);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int line = tm.tmHeight + tm.tmExternalLeading;
    font.select(bold);
    GetTextMetricsW(dc, &tm);
    // One line height fits the taller of the two fonts, so mixed-weight lines share a baseline
    // step.
    line = std::max(line, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
    const int paragraph_gap = line / 2;

    auto extent = [&](const HtmlPiece& p) {
        font.select(p.bold ? bold : regular);
        SIZE s{};
        GetTextExtentPoint32W(dc, p.text.c_str(), static_cast<int>(p.text.size()), &s);
        return static_cast<int>(s.cx);
    };

    int x = 0, y = 0, bottom = 0;
    bool pending_space = false;
    const HtmlPiece* space_piece = nullptr;
    for (std::size_t i = 0; i < pieces.size();) {
        const HtmlPiece& p = pieces[i];
        if (p.kind != HtmlPiece::Kind::Text) {
            // A line break moves down one line, and a paragraph break moves down half a line more:
            // with a line of 16, that is 24.
            y += line + (p.kind == HtmlPiece::Kind::ParagraphBreak ? paragraph_gap : 0);
            x = 0;
            pending_space = false;
            ++i;
            continue;
        }
        if (p.space) {
            // A space at the start of a line is dropped rather than indenting the next word.
            pending_space = x > 0;
            space_piece = &p;
            ++i;
            continue;
        }
        // A word: the text pieces up to the next blank or break, which may
        // change from bold to regular within it ("(10%):</b>").
        std::size_t j = i;
        int word = 0;
        while (j < pieces.size() && pieces[j].kind == HtmlPiece::Kind::Text && !pieces[j].space)
            word += extent(pieces[j++]);
        int gap = pending_space && space_piece ? extent(*space_piece) : 0;
        // A word wraps only when the line already holds something, so a word wider than the width
        // overflows on its own line.
        if (x > 0 && x + gap + word > width) {
            x = 0;
            y += line;
            gap = 0;
        }
        x += gap;
        for (std::size_t k = i; k < j; ++k) {
            const int w = extent(pieces[k]);
            if (origin)
                TextOutW(dc, origin->x + x, origin->y + y, pieces[k].text.c_str(), static_cast<int>(pieces[k].text.size()));
            x += w;
        }
        // Only words move the bottom, so trailing breaks add no height, and no words at all
        // returns 0.
        bottom = y + line;
        pending_space = false;
        i = j;
    }
    return bottom;
}

} // namespace rgl::win

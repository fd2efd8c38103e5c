// The tool's own words in the reader's language. The English text stays in
// the code as the key: _("...") gives its translation from the tool's
// message catalogue (po/it.po), P_(one, many, n) the form for a count, and
// N_("...") marks a text that is translated where it is shown. Until a
// command asks for the locale's language (speak_the_locale_language), and in
// builds without gettext (the Windows one), every text is its English self.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#ifdef ENABLE_NLS
#include <libintl.h>
#endif

namespace rgl::host {

inline constexpr const char* kTextDomain = "regola-host";

#ifdef ENABLE_NLS
inline const char* translated(const char* english) { return ::dgettext(kTextDomain, english); }
inline const char* translated(const char* one, const char* many, unsigned long n)
{
    return ::dngettext(kTextDomain, one, many, n);
}
#else
inline const char* translated(const char* english) { return english; }
inline const char* translated(const char* one, const char* many, unsigned long n) { return n == 1 ? one : many; }
#endif

// A message with its values: each {1}, {2}... of `pattern` replaced by the
// value of that number, so that a translation may put them in its own order.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const std::size_t n = i + 2 < pattern.size() && c == '{' && pattern[i + 2] == '}'
                                  ? static_cast<std::size_t>(pattern[i + 1] - '0')
                                  : 0;
        if (n >= 1 && n <= values.size()) {
            out += values.begin()[n - 1];
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// From here on the messages are in the language the locale names for them
// (LC_ALL, else LC_MESSAGES, else LANG; English when it is not installed or
// the tool has no catalogue for it), from the catalogue found beside the
// program: share/locale under its installation prefix, or locale/ next to it
// in the build tree. Numbers and the text read and written keep the tool's
// own form whatever the locale says. Nothing happens without gettext.
void speak_the_locale_language();

} // namespace rgl::host

#define _(english) ::rgl::host::translated(english)
#define N_(english) english
#define P_(one, many, n) ::rgl::host::translated(one, many, static_cast<unsigned long>(n))

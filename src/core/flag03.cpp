#include "core/flag03.h"

#include "core/host_object.h"

namespace rgl {

CampoFlag::CampoFlag(Variant flag, Flag03 campo) : flag_(std::move(flag)) { leggi(campo); }

CampoFlag::CampoFlag(const Variant& riga, Flag03 campo, DellaRiga) : flag_(get(riga, u"Flag03")) { leggi(campo); }

void CampoFlag::leggi(Flag03 campo)
{
    TextView testo;
    if (const Text* t = flag_.text_if()) {
        testo = *t;
    } else {
        copia_ = flag_.to_text();
        testo = copia_;
    }
    // Skip to the field, then remove the blanks around it; a ", " inside
    // it is noted on the way (removing blanks first or last gives the same
    // field).
    const char16_t* p = testo.data();
    const char16_t* const fine_testo = p + testo.size();
    for (int i = static_cast<int>(campo); i != 0; --i) {
        while (p != fine_testo && *p != u'|') ++p;
        if (p == fine_testo) return;
        ++p;
    }
    bool virgola_spazio = false;
    const char16_t* fine = p;
    for (; fine != fine_testo && *fine != u'|'; ++fine)
        if (*fine == u' ' && fine != p && fine[-1] == u',') virgola_spazio = true;
    while (p != fine && *p == u' ') ++p;
    while (fine != p && fine[-1] == u' ') --fine;
    campo_ = TextView(p, static_cast<std::size_t>(fine - p));
    if (virgola_spazio) {
        copia_ = replace_all(campo_, u", ", u",");
        campo_ = copia_;
    }
}

} // namespace rgl

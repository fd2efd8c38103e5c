/*
 * Out-of-line parts of the COM owners: conversion between Text and BSTR, SAFEARRAY data access,
 * freeing and describing an EXCEPINFO, and HRESULT formatting and checking.
 */
#include "win/com.h"

#include <cstdio>

namespace rgl::win {

Bstr::Bstr(TextView text)
{
    // The length is passed, so embedded null characters are kept; a null result is treated as out
    // of memory.
    b_ = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    if (!b_) throw std::bad_alloc();
}

Text Bstr::text() const
{
    // A null BSTR reads as the empty string.
    if (!b_) return Text();
    return Text(reinterpret_cast<const char16_t*>(b_), SysStringLen(b_));
}

SafeArrayData::SafeArrayData(SAFEARRAY* sa) : sa_(sa)
{
    // check throws before the object exists, so the destructor never unaccesses data that was
    // never accessed.
    check(SafeArrayAccessData(sa, &data_), "SafeArrayAccessData");
}

ExcepInfo::~ExcepInfo()
{
    SysFreeString(e_.bstrSource);
    SysFreeString(e_.bstrDescription);
    SysFreeString(e_.bstrHelpFile);
}

std::string ExcepInfo::describe()
{
    // The deferred fill-in runs at most once.
    if (e_.pfnDeferredFillIn) {
        e_.pfnDeferredFillIn(&e_);
        e_.pfnDeferredFillIn = nullptr;
    }
    // Both strings are taken out and left null, so the destructor does not free them again.
    const Bstr description = Bstr::attach(std::exchange(e_.bstrDescription, nullptr));
    const Bstr from = Bstr::attach(std::exchange(e_.bstrSource, nullptr));
    std::string out = to_utf8(description.text());
    const std::string source = to_utf8(from.text());
    if (!source.empty()) out += (out.empty() ? "" : " ") + ("(" + source + ")");
    // The scode is preferred over wCode. Example: "Not found (Host), 0x80020009".
    if (e_.scode) out += (out.empty() ? "" : ", ") + hex(e_.scode);
    else if (e_.wCode) out += (out.empty() ? "" : ", ") + ("error " + std::to_string(e_.wCode));
    return out;
}

std::string hex(HRESULT hr)
{
    char buf[16];
    // Always eight hex digits: an hr of 0x80004005 prints "0x80004005".
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

void check(HRESULT hr, const char* what)
{
    if (FAILED(hr)) throw HResultFailure(hr, std::string(what) + ": " + hex(hr));
}

} // namespace rgl::win

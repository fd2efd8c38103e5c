// Small owners for what COM hands out: interface pointers, BSTRs, VARIANTs,
// SAFEARRAYs and EXCEPINFOs. Each one releases what it holds when it goes,
// so that every reference the DLL takes is given back before the call that
// took it returns. The one IUnknown of every object this code implements.
// And the one place where exceptions become HRESULTs.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "core/failure.h"
#include "core/text.h"

namespace rgl::win {

// An interface pointer that holds one reference.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already owns.
    static ComPtr attach(T* p)
    {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // Takes a reference of its own.
    static ComPtr copy(T* p)
    {
        if (p) p->AddRef();
        return attach(p);
    }

    void reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what it held first.
    T** put()
    {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(p_, nullptr); }

    // QueryInterface; empty when the object does not have the interface.
    template <class U>
    ComPtr<U> query(REFIID iid) const
    {
        ComPtr<U> u;
        if (p_) p_->QueryInterface(iid, u.put_void());
        return u;
    }
    template <class U>
    ComPtr<U> query() const
    {
        return query<U>(__uuidof(U));
    }

private:
    T* p_ = nullptr;
};

// An owned BSTR. A null BSTR is the empty string, as Automation has it.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(TextView text);
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    Bstr& operator=(Bstr&& o) noexcept
    {
        std::swap(b_, o.b_);
        return *this;
    }
    ~Bstr() { SysFreeString(b_); }

    static Bstr attach(BSTR b)
    {
        Bstr s;
        s.b_ = b;
        return s;
    }
    BSTR get() const { return b_; }
    BSTR* put()
    {
        SysFreeString(std::exchange(b_, nullptr));
        return &b_;
    }
    BSTR detach() { return std::exchange(b_, nullptr); }
    Text text() const;

private:
    BSTR b_ = nullptr;
};

// An owned VARIANT, cleared when it goes.
class UniqueVariant {
public:
    UniqueVariant() { VariantInit(&v_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    UniqueVariant(UniqueVariant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
    UniqueVariant& operator=(UniqueVariant&& o) noexcept
    {
        std::swap(v_, o.v_);
        return *this;
    }
    ~UniqueVariant() { VariantClear(&v_); }

    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }
    const VARIANT& operator*() const { return v_; }
    // For out-parameters: clears what it held first.
    VARIANT* put()
    {
        VariantClear(&v_);
        return &v_;
    }
    // Hands the value over; this one is left Empty.
    VARIANT release()
    {
        VARIANT out = v_;
        VariantInit(&v_);
        return out;
    }

private:
    VARIANT v_;
};

// An owned SAFEARRAY, destroyed when it goes.
class SafeArray {
public:
    SafeArray() = default;
    explicit SafeArray(SAFEARRAY* sa) : sa_(sa) {}
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    SafeArray(SafeArray&& o) noexcept : sa_(std::exchange(o.sa_, nullptr)) {}
    ~SafeArray()
    {
        if (sa_) SafeArrayDestroy(sa_);
    }
    SAFEARRAY* get() const { return sa_; }
    SAFEARRAY* detach() { return std::exchange(sa_, nullptr); }

private:
    SAFEARRAY* sa_ = nullptr;
};

// Access to a SAFEARRAY's elements for as long as it lives. The array
// cannot be destroyed or resized meanwhile.
class SafeArrayData {
public:
    explicit SafeArrayData(SAFEARRAY* sa);
    SafeArrayData(const SafeArrayData&) = delete;
    SafeArrayData& operator=(const SafeArrayData&) = delete;
    ~SafeArrayData() { SafeArrayUnaccessData(sa_); }

    // Element `i` in memory order (the first dimension varies fastest).
    void* at(std::size_t i) const { return static_cast<char*>(data_) + i * sa_->cbElements; }

private:
    SAFEARRAY* sa_;
    void* data_ = nullptr;
};

// The EXCEPINFO a failing Invoke fills in; frees its strings when it goes.
class ExcepInfo {
public:
    ExcepInfo() : e_() {}
    ExcepInfo(const ExcepInfo&) = delete;
    ExcepInfo& operator=(const ExcepInfo&) = delete;
    ~ExcepInfo();
    EXCEPINFO* get() { return &e_; }
    // "description (source)" as far as the host filled them in; fills in
    // the deferred part first.
    std::string describe();

private:
    EXCEPINFO e_;
};

// IUnknown for a COM object: Derived implements the methods of Interfaces,
// this answers QueryInterface for each of them (and for IDispatch when one
// of them is a dual interface) and counts references. An object starts with
// one reference, its creator's, and deletes itself when the last goes.
// Derived may answer one more, private interface id with
// `static bool also_answers(REFIID)`, through its first interface.
// COM interfaces have no virtual destructor, by design: the object deletes
// itself, through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = static_cast<First*>(this);
        } else if (!(find<First>(iid, out) || (find<Rest>(iid, out) || ...))) {
            if constexpr (requires { Derived::also_answers(iid); }) {
                if (Derived::also_answers(iid)) *out = static_cast<First*>(this);
            }
            if (!*out) return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG n = --refs_;
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
    }

protected:
    ComObject() = default;
    ~ComObject() = default;
    // The references held now, for tests that count them.
    ULONG references() const { return refs_; }

private:
    template <class I>
    bool find(REFIID iid, void** out)
    {
        if (iid == __uuidof(I) || (std::is_base_of_v<IDispatch, I> && iid == IID_IDispatch)) {
            *out = static_cast<I*>(this);
            return true;
        }
        return false;
    }

    std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

// A failure that carries the HRESULT to report.
class HResultFailure : public Failure {
public:
    HResultFailure(HRESULT hr, const std::string& message) : Failure(message), hr_(hr) {}
    HRESULT hr() const { return hr_; }

private:
    HRESULT hr_;
};

// Raises HResultFailure when hr is an error: "what: 0x80004005".
void check(HRESULT hr, const char* what);

std::string hex(HRESULT hr);

// The boundary of the DLL: runs f, which returns an HRESULT, and turns
// whatever it throws into one. Every exported function and every COM
// method that can throw (that allocates, or runs the rule or the host's
// calls) goes through here, so nothing is ever thrown into the host; those
// that cannot (AddRef, Release, QueryInterface, handing back a number)
// answer directly.
template <class F>
HRESULT boundary(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const HResultFailure& e) {
        return e.hr();
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace rgl::win

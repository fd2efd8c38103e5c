// Owners for what Windows hands out, each given back when its owner goes,
// so that an early return or a Failure leaks nothing: one template for
// every handle with a function that frees it (gdi.h names GDI's), and a
// slim reader/writer lock held for a scope.
#pragma once

#include <windows.h>

#include <utility>

namespace rgl::win {

// A handle freed by `Free` when it goes; a null handle holds nothing.
template <class H, auto Free>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(H h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept
    {
        reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    ~UniqueHandle() { reset(); }

    H get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // For a function that hands out a handle through a pointer: what was
    // held goes first.
    H* put() noexcept
    {
        reset();
        return &h_;
    }
    void reset(H h = nullptr) noexcept
    {
        if (H old = std::exchange(h_, h)) Free(old);
    }

private:
    H h_ = nullptr;
};

// A kernel object (CreateEvent, ...).
using UniqueKernelHandle = UniqueHandle<HANDLE, &CloseHandle>;
// A registry key (RegOpenKeyEx, RegCreateKeyEx).
using UniqueKey = UniqueHandle<HKEY, &RegCloseKey>;
// A hook on a thread's windows (SetWindowsHookEx).
using UniqueHook = UniqueHandle<HHOOK, &UnhookWindowsHookEx>;
// An activation context (CreateActCtx). CreateActCtx fails with
// INVALID_HANDLE_VALUE: only a context made is ever put in one.
using UniqueActCtx = UniqueHandle<HANDLE, &ReleaseActCtx>;

// `lock` held exclusively for as long as this lives.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};

} // namespace rgl::win

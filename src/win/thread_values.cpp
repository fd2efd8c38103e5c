/*
 * Keeps one ModMain per thread in a TLS slot owned by the DLL. Every thread's node also sits in a
 * doubly linked list under g_lock. this_thread_values, installed as the ModMain store, creates a
 * thread's node on first use. Thread detach unlinks and frees the ending thread's node, and
 * process detach frees every node that remains, then the slot.
 */
#include "win/thread_values.h"

#include <windows.h>

#include <new>
#include <utility>

#include "core/modmain.h"
#include "win/handle.h"

namespace rgl::win {

namespace {

// Every thread's values, linked, so that an unload can free those of the
// threads that outlive it.
struct Values {
    ModMain values;
    Values* prev = nullptr;
    Values* next = nullptr;
};

// TLS_OUT_OF_INDEXES means not attached; both detach functions then do nothing.
DWORD g_slot = TLS_OUT_OF_INDEXES;
SRWLOCK g_lock = SRWLOCK_INIT;
Values* g_all = nullptr;

struct Locked : ExclusiveLock {
    Locked() : ExclusiveLock(g_lock) {}
};

// The caller holds g_lock. Removing the head moves g_all to the next node.
void unlink(Values* v)
{
    (v->prev ? v->prev->next : g_all) = v->next;
    if (v->next) v->next->prev = v->prev;
}

ModMain& this_thread_values()
{
    // A thread's own slot needs no lock; only the shared list does.
    if (auto* v = static_cast<Values*>(TlsGetValue(g_slot))) return v->values;
    auto* v = new Values();  // bad_alloc reaches the event's boundary
    {
        const Locked lock;
        v->next = g_all;
        if (g_all) g_all->prev = v;
        g_all = v;
    }
    TlsSetValue(g_slot, v);
    return v->values;
}

} // namespace

bool thread_values_attach() noexcept
{
    g_slot = TlsAlloc();
    if (g_slot == TLS_OUT_OF_INDEXES) return false;
    set_modmain_store(&this_thread_values);
    return true;
}

void thread_values_thread_detach() noexcept
{
    if (g_slot == TLS_OUT_OF_INDEXES) return;
    auto* v = static_cast<Values*>(TlsGetValue(g_slot));
    if (!v) return;
    // The slot is cleared before the node is freed, so it never points at freed memory.
    TlsSetValue(g_slot, nullptr);
    {
        const Locked lock;
        unlink(v);
    }
    delete v;
}

void thread_values_process_detach() noexcept
{
    if (g_slot == TLS_OUT_OF_INDEXES) return;
    Values* all = nullptr;
    {
        const Locked lock;
        // The whole list is taken at once and freed outside the lock.
        all = std::exchange(g_all, nullptr);
    }
    while (all) delete std::exchange(all, all->next);
    TlsFree(g_slot);
    g_slot = TLS_OUT_OF_INDEXES;
}

} // namespace rgl::win

/*
 * Hands out the calling thread's dialog values through a swappable store function, a thread_local
 * set by default.
 */
#include "core/modmain.h"

#include <atomic>

namespace rgl {

namespace {

ModMain& thread_values()
{
    thread_local ModMain values;
    return values;
}

std::atomic<ModMainStore> g_store{&thread_values};

} // namespace

ModMain& modMain() { return g_store.load(std::memory_order_acquire)(); }

void set_modmain_store(ModMainStore store) noexcept { g_store.store(store, std::memory_order_release); }

} // namespace rgl

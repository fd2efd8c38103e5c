// The archive of the Windows build of the replacement host, which has no
// SQL engine: the visit table stays as it was seeded (the statements sent
// to DB.Execute are recorded by the host and checked as an engine would
// refuse them, not run), and everything else is kept in memory.
#pragma once

#include <memory>

#include "host/archive.h"

namespace rgl::host {

std::unique_ptr<Archive> open_memory_archive();

} // namespace rgl::host

// An archive with no SQL engine, for the tests and fuzz targets that build a
// host without one: the visit table stays as it was seeded (the statements
// sent to DB.Execute are recorded by the host and checked as an engine
// would refuse them, not run), and everything else is kept in memory.
#pragma once

#include <memory>

#include "host/archive/archive.h"

namespace rgl::host {

std::unique_ptr<Archive> open_memory_archive();

} // namespace rgl::host

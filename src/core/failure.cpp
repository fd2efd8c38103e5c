/*
 * Throws a Failure carrying the message and never returns.
 */
#include "core/failure.h"

namespace rgl {

void fail(const std::string& message) { throw Failure(message); }

} // namespace rgl

#include "core/modmain.h"

namespace rgl {

ModMain& modMain()
{
    thread_local ModMain values;
    return values;
}

} // namespace rgl

// The identifiers of the type library, its interface and its class,
// defined once from the header widl makes of the IDL.
#include <windows.h>

#include <initguid.h>

#include "rglTorvaR83.h"

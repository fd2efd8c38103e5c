// Self-registration, machine-wide (HKEY_LOCAL_MACHINE\Software\Classes): the
// rows of registration.rows, which the MSI packages write as well.
#pragma once

namespace rgl::win {

// Writes every row; a failure takes back what was written and raises.
void register_server();
// Removes the whole key of each identifier the rows name; keys already gone
// are fine.
void unregister_server();

} // namespace rgl::win

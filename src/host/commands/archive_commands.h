// The commands that look into a kept archive and empty it: what a catalogue
// maintainer uses to see what the practice's archive holds, and to start
// again.
#pragma once

#include <iosfwd>

#include "core/xml.h"
#include "host/scenarios/runner.h"

namespace rgl::host {

// regola-host --archive A show: the catalogues (code, region, size and the
// indications the RAO list would show), the priority descriptions, every
// user's settings, and how many rows the visit table has. Exit 0, or 2 when
// no archive is named or it cannot be opened.
int command_show(const RunOptions& options, XmlReaderFactory& xml, std::ostream& out, std::ostream& err);

// regola-host --archive A reset [--yes]: empties the archive's tables. Asks
// first on a terminal (`ask`) unless `yes`; without a terminal and without
// `yes` it refuses. Exit 0 when emptied (or empty already), 1 when the
// person did not confirm or the archive refused, 2 when refused outright.
int command_reset(const RunOptions& options, bool yes, bool ask, std::istream& in, std::ostream& out,
                  std::ostream& err);

} // namespace rgl::host

// The check a catalogue maintainer runs before loading RAO catalogues into
// the practices' archives: each catalogue text is read the way the RAO list
// reads it (through the core's XML reader), and everything that would give
// the doctor a broken, empty or misleading list is reported.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml.h"
#include "host/archive.h"

namespace rgl::host {

// What is wrong with one catalogue text (UTF-8), one finding each, in
// document order; empty when nothing is. Places are counted from 1 as a
// person counts them: "visite 2", "indication 3".
std::vector<std::string> lint_rao(XmlReaderFactory& xml, std::string_view catalogue);

// regola-host lint-rao [--archive A] [FILE...]: the catalogues in the files,
// and every catalogue of the archive when one is named. One line per
// finding ("NAME: finding"), "NAME: ok" for a clean catalogue, then a
// summary. Exit 0 when every catalogue is clean, 1 when one is not, 2 when
// there is nothing to check (an archive without catalogues among them), a
// file cannot be read or the archive cannot be opened.
int command_lint_rao(const std::vector<std::string>& files, const std::string& archive, XmlReaderFactory& xml,
                     std::ostream& out, std::ostream& err, const ArchiveOpening& how = {});

} // namespace rgl::host

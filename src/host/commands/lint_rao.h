// The check a catalogue maintainer runs before loading RAO catalogues into
// the practices' archives: each catalogue text is read by the reader the RAO
// list itself uses (rao/catalogo_rao.h), and everything that would give the
// doctor a broken, empty or misleading list is reported, with its place.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml.h"
#include "host/archive/archive.h"

namespace rgl::host {

// One finding: the line and column (from 1, the column in characters) of
// the element concerned, or of the fault itself for a text that is not
// well-formed, and what is wrong there.
struct LintFinding {
    std::size_t line = 1;
    std::size_t column = 1;
    std::string message;
};

// At most this many findings of one catalogue are told, the first by place;
// the others are only counted, so that a catalogue with a fault on every
// name gives a report a person can read, made in bounded memory.
inline constexpr std::size_t kMaxLintFindings = 100;

struct LintReport {
    std::vector<LintFinding> findings; // the first kMaxLintFindings, by place
    std::size_t more = 0;              // the findings after those, counted only

    std::size_t total() const { return findings.size() + more; }
};

// What is wrong with one catalogue text (UTF-8), one finding each, in
// document order; no findings when nothing is. Places are counted from 1
// as a person counts them: "visite 2", "indication 3". A name, or a class,
// too long to quote is quoted by its first 60 bytes and its size.
LintReport lint_rao(XmlReaderFactory& xml, std::string_view catalogue);

// The findings of one catalogue as text: "NAME:LINE:COLUMN: finding" each,
// control characters escaped, then "NAME: N more findings, not listed
// (only the first 100 are)" when some are left out.
void write_findings(std::ostream& out, const std::string& name, const LintReport& report);

enum class LintFormat { text, json };

// regola-host lint-rao [--format text|json] [--archive A] [PATH...]: the
// catalogues in the files (every *.xml of a folder, at any depth), and
// every catalogue of the archive when one is named.
// Text: one line per finding ("NAME:LINE:COLUMN: finding"), "NAME: ok" for
// a clean catalogue, then a summary. JSON: one document with the same, and
// "more_findings": N on a catalogue with findings left out.
// Exit 0 when every catalogue is clean, 1 when one is not, 2 when there is
// nothing to check (a folder without *.xml, an archive without catalogues
// among them), a file cannot be read or the archive cannot be opened.
int command_lint_rao(const std::vector<std::string>& paths, const std::string& archive, XmlReaderFactory& xml,
                     std::ostream& out, std::ostream& err, LintFormat format = LintFormat::text,
                     const ArchiveOpening& how = {});

} // namespace rgl::host

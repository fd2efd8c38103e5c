// The outcome of a test run as JUnit XML, the report every CI server reads:
// one testsuite per scenario file, one testcase per scenario, each failure
// with its full message (the step and what differed).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace rgl::host {

struct CaseOutcome {
    std::string file;                  // as given, with / between folders
    std::string name;                  // the scenario's name
    double seconds = 0;
    std::vector<std::string> failures; // "step N: what", one each
    bool error = false;                // the host could not run it at all
    bool invalid = false;              // not a scenario file that can be read: nothing ran
};

// When and where the run took place, as each testsuite records it.
struct RunStamp {
    std::string timestamp;  // "2026-12-13T10:42:07", UTC (the schemas allow no zone)
    std::string hostname;   // this machine's name, or "localhost" when it has none
};
RunStamp stamp_of_this_run();

// The outcome as the common JUnit schemas have it: <testsuites> around one
// <testsuite> per file (its properties name the file; system-out and
// system-err present, empty), a <testcase> per scenario, each failure with
// its message and type.
void write_junit(std::ostream& out, const std::vector<CaseOutcome>& cases, const RunStamp& stamp);

// `text` fit for XML: markup characters escaped, the control characters that
// XML 1.0 forbids replaced by U+FFFD.
std::string xml_escaped(const std::string& text);

} // namespace rgl::host

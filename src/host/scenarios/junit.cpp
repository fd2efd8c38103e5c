/*
 * Turns the outcomes of a scenario run into JUnit XML. write_junit walks the cases in the order
 * given and makes each run of consecutive cases with the same file one testsuite: it first counts
 * the suite's errors and failures and sums its seconds, then writes one testcase per case. Names
 * come from the file path through class_name and package_name, and every text goes through
 * xml_escaped. stamp_of_this_run supplies the UTC time and machine name that each suite repeats.
 */
#include "host/scenarios/junit.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rgl::host {

namespace {

// Always three decimals, as the time attributes carry them: 1.5 gives "1.500".
std::string seconds_text(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

// "tests/scenarios/checks/attivita.json" -> "tests.scenarios.checks.attivita",
// the dotted class name under which CI servers group test cases.
std::string class_name(const std::string& file)
{
    std::string out = file;
    const auto slash = out.rfind('/');
    const auto dot = out.rfind('.');
    // The extension is cut only when the last dot lies after the last slash, so "v1.2/case" keeps
    // its dot and becomes "v1.2.case".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.erase(dot);
    while (out.rfind("./", 0) == 0) out.erase(0, 2);
    for (char& c : out)
        if (c == '/' || c == '\\') c = '.';
    return out;
}

// The dotted folder of a file, the package under which CI servers file its
// suite: "tests.scenarios.checks"; "scenari" for a file without a folder.
std::string package_name(const std::string& file)
{
    const std::string dotted = class_name(file);
    const auto dot = dotted.rfind('.');
    // "attivita.json" gives "attivita", which has no dot, so it falls back to "scenari"; a leading
    // dot (from "/x.json") does the same.
    return dot == std::string::npos || dot == 0 ? std::string("scenari") : dotted.substr(0, dot);
}

std::string host_name()
{
#ifdef _WIN32
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    // On success size holds the name's length without the terminator.
    if (GetComputerNameA(name, &size) && size > 0) return std::string(name, size);
#else
    char name[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so a truncated name still
    // ends.
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) return name;
#endif
    return "localhost";
}

} // namespace

RunStamp stamp_of_this_run()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    utc = *std::gmtime(&now);  // the C runtime's own copy per thread
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    // No zone suffix; the time is UTC.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return {text, host_name()};
}

std::string xml_escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Bytes from 0x80 up pass unchanged, so UTF-8 sequences survive; only the C0 controls
            // other than LF, TAB and CR become the UTF-8 bytes of U+FFFD.
            if (u < 0x20 && c != '\n' && c != '\t' && c != '\r')
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
    return out;
}

void write_junit(std::ostream& out, const std::vector<CaseOutcome>& cases, const RunStamp& stamp)
{
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites>\n";
    // One file holds one scenario; files keep the order they ran in.
    std::size_t id = 0;
    // i is advanced by the testcase loop below, not here; id counts suites. Files a, a, b give
    // suite a (id 0, tests 2) and b (id 1, tests 1).
    for (std::size_t i = 0; i < cases.size(); ++id) {
        std::size_t end = i;
        std::size_t suite_failures = 0, suite_errors = 0;
        double suite_seconds = 0;
        for (; end < cases.size() && cases[end].file == cases[i].file; ++end) {
            suite_seconds += cases[end].seconds;
            // A case flagged error or invalid counts as an error even if it also lists failures,
            // never as both.
            if (cases[end].error || cases[end].invalid)
                ++suite_errors;
            else if (!cases[end].failures.empty())
                ++suite_failures;
        }
        const std::string file = xml_escaped(cases[i].file);
        out << "  <testsuite name=\"" << file << "\" package=\"" << xml_escaped(package_name(cases[i].file))
            << "\" id=\"" << id << "\" timestamp=\"" << stamp.timestamp << "\" hostname=\""
            << xml_escaped(stamp.hostname) << "\" tests=\"" << end - i << "\" failures=\"" << suite_failures
            << "\" errors=\"" << suite_errors << "\" time=\"" << seconds_text(suite_seconds) << "\">\n";
        // The scenario file, where the schemas let a suite say more.
        out << "    <properties>\n      <property name=\"file\" value=\"" << file << "\"/>\n    </properties>\n";
        for (; i < end; ++i) {
            const CaseOutcome& c = cases[i];
            out << "    <testcase name=\"" << xml_escaped(c.name) << "\" classname=\"" << xml_escaped(class_name(c.file))
                << "\" time=\"" << seconds_text(c.seconds) << "\"";
            // A case without failures is written as a passed testcase, whatever its flags.
            if (c.failures.empty()) {
                out << "/>\n";
                continue;
            }
            std::string body;
            for (const auto& f : c.failures) body += f + "\n";
            // The message is the first failure and the body all of them, each ending in LF; for
            // the type, invalid takes precedence over error.
            const char* element = c.error || c.invalid ? "error" : "failure";
            out << ">\n      <" << element << " message=\"" << xml_escaped(c.failures.front()) << "\" type=\""
                << (c.invalid ? "scenario-file" : c.error ? "host" : "expectation") << "\">" << xml_escaped(body) << "</" << element << ">\n";
            out << "    </testcase>\n";
        }
        out << "    <system-out/>\n    <system-err/>\n";
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
}

} // namespace rgl::host

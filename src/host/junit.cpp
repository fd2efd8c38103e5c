/*
 * Writes a JUnit XML report of the cases' outcomes. Cases are grouped into testsuite elements by
 * runs of consecutive cases with the same file, and each element carries its own counts and time.
 * A case with error set counts as an error, otherwise as a failure when it has failure messages.
 * Every text taken from a case is escaped with xml_escaped before it is written.
 */
#include "host/junit.h"

#include <cstdio>
#include <ostream>

namespace rgl::host {

namespace {

std::string seconds_text(double s)
{
    char buf[32];
    // Three decimals: 1.23456 seconds is written as "1.235".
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
    // The dot is removed only when it comes after the last '/', so "a.b/c" is kept whole; a
    // backslash is not checked here.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.erase(dot);
    while (out.rfind("./", 0) == 0) out.erase(0, 2);
    for (char& c : out)
        if (c == '/' || c == '\\') c = '.';
    return out;
}

} // namespace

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
            // XML 1.0 allows no C0 character except tab, line feed and carriage return; the others
            // become U+FFFD, written as UTF-8.
            if (u < 0x20 && c != '\n' && c != '\t' && c != '\r')
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
    return out;
}

void write_junit(std::ostream& out, const std::vector<CaseOutcome>& cases, double seconds)
{
    std::size_t failures = 0, errors = 0;
    for (const auto& c : cases) {
        // An error takes precedence: a case with error set and failure messages counts once, as an
        // error.
        if (c.error)
            ++errors;
        else if (!c.failures.empty())
            ++failures;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites name=\"regola-host test\" tests=\"" << cases.size() << "\" failures=\"" << failures
        << "\" errors=\"" << errors << "\" time=\"" << seconds_text(seconds) << "\">\n";
    // One file holds one scenario; files keep the order they ran in.
    for (std::size_t i = 0; i < cases.size();) {
        std::size_t end = i;
        std::size_t suite_failures = 0, suite_errors = 0;
        double suite_seconds = 0;
        // Only consecutive cases share a suite; cases of one file split by another file's cases
        // would give two suites.
        for (; end < cases.size() && cases[end].file == cases[i].file; ++end) {
            suite_seconds += cases[end].seconds;
            if (cases[end].error)
                ++suite_errors;
            else if (!cases[end].failures.empty())
                ++suite_failures;
        }
        out << "  <testsuite name=\"" << xml_escaped(cases[i].file) << "\" tests=\"" << end - i << "\" failures=\""
            << suite_failures << "\" errors=\"" << suite_errors << "\" skipped=\"0\" time=\""
            << seconds_text(suite_seconds) << "\">\n";
        for (; i < end; ++i) {
            const CaseOutcome& c = cases[i];
            out << "    <testcase name=\"" << xml_escaped(c.name) << "\" classname=\"" << xml_escaped(class_name(c.file))
                << "\" file=\"" << xml_escaped(c.file) << "\" time=\"" << seconds_text(c.seconds) << "\"";
            // Only the failure list decides whether the case gets a body.
            if (c.failures.empty()) {
                out << "/>\n";
                continue;
            }
            std::string body;
            for (const auto& f : c.failures) body += f + "\n";
            const char* element = c.error ? "error" : "failure";
            // The message attribute holds the first failure; the body holds all of them, each
            // ended by a newline.
            out << ">\n      <" << element << " message=\"" << xml_escaped(c.failures.front()) << "\" type=\""
                << (c.error ? "host" : "expectation") << "\">" << xml_escaped(body) << "</" << element << ">\n";
            out << "    </testcase>\n";
        }
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
}

} // namespace rgl::host

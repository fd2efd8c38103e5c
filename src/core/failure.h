// The one failure type of the rule. A missing host member, a failing host
// call, a conversion that cannot be made and an array bound all raise it;
// the event entry point contains it, step by step.
#pragma once

#include <stdexcept>
#include <string>

namespace rgl {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void fail(const std::string& message);

} // namespace rgl

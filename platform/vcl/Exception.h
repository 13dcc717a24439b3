// The class library's exception classes.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vcl {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A registry operation that failed after the key was open (a value of the wrong type).
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// An allocation that failed.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

} // namespace vcl

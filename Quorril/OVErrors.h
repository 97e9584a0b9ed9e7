// The errors the data manager raises to its direct callers.
#pragma once

#include <stdexcept>
#include <string>

namespace Orvane3 {

// An operation that a class does not support (appending to an array over a caller's buffer).
class NotImplementedError : public std::logic_error {
public:
    NotImplementedError() : std::logic_error("The method or operation is not implemented.") {}
};

// A temporary data file could not be made, extended or mapped.  The array that needed it keeps
// every element it held and stays usable; the text names the file and the system's reason.
class DataFileError : public std::runtime_error {
public:
    DataFileError(const std::string& what, int error_code)
        : std::runtime_error(what), errorCode_(error_code) {}
    int error_code() const { return errorCode_; }  // errno of the failed call, 0 when none

private:
    int errorCode_;
};

}  // namespace Orvane3

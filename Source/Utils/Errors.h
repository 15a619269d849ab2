#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <vector>

// Most reporters are listener lists as well.
#include "Utils/ThreadSafeBroadcaster.h"

// Base of the long-lived objects: a failure deep in a worker thread is recorded where it
// happens and read later by whoever shows it.
class ErrorReporter
{
public:
    ErrorReporter() = default;
    virtual ~ErrorReporter() = default;

    void reportError(const std::string& text);
    // Records what() of a std::exception; any other exception travels on to the caller.
    void reportError(std::exception_ptr error);
    // As reportError, for a thread that has nobody to pass a failure on to: an exception
    // of another kind has no text and is only logged.
    void recordFailure(std::exception_ptr error);

    // The newest text, or "-" when there is none.
    std::string GetLastErrorString();
    void ClearErrors();
    void GetErrorList(std::vector<std::string>& out);
    void LogErrorList(const std::string& name);

private:
    std::vector<std::string> errors;
    std::mutex mutex;
};

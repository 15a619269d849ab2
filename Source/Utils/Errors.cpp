/*
 * Collects error texts in a list guarded by a mutex and logs each one as it arrives. Exceptions
 * are turned into text by the exception_ptr overload, which ends in the text overload;
 * recordFailure wraps it and stops whatever it lets through. The list grows until ClearErrors is
 * called.
 */
#include "Utils/Errors.h"

#include "Utils/Utils.h"

void ErrorReporter::reportError(const std::string& text)
{
    Utils::LogMsg("%s", text.c_str());
    std::lock_guard<std::mutex> lock(mutex);
    errors.push_back(text);
}

void ErrorReporter::reportError(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined, so it counts as no error.
    if (!error)
        return;
    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::exception& e)
    {
        reportError(std::string(e.what()));
    }
}

void ErrorReporter::recordFailure(std::exception_ptr error)
{
    try
    {
        reportError(error);
    }
    catch (...)
    {
        Utils::LogMsg("unknown failure (not a std::exception)");
    }
}

std::string ErrorReporter::GetLastErrorString()
{
    std::lock_guard<std::mutex> lock(mutex);
    return errors.empty() ? std::string("-") : errors.back();
}

void ErrorReporter::ClearErrors()
{
    std::lock_guard<std::mutex> lock(mutex);
    errors.clear();
}

void ErrorReporter::GetErrorList(std::vector<std::string>& out)
{
    out.clear();
    std::lock_guard<std::mutex> lock(mutex);
    out = errors;
}

void ErrorReporter::LogErrorList(const std::string& name)
{
    // Works on a copy, so other threads can report errors while the list is being logged.
    std::vector<std::string> copy;
    GetErrorList(copy);
    if (copy.empty())
    {
        Utils::LogMsg("%s: no errors", name.c_str());
        return;
    }
    Utils::LogMsg("%s errors:", name.c_str());
    for (size_t i = 0; i < copy.size(); ++i)
        Utils::LogMsg("\t%d: %s", static_cast<int>(i), copy[i].c_str());
}

#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with a null value, removes) one environment variable for the life of the
// object and puts back what was there before.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            previous_ = old;
        apply(value);
    }

    ~ScopedEnv() { apply(previous_ ? previous_->c_str() : nullptr); }

    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const char* value)
    {
        if (value != nullptr)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> previous_;
};

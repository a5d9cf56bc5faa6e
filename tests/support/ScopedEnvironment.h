#pragma once
#include "QProcess.h"

#include <cstdlib>
#include <optional>
#include <string>

// Sets an environment variable for the life of this object (an empty value unsets it), then puts
// back what was there. Tests only, one thread: the environment is the whole process's.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* variable, const std::string& value) : name(variable)
    {
        if (const char* old = std::getenv(variable))
            previous = old;
        set(value.empty() ? std::nullopt : std::optional<std::string>(value));
    }
    ~ScopedEnvironment() { set(previous); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const std::optional<std::string>& value) { setEnvironmentVariable(name, value); }

    std::string name;
    std::optional<std::string> previous;
};

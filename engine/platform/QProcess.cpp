#include "QProcess.h"

#include <cstdlib>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "QFile.h"
#endif

void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    // The C runtime's copy and the system's both change (JUCE reads the system's); an empty
    // value removes the variable there.
    const auto wide = [](const std::string& text) { return pathFromUtf8(text).wstring(); };
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
    SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

void keepSystemDialogsAway() noexcept
{
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#endif
}

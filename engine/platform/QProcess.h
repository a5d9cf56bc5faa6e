#pragma once
#include <optional>
#include <string>

// What a process sets for itself: its environment (names and values UTF-8 on every platform; no
// value unsets the variable), and, for a program that runs unattended (a test), that the system
// never stops it with a dialog box (on Windows, the box a failed library load or a missing disk
// would open and nobody would click).
void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);
void keepSystemDialogsAway() noexcept;

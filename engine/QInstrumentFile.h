#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class QFile;

// Field sizes of the instrument file.
constexpr std::size_t qseTextBytes = 1024;       // names, vendor, comment, paths, strings
constexpr std::size_t qseLayoutBytes = 52428800; // the layout text
constexpr std::int32_t qseMinimumVersion = 200;

// Reads a zero-terminated string of at most maxBytes bytes (terminator included). A field with
// no zero byte within maxBytes ends there; a field cut by the end of the file keeps what was read.
std::string readString(QFile& file, std::size_t maxBytes);

// Reads only the beginning of an instrument file: sets text to its vendor (wantVendor) or its
// name and returns its colour setting. Returns 0 and leaves text as it was when the file cannot
// be opened or is not an instrument file. Any thread.
std::int32_t readInstrumentHeader(const std::string& path, bool wantVendor, std::string& text);

// Where a zone's stored sample path points, given the instrument file's path. Stored paths use
// '\' and are absolute or relative to the instrument's folder; each "..\" climbs one folder
// from there. '\' and '/' both separate folders of the instrument path (hosts write "C:/x.qse"
// on Windows too). On POSIX systems a stored path beginning with '/' is absolute as well, and the
// result uses '/'.
std::string resolveSamplePath(const std::string& storedPath, const std::string& instrumentPath);

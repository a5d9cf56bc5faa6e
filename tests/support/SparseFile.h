#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes bytes at offset of an existing file, leaving a hole before them. False when the
// folder's file system would store the hole as real zeros (the caller skips rather than fill the
// disk), and on systems where this is not tried.
bool writeSparse(const std::string& path, std::int64_t offset,
                 const std::vector<std::uint8_t>& bytes);

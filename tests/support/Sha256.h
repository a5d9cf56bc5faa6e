#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 of a byte string, as 64 lower-case hex digits (FIPS 180-4). For pinning test output
// in golden tables; not for anything secret.
std::string sha256Hex(const void* data, std::size_t size);

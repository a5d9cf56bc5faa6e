#pragma once
#include "QRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The named fields of the three records, for tools that show or set them by name (the JSON of
// `quillon info`, instrument manifests), with the values a tool may set. Reserved bytes are not
// listed.
struct RecordField
{
    enum class Kind
    {
        int32,
        uint32,
        uint64,
        float32,
    };
    const char* name;
    Kind kind;
    std::size_t offset;
    // The values a manifest may give the field: the engine's own limits where it has them (the
    // enums of QRecords.h, QInstrument's pool limits, MIDI's 0 ... 127), otherwise what a real
    // instrument never leaves. Without a range (low above high) the field takes anything its type
    // holds.
    double low = 1.0, high = 0.0;

    bool hasRange() const noexcept { return low <= high; }
};

std::span<const RecordField> settingsFields();
std::span<const RecordField> groupFields();
std::span<const RecordField> zoneFields();

// A field's value, widened: int32 and uint32 as int64, uint64 as uint64, float32 as double.
struct FieldValue
{
    RecordField::Kind kind;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0.0;

    std::string toString() const;
};

FieldValue readField(const void* record, const RecordField& field);

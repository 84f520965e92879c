#pragma once

#include <cstdint>

// The frames in which examxlsread hands the cells of an old .xls workbook to the
// workstation over its standard output. A frame is one byte that tells its kind, the
// length of its payload in 4 bytes, and the payload. Numbers are big-endian; rows and
// columns count from 1. A complete reading ends with End and exit code 0; a file the
// library cannot read gives Failure instead.
namespace exam::xlsframes {

enum Kind : char {
    TextCell = 'T',   // row (4 bytes), column (2 bytes), the text in UTF-8
    NumberCell = 'N', // row (4 bytes), column (2 bytes), an IEEE 754 double (8 bytes)
    Failure = 'F',    // the library's error code (4 bytes, signed)
    End = 'E',        // no payload
};

constexpr std::uint32_t kHeaderSize = 5;
constexpr std::uint32_t kCellHeadSize = 6;
// The longest text a cell holds (32767 characters) in UTF-8, after its cell head.
constexpr std::uint32_t kMaxPayload = kCellHeadSize + 32767 * 3;

} // namespace exam::xlsframes

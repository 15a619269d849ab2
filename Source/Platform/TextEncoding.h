#pragma once

#include <cstddef>
#include <string>

namespace Platform
{
enum class ConversionResult
{
    converted,
    invalidInput,   // the bytes are not valid in the source encoding
    unrepresentable // valid input holding a character the target encoding lacks
};

// Converts between Shift-JIS and UTF-8. Shift-JIS here is the DOS Japanese code page
// (Windows-31J): unlike strict JIS X 0208 tables it keeps 0x5C and 0x7E as the ASCII
// backslash and tilde, so ASCII text comes back byte for byte. On success `out` holds the
// whole converted text, however much longer than the input it is.
ConversionResult convertShiftJis(const char* data, size_t size, bool fromShiftJis, std::string& out);
} // namespace Platform

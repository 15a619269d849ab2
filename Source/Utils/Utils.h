#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct FileFailure;

namespace Utils
{
// The log entry point. This build writes nothing; the call sites keep their texts so a
// debug build can route them somewhere without touching the callers.
void LogMsg(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// "1.0.0.16" -> 1000016: each dotted group is worth 100 times the one after it.
uint64_t VersionNumberFromString(juce::String version);

// The part of a path after its last "/" or "\".
std::string GetFullFileName(const std::string& path);

// True only for shortest-form UTF-8 without surrogates or code points past U+10FFFF.
// JUCE's own check lets overlong forms through, and its string functions can read
// past the end of a truncated sequence, so text from outside is checked with this.
bool IsWellFormedUtf8(const char* data, size_t length);

// The file at a stored path, in UTF-8; a relative path counts from the working folder and
// an empty one gives no file.
juce::File FileAt(const std::string& path);

// The one reader of numbers stored in our files (index properties above all). Converting a
// double outside the int range, NaN or an infinity to int is undefined, and the framework's
// own conversion does just that, so every stored number is read here: the value is taken
// apart by its type and converted only once it is known to fit.
// A whole number from min to max, or nothing: text, void and binary values, NaN,
// infinities, fractions and numbers outside the range are refused. A bool reads as 0 or 1.
std::optional<int> ReadInt(const juce::var& value, int min, int max);
// The same, but a number outside the range (an infinity included) gives the nearer bound
// and a fraction is cut toward zero first; `fallback` when the value is no number or NaN.
int ReadIntClamped(const juce::var& value, int min, int max, int fallback);

// Reading a whole file from outside, bounded by what such a file can really hold.
enum class FileRead
{
    Read,     // `data` holds the whole file
    TooLarge, // the file holds more than the bound; at most the bound and one chunk were read
    Failed    // no regular file (a FIFO, a device, a folder), it could not be opened or a read
              // failed (permissions, I/O): `data` untouched
};
// Reads the opened file to its end, not by its size by path: a writer may rename a new
// version over the path meanwhile, and some files report no size at all.
// `why`, when given, receives the system's reason for a Failed read it gave one.
FileRead ReadFileUpTo(const juce::File& file, size_t maxBytes, juce::MemoryBlock& data, FileFailure* why = nullptr);

// Removes ASCII white space at both ends, in place. Bytes of 0x80 and above are text, not
// space, so multi-byte characters at either end survive.
std::string& trim(std::string& text);

// Appends a 32-bit value as five 7-bit bytes, least significant group first.
template <typename T>
void Add32_L7(std::vector<unsigned char>& data, T value)
{
    static_assert(sizeof(T) == 4, "Add32_L7 takes 32-bit values");
    data.push_back(static_cast<unsigned char>(value & 0x7F));
    data.push_back(static_cast<unsigned char>((value >> 7) & 0x7F));
    data.push_back(static_cast<unsigned char>((value >> 14) & 0x7F));
    data.push_back(static_cast<unsigned char>((value >> 21) & 0x7F));
    // For a signed value this is the arithmetic shift, so -1 ends in 0x7F rather than 0x0F.
    data.push_back(static_cast<unsigned char>((value >> 28) & 0x7F));
}

// Appends a 14-bit value as two 7-bit bytes; higher bits are dropped.
template <typename T>
void Add14_L7(std::vector<unsigned char>& data, T value)
{
    static_assert(std::is_unsigned<T>::value, "Add14_L7 takes unsigned values");
    data.push_back(static_cast<unsigned char>(value & 0x7F));
    data.push_back(static_cast<unsigned char>((value >> 7) & 0x7F));
}
} // namespace Utils

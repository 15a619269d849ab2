#include "Platform/TextEncoding.h"

#include <cerrno>
#include <iconv.h>

namespace Platform
{
namespace
{
constexpr const char* kShiftJis = "CP932";
constexpr const char* kUtf8 = "UTF-8";

enum class IconvOutcome
{
    done,
    badSequence, // EILSEQ: invalid input, or a character the target cannot hold
    truncated,   // EINVAL: the input ends inside a multi-byte character
    unavailable  // the converter itself could not be opened
};

IconvOutcome runIconv(const char* to, const char* from, const char* data, size_t size, std::string& out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return IconvOutcome::unavailable;

    // A one-byte half-width katakana becomes three UTF-8 bytes; start there and grow if a
    // converter ever needs more.
    std::string buffer(size * 3 + 16, '\0');
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    size_t used = 0;
    IconvOutcome outcome = IconvOutcome::done;
    for (;;)
    {
        // Once the input is used up, one more call with no input flushes any shift state;
        // neither encoding has one, but the call keeps the loop correct for any pair.
        const bool flushing = inLeft == 0;
        char* outPtr = &buffer[used];
        size_t outLeft = buffer.size() - used;
        const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                   : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        used = buffer.size() - outLeft;
        if (rc != static_cast<size_t>(-1))
        {
            if (flushing)
                break;
            continue;
        }
        if (error == E2BIG)
        {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        outcome = error == EINVAL ? IconvOutcome::truncated : IconvOutcome::badSequence;
        break;
    }
    iconv_close(cd);
    if (outcome == IconvOutcome::done)
    {
        buffer.resize(used);
        out.swap(buffer);
    }
    return outcome;
}
} // namespace

ConversionResult convertShiftJis(const char* data, size_t size, bool fromShiftJis, std::string& out)
{
    if (fromShiftJis)
    {
        // UTF-8 holds every character of the code page, so any failure is bad input.
        return runIconv(kUtf8, kShiftJis, data, size, out) == IconvOutcome::done
                   ? ConversionResult::converted
                   : ConversionResult::invalidInput;
    }

    // iconv reports malformed UTF-8 and characters missing from the code page with the same
    // error; validating first keeps the two apart.
    std::string scratch;
    if (runIconv("UTF-32LE", kUtf8, data, size, scratch) != IconvOutcome::done)
        return ConversionResult::invalidInput;
    switch (runIconv(kShiftJis, kUtf8, data, size, out))
    {
        case IconvOutcome::done: return ConversionResult::converted;
        case IconvOutcome::unavailable: return ConversionResult::invalidInput;
        case IconvOutcome::badSequence:
        case IconvOutcome::truncated: break;
    }
    return ConversionResult::unrepresentable;
}
} // namespace Platform

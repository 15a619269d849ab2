// Any bytes handed to the BMP reader: it must refuse or decode without touching memory
// outside the data, and a decoded image must be fully addressable.
#include "bmp/BMP.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Keeps the pixel reads from being optimised away.
volatile unsigned gPixelSum = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader's diagnostic lines would drown the fuzzer's own output (on stderr);
    // should /dev/null be missing they are merely noisy.
    const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BMP image;
    if (!image.ReadFromMemory(data, size))
        return 0;
    unsigned sum = 0;
    for (int x = 0; x < image.TellWidth(); ++x)
        for (int y = 0; y < image.TellHeight(); ++y)
        {
            const RGBApixel p = image.GetPixel(x, y);
            sum += p.Red + p.Green + p.Blue + p.Alpha;
        }
    gPixelSum = sum;
    return 0;
}

/*
 * Packs bulk data into bytes below 0x80 and unpacks it again, computes its checksum and names the
 * connection states. The packer and both unpackers share one group layout, so a change to the bit
 * order or group size in one must be made in all three. They allocate nothing and rely on the
 * caller's buffer sizes.
 */
#include "Device/Common/VelkDevice.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

const char* DeviceStateName(DeviceState state)
{
    switch (state)
    {
        case Offline:          return "Offline";
        case Loading:          return "Loading";
        case UpgradingFx:      return "UpgradingFx";
        case Connected:        return "Connected";
        case Disconnected:     return "Disconnected";
        case Unloading:        return "Unloading";
        case Error:            return "Error";
        case AllInitializing:  return "AllInitializing";
        case FirmwareUpdating: return "FirmwareUpdating";
    }
    // Reached only by a value that matches no enumerator.
    return "Unknown";
}

uint32_t VelkDevice::Convert87(unsigned char* destination, const unsigned char* source, uint64_t length)
{
    uint64_t out = 0;
    for (uint64_t i = 0; i < length; i += 7)
    {
        const uint64_t groupSize = std::min<uint64_t>(7, length - i);
        // The leading byte is written before its group is read, so packing in place would
        // overwrite source bytes still needed.
        unsigned char& lead = destination[out++];
        lead = 0;
        for (uint64_t k = 0; k < groupSize; ++k)
        {
            const unsigned char byte = source[i + k];
            // 81 02 FF (hex) sets bits 6 and 4 and packs to 50 01 02 7F.
            if (byte & 0x80)
                lead = static_cast<unsigned char>(lead | (0x40 >> k));
            destination[out++] = static_cast<unsigned char>(byte & 0x7F);
        }
    }
    return static_cast<uint32_t>(out);
}

uint64_t VelkDevice::Convert78(unsigned char* destination, const unsigned char* source, uint64_t packedLength)
{
    uint64_t out = 0;
    for (uint64_t i = 0; i < packedLength; i += 8)
    {
        // A last group of only a leading byte yields nothing.
        const uint64_t groupSize = i + 7 < packedLength ? 7 : packedLength - i - 1;
        const unsigned char lead = source[i];
        for (uint64_t k = 0; k < groupSize; ++k)
        {
            const bool topBit = (lead >> (6 - k)) & 1;
            destination[out++] = static_cast<unsigned char>(source[i + 1 + k] | (topBit ? 0x80 : 0));
        }
    }
    return out;
}

bool VelkDevice::Convert78for_fwrite(unsigned char* destination, const unsigned char* source, uint64_t sourceLength,
                                     uint64_t size)
{
    // ceil(size / 7) leading bytes, without the overflow of size + 6.
    const uint64_t needed = size / 7 + (size % 7 != 0 ? 1 : 0) + size;
    // The sum wraps for a size near the 64-bit limit and then falls below size. For size 10,
    // needed is 2 + 10 = 12; surplus source bytes are ignored.
    if (needed < size || sourceLength < needed)
        return false;
    uint64_t in = 0;
    for (uint64_t out = 0; out < size; out += 7, in += 8)
    {
        const uint64_t groupSize = std::min<uint64_t>(7, size - out);
        const unsigned char lead = source[in];
        for (uint64_t k = 0; k < groupSize; ++k)
        {
            const bool topBit = (lead >> (6 - k)) & 1;
            destination[out + k] = static_cast<unsigned char>(source[in + 1 + k] | (topBit ? 0x80 : 0));
        }
    }
    return true;
}

uint32_t VelkDevice::CalcCrc32(const unsigned char* data, uint64_t length)
{
    // zlib's CRC-32 inverts at both ends; the pedal's does not invert at the end, so its
    // value is the complement. zlib counts in 32 bits, so long inputs go in pieces.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0)
    {
        const auto piece = static_cast<uInt>(std::min<uint64_t>(length, std::numeric_limits<uInt>::max()));
        // Passing the running value back in makes the pieces give the same result as one pass.
        crc = crc32(crc, data, piece);
        data += piece;
        length -= piece;
    }
    // The cast drops the high bits that the complement sets where uLong has 64 bits.
    return static_cast<uint32_t>(~crc);
}

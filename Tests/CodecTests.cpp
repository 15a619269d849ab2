/*
 * Checks the byte-level helpers against fixed answers and against each other: packing eight-bit
 * data into seven-bit bytes, unpacking it, and the checksum. Fixed vectors pin the bit order,
 * which a round trip can't do, since matching mistakes in both directions would cancel out. Guard
 * bytes behind an output show a write past the reported length. The last tests pin the numbers and
 * texts of the device states and the port name lists.
 */
#include "Device/Common/VelkDevice.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace
{
using Bytes = std::vector<unsigned char>;

// The engine's sequence is fixed by the standard but the distribution's is not, so the bytes may
// differ between standard libraries. Use them only where any data will do, as in a round trip.
Bytes randomBytes(size_t length, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes data(length);
    for (auto& b : data)
        b = static_cast<unsigned char>(byte(engine));
    return data;
}

// One leading byte for each started group of seven: 7 bytes pack to 8, 8 bytes to 10, and none to
// none.
uint64_t packedLength(uint64_t length)
{
    return length + (length + 6) / 7;
}

// The same data the CRC vectors below were computed over.
Bytes lcgBytes(uint32_t seed, size_t length)
{
    Bytes data(length);
    uint32_t x = seed;
    for (auto& b : data)
    {
        // Unsigned arithmetic wraps at 32 bits, as the mask in the Python generator below does.
        // Seed 1 first gives 0x41C67EA6, so its first byte is 0xC6.
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>((x >> 16) & 0xFF);
    }
    return data;
}

// The top bit is set, so a packed byte, which stays below 0x80, can't be mistaken for it.
constexpr unsigned char kGuard = 0xA5;
} // namespace

TEST(Convert87, KnownAnswer)
{
    // The top bits of the first seven bytes, first byte highest, are 1010010, which is the leading
    // byte 0x52. The eighth byte starts a new group: 0x83 becomes 0x40, its top bit moved to bit
    // 6, and then 0x03.
    const Bytes input = hex("80 01 FF 7F 00 81 02 83");
    Bytes out(packedLength(input.size()) + 4, kGuard);
    EXPECT_EQ(VelkDevice::Convert87(out.data(), input.data(), input.size()), 10u);
    EXPECT_EQ(out, hex("52 00 01 7F 7F 00 01 02 40 03 A5 A5 A5 A5"));
}

TEST(Convert87, PackedLengthsAndSevenBitOutput)
{
    const struct
    {
        uint64_t length;
        uint32_t packed;
    } cases[] = { { 0, 0 }, { 1, 2 }, { 6, 7 }, { 7, 8 }, { 8, 10 }, { 14, 16 }, { 15, 18 }, { 700, 800 } };
    for (const auto& c : cases)
    {
        // With each top bit set, an output byte that was not masked to seven bits fails the check
        // below.
        const Bytes input(c.length, 0xFF);
        Bytes out(c.packed + 8, kGuard);
        EXPECT_EQ(VelkDevice::Convert87(out.data(), input.data(), c.length), c.packed) << c.length;
        for (uint32_t i = 0; i < c.packed; ++i)
            EXPECT_LT(out[i], 0x80) << c.length << " at " << i;
        for (size_t i = c.packed; i < out.size(); ++i)
            EXPECT_EQ(out[i], kGuard) << "wrote past the packed length for " << c.length;
    }
}

TEST(Convert78, LastGroupOfOnlyALeadingByteYieldsNothing)
{
    // A leading byte holds top bits only, so alone it yields no data. Once 01 follows, bit 6 of 40
    // puts its top bit back and gives 0x81.
    Bytes out(8, kGuard);
    const Bytes leadOnly = hex("40");
    EXPECT_EQ(VelkDevice::Convert78(out.data(), leadOnly.data(), leadOnly.size()), 0u);
    const Bytes oneByte = hex("40 01");
    EXPECT_EQ(VelkDevice::Convert78(out.data(), oneByte.data(), oneByte.size()), 1u);
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(out[1], kGuard);
    EXPECT_EQ(VelkDevice::Convert78(out.data(), nullptr, 0), 0u);
}

TEST(Codecs, RoundTripsOverManyLengths)
{
    // Up to 100 the last group takes each size from one to seven many times. 4095 is exactly 585
    // full groups, and 4096 leaves one byte over.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 100; ++n)
        lengths.push_back(n);
    for (size_t n : { 1000, 4095, 4096, 81920, 100003 })
        lengths.push_back(n);

    for (size_t n : lengths)
    {
        SCOPED_TRACE(n);
        const Bytes input = randomBytes(n, static_cast<unsigned>(n) + 1);

        // Exact-size heap buffers, so that the sanitizer build catches any stray access.
        const auto packedSize = packedLength(n);
        auto packed = std::make_unique<unsigned char[]>(packedSize + 1);
        ASSERT_EQ(VelkDevice::Convert87(packed.get(), input.data(), n), packedSize);

        auto unpacked = std::make_unique<unsigned char[]>(n + 1);
        ASSERT_EQ(VelkDevice::Convert78(unpacked.get(), packed.get(), packedSize), n);
        EXPECT_EQ(Bytes(unpacked.get(), unpacked.get() + n), input);

        Bytes exact(n + 8, kGuard);
        EXPECT_TRUE(VelkDevice::Convert78for_fwrite(exact.data(), packed.get(), packedSize, n));
        EXPECT_EQ(Bytes(exact.begin(), exact.begin() + static_cast<std::ptrdiff_t>(n)), input);
        EXPECT_EQ(Bytes(exact.begin() + static_cast<std::ptrdiff_t>(n), exact.end()), Bytes(8, kGuard));
    }
}

TEST(Convert78for_fwrite, WritesExactlyTheWantedBytesReadingOnlyWhatTheyNeed)
{
    const Bytes input = hex("80 01 FF 7F 00 81 02 83");
    Bytes packed(10);
    ASSERT_EQ(VelkDevice::Convert87(packed.data(), input.data(), input.size()), 10u);

    for (uint64_t size = 0; size <= 8; ++size)
    {
        SCOPED_TRACE(size);
        // Only the packed bytes the wanted output needs, in a buffer of exactly that size.
        const uint64_t needed = packedLength(size);
        // The leading byte still carries the bits of data that was cut off, and those must have no
        // effect: for size 1 the source is 52 00 and the output is 80.
        auto source = std::make_unique<unsigned char[]>(needed);
        std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(needed), source.get());

        Bytes out(12, kGuard);
        EXPECT_TRUE(VelkDevice::Convert78for_fwrite(out.data(), source.get(), needed, size));
        for (uint64_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], i < size ? input[i] : kGuard) << "at " << i;

        // One packed byte fewer than the wanted output needs: refused, nothing written.
        if (needed == 0)
            continue;
        // Size 0 is skipped above because the unsigned needed - 1 would wrap. For size 8 the nine
        // bytes offered end in the second leading byte, with no data behind it.
        Bytes refused(12, kGuard);
        EXPECT_FALSE(VelkDevice::Convert78for_fwrite(refused.data(), source.get(), needed - 1, size));
        EXPECT_EQ(refused, Bytes(12, kGuard));
    }
}

TEST(CalcCrc32, KnownAnswers)
{
    // These are complements of the usual CRC-32: "123456789" gives 0xCBF43926 in zlib, and its
    // complement is 0x340BC6D9.
    const struct
    {
        const char* data;
        uint32_t crc;
    } cases[] = {
        { "abc", 0xCADBBE3Du },
        { "", 0xFFFFFFFFu },
        { "123456789", 0x340BC6D9u },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelkDevice::CalcCrc32(reinterpret_cast<const unsigned char*>(c.data), std::strlen(c.data)), c.crc)
            << c.data;

    // strlen stops at a zero byte, so this input can't go in the table above.
    const Bytes zero = hex("00");
    EXPECT_EQ(VelkDevice::CalcCrc32(zero.data(), zero.size()), 0x2DFD1072u);
    const Bytes ones = hex("FF FF FF FF");
    EXPECT_EQ(VelkDevice::CalcCrc32(ones.data(), ones.size()), 0x00000000u);
    EXPECT_EQ(VelkDevice::CalcCrc32(nullptr, 0), 0xFFFFFFFFu);
}

TEST(CalcCrc32, MatchesAnIndependentImplementation)
{
    // Generated with Python's zlib; our value is the complement of zlib.crc32:
    //   python3 -c "import zlib
    //   def lcg(seed, n):
    //       x = seed; out = bytearray()
    //       for _ in range(n):
    //           x = (x * 1103515245 + 12345) & 0xFFFFFFFF; out.append((x >> 16) & 0xFF)
    //       return bytes(out)
    //   for seed, n in [(1,1),(2,7),(3,8),(4,63),(5,64),(6,255),(7,1000),(8,4096),(9,81920)]:
    //       print('{ %du, %du, 0x%08Xu },' % (seed, n, ~zlib.crc32(lcg(seed, n)) & 0xFFFFFFFF))"
    const struct
    {
        uint32_t seed;
        size_t length;
        uint32_t crc;
    } vectors[] = {
        { 1u, 1u, 0x5FFA77F7u },    { 2u, 7u, 0x96A85172u },    { 3u, 8u, 0x1D9C6417u },
        { 4u, 63u, 0xF5DF9436u },   { 5u, 64u, 0x517CAC07u },   { 6u, 255u, 0xC9FAAB78u },
        { 7u, 1000u, 0x41481417u }, { 8u, 4096u, 0x10AAB1B7u }, { 9u, 81920u, 0xB40E67A0u },
    };
    for (const auto& v : vectors)
    {
        const Bytes data = lcgBytes(v.seed, v.length);
        EXPECT_EQ(VelkDevice::CalcCrc32(data.data(), data.size()), v.crc) << v.seed << "/" << v.length;
    }
}

TEST(DeviceState, ValuesAndLogNames)
{
    const struct
    {
        DeviceState state;
        int value;
        const char* name;
    } cases[] = {
        { Offline, 0, "Offline" },           { Loading, 1, "Loading" },
        { UpgradingFx, 2, "UpgradingFx" },   { Connected, 3, "Connected" },
        { Disconnected, 4, "Disconnected" }, { Unloading, 5, "Unloading" },
        { Error, 6, "Error" },               { AllInitializing, 7, "AllInitializing" },
        { FirmwareUpdating, 8, "FirmwareUpdating" },
    };
    for (const auto& c : cases)
    {
        // The numbers are pinned as well as the texts, so a state inserted in the middle of the
        // enum fails here.
        EXPECT_EQ(static_cast<int>(c.state), c.value);
        EXPECT_STREQ(DeviceStateName(c.state), c.name);
    }
    EXPECT_EQ(sizeof(DeviceState), 4u);
}

TEST(DevicePortNames, ListsInPriorityOrder)
{
    EXPECT_EQ(kMIDIPortNames, std::vector<std::string>({ "VELK PX-70QR+" }));
    EXPECT_EQ(PX70QR_MIDI_PORTNAMES_MACOS, std::vector<std::string>({ "VELK PX Plus Series", "VELK PX-70QR+" }));
    EXPECT_EQ(PX70QR_MIDI_PORTNAMES_WIN, std::vector<std::string>({ "VELK PX Plus Series" }));
}

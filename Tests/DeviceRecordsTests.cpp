/*
 * Checks the plain device records by filling their fields directly and reading the results back,
 * with no pedal or controller involved. Patch numbers are split into group, bank and patch and
 * joined again, and a reordered patch list is renumbered. Tuner bytes are turned into cents, and
 * raw file-list bytes into a name and a version. Each test builds its own records, so the tests
 * share no state and can run in any order.
 */
#include "Device/TonewrightDeviceDefines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

TEST(DevicePatchInfo, GroupBankPatchExamples)
{
    DevicePatchInfo info;
    info.patchesPerGroup = 100;
    info.patchesPerBank = 4;
    // 205 is 2 groups of 100 with 5 left over, and 5 is 1 bank of 4 with 1 left over: group 2,
    // bank 1, patch 1.
    const struct
    {
        unsigned number, group, bank, patch;
    } cases[] = { { 0, 0, 0, 0 }, { 99, 0, 24, 3 }, { 100, 1, 0, 0 }, { 205, 2, 1, 1 } };
    for (const auto& c : cases)
    {
        // No case expects 9, so an output that is never written fails.
        unsigned g = 9, b = 9, p = 9;
        ASSERT_TRUE(info.GroupBankPatch(c.number, &g, &b, &p));
        EXPECT_EQ(g, c.group) << c.number;
        EXPECT_EQ(b, c.bank) << c.number;
        EXPECT_EQ(p, c.patch) << c.number;
    }
    unsigned bank = 0;
    EXPECT_TRUE(info.GroupBankPatch(99, nullptr, &bank, nullptr)); // null pointers are skipped
    EXPECT_EQ(bank, 24u);
}

TEST(DevicePatchInfo, GroupBankPatchRoundTripsOverDivisors)
{
    // With { 7, 10 } a bank is larger than a group, so the bank stays 0. With 65535 each number up
    // to 499 is its own patch index. A zero in either place must make the split fail.
    const struct
    {
        uint16_t perGroup, perBank;
    } divisors[] = { { 100, 4 }, { 30, 3 }, { 1, 1 }, { 7, 10 }, { 65535, 65535 }, { 0, 4 }, { 100, 0 }, { 0, 0 } };
    for (const auto& d : divisors)
    {
        DevicePatchInfo info;
        info.patchesPerGroup = d.perGroup;
        info.patchesPerBank = d.perBank;
        info.patchCount = 500;
        const bool usable = d.perGroup != 0 && d.perBank != 0;
        for (unsigned n = 0; n < info.patchCount; ++n)
        {
            // 12345 lies above any part of a number below 500, so an output left unwritten shows.
            unsigned g = 12345, b = 12345, p = 12345;
            ASSERT_EQ(info.GroupBankPatch(n, &g, &b, &p), usable) << d.perGroup << "/" << d.perBank;
            if (!usable)
            {
                EXPECT_EQ(g + b + p, 3 * 12345u); // untouched
                break;
            }
            // No part exceeds 499, so the narrowing casts lose nothing.
            ASSERT_EQ(info.PatchNumber(static_cast<unsigned short>(g), static_cast<unsigned short>(b),
                                       static_cast<unsigned short>(p)),
                      n)
                << d.perGroup << "/" << d.perBank;
        }
    }
}

TEST(DevicePatchInfo, UpdatePatchNumbersFlagsMovedEntriesAndKeepsFlagsSet)
{
    // Entry 0 stays and is still to be written (its last write was lost); entry 1 stays
    // and is written; entries 2 and 3 swapped places.
    DevicePatchInfo info;
    const uint32_t numbers[] = { 0, 1, 3, 2 };
    const uint8_t flags[] = { 1, 0, 0, 0 };
    for (size_t i = 0; i < 4; ++i)
    {
        DevicePatch p;
        p.number = numbers[i];
        p.writePending = flags[i];
        info.patches.push_back(p);
    }
    // The position in the list becomes the number. Entry 2 held 3, so it is renumbered and
    // flagged; entry 0 already matches, and its earlier flag must survive.
    info.UpdatePatchNumbers();
    const uint8_t pending[] = { 1, 0, 1, 1 };
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(info.patches[i].number, i);
        EXPECT_EQ(info.patches[i].writePending, pending[i]) << i;
    }
}

TEST(TunerData, CentsAtTheBoundaries)
{
    const float nan = std::nanf("");
    // The steps widen away from 64, which is in tune: 0.02 cents up to 68, 0.1 from 69 to 77, and
    // 1 from 78, so 126 gives 49. Byte 0 and those from 127 up carry no reading and give NaN.
    const struct
    {
        int c;
        float cents;
    } cases[] = {
        { 0, nan },    { 1, -50.0f },  { 50, -1.0f }, { 51, -0.9f }, { 59, -0.1f }, { 60, -0.08f }, { 63, -0.02f },
        { 64, 0.0f },  { 65, 0.02f },  { 68, 0.08f }, { 69, 0.1f },  { 77, 0.9f },  { 78, 1.0f },   { 126, 49.0f },
        { 127, nan },  { 128, nan },   { 200, nan },  { 255, nan },
    };
    for (const bool color : { true, false })
    {
        TunerData tuner;
        tuner.colorTuner = color;
        for (const auto& c : cases)
        {
            tuner.tunerDataMsb = static_cast<uint8_t>(c.c);
            const float cents = tuner.GetTunerCents();
            // NaN equals nothing, itself included, so it needs its own check. Without the colour
            // flag each byte must give NaN.
            if (!color || std::isnan(c.cents))
                EXPECT_TRUE(std::isnan(cents)) << c.c << " colour " << color;
            else
                EXPECT_NEAR(cents, c.cents, 1e-5f) << c.c;
        }
    }
}

TEST(TunerData, CopiesCarryTheReading)
{
    GlobalData data;
    data.tuner.colorTuner = true;
    data.tuner.tunerDataMsb = 78;
    data.tuner.tunerDataLsb = 5;
    // std::atomic has no copy constructor, so a record with such readings must carry each value
    // over itself.
    const GlobalData copy = data;
    EXPECT_EQ(copy.tuner.tunerDataMsb.load(), 78);
    EXPECT_EQ(copy.tuner.tunerDataLsb.load(), 5);
    EXPECT_FLOAT_EQ(copy.tuner.GetTunerCents(), 1.0f);
    EXPECT_EQ(copy.tuner.guitarTunings.size(), 7u);
    EXPECT_EQ(copy.tuner.guitarTunings.back(), "DADGAD");
    EXPECT_EQ(copy.tuner.bassTunings, (std::vector<std::string> { "Chromatic", "Bass" }));
    EXPECT_EQ(copy.rhythm.names[0], "GUIDE");
}

TEST(Rhythm, HoldsTheSixtyEightNamesInOrder)
{
    const Rhythm rhythm;
    const struct
    {
        size_t index;
        const char* name;
    } cases[] = { { 0, "GUIDE" },     { 11, "R'n'R" },    { 23, "R&B1" },    { 25, "70's Soul" },
                  { 39, "2nd Line" }, { 57, "12/8 Grv" }, { 63, "5/4 Grv" }, { 67, "Metro" } };
    for (const auto& c : cases)
        EXPECT_EQ(rhythm.names[c.index], c.name) << c.index;
    // The samples above catch shifted names; this catches an entry left blank between them.
    for (size_t i = 0; i < Rhythm::kCount; ++i)
        EXPECT_FALSE(rhythm.names[i].empty()) << i;
}

TEST(FileListRecord, FieldsStopAtNulOrTheirEnd)
{
    // A record is 13 name bytes, 4 version bytes and 9 more. The full fields have no NUL, so a
    // reader that ignores the field's end would run from "M" into "1.02". Strings with inner NULs
    // are given explicit lengths, because a bare literal would end at the first one.
    const struct
    {
        const char* what;
        std::string bytes; // the 26 bytes
        std::string fileName;
        std::string version;
    } cases[] = {
        { "full fields", std::string("ABCDEFGHIJKLM") + "1.02" + "\x01\x01" + std::string("\x10\0\0\x0B", 4) + "xyz",
          "ABCDEFGHIJKLM", "1.02" },
        { "empty name", std::string(13, '\0') + "2.00" + std::string(9, '\x07'), "", "2.00" },
        { "short fields", std::string("AMP.VF2\0\0\0\0\0\0", 13) + std::string("1.0\0", 4) + std::string(9, '\x01'),
          "AMP.VF2", "1.0" },
    };
    for (const auto& c : cases)
    {
        // Must come before the memcpy, which would read past a shorter string.
        ASSERT_EQ(c.bytes.size(), FileList::kSize) << c.what;
        FileList record;
        std::memcpy(record.data.data(), c.bytes.data(), FileList::kSize);
        EXPECT_EQ(record.FileName(), c.fileName) << c.what;
        EXPECT_EQ(record.Version(), c.version) << c.what;
    }
}

#pragma once

#include "Device/DeviceFacts.h"
#include "Server/ServerConnection.h"

#include "ByteBuilders.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Builds effect-module files from their fields, in the layout the pedal and the server use:
// a 136-byte header (support block, id, names, icon size), the icon BMP, then tagged chunks.
namespace VfmFixture
{
using namespace ByteBuilders;

// The 20 bytes of an INFO chunk: kind flags, 12 unread bytes, the processor load.
inline Bytes info(uint32_t flags, float load)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &load, sizeof(bits));
    return le32(flags) + Bytes(12, '\0') + le32(bits);
}

struct Fields
{
    std::string magic = "VFMF";
    uint32_t supportFlags = 0;
    uint64_t supportMask = 0;
    std::array<uint8_t, 64> levels {};
    uint8_t supportVersion = 0;
    uint32_t id = 0;
    std::string displayName;
    std::string categoryName;
    std::array<uint8_t, 3> fileBytes {};
    Bytes icon;
    int64_t statedIconSize = -1; // the icon's length unless given
    Bytes chunks;                // appended after the icon as they are
};

inline Bytes build(const Fields& s)
{
    Bytes b(136, '\0');
    b.replace(0, 4, s.magic.substr(0, 4));
    put32(b, 12, s.supportFlags);
    put32(b, 16, static_cast<uint32_t>(s.supportMask));
    put32(b, 20, static_cast<uint32_t>(s.supportMask >> 32));
    std::memcpy(&b[24], s.levels.data(), 64);
    b[88] = static_cast<char>(s.supportVersion);
    put32(b, 96, s.id);
    b.replace(100, std::min<size_t>(11, s.displayName.size()), s.displayName.substr(0, 11));
    b.replace(111, std::min<size_t>(11, s.categoryName.size()), s.categoryName.substr(0, 11));
    for (size_t i = 0; i < 3; ++i)
        b[122 + i] = static_cast<char>(s.fileBytes[i]);
    put32(b, 132, s.statedIconSize < 0 ? static_cast<uint32_t>(s.icon.size()) : static_cast<uint32_t>(s.statedIconSize));
    return b + s.icon + s.chunks;
}

inline Bytes readFixture(const std::string& relative)
{
    juce::MemoryBlock data;
    const auto file = juce::File(QUORVA_TEST_DATA_DIR).getChildFile(relative);
    EXPECT_TRUE(file.loadFileAsData(data)) << "missing fixture " << relative;
    return Bytes(static_cast<const char*>(data.getData()), data.getSize());
}

// A module file that loads: named "Loaded", with an English text, an INFO chunk, one
// parameter text and a 1-bit BMP icon.
inline Bytes loadableModule(uint32_t supportFlags, uint32_t id)
{
    Fields s;
    s.supportFlags = supportFlags;
    s.id = id;
    s.displayName = "Loaded";
    s.icon = readFixture("vfm/icon3_1bit.bmp");
    s.chunks = chunk("TXE1", "About it") + chunk("INFO", info(1, 2.0f))
               + chunk("PRME", "{\"Parameters\":[{\"name\":\"P1\"}]}");
    return build(s);
}

inline void writeFile(const juce::File& file, const Bytes& bytes)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    // replaceWithData deletes the file for no data; an empty file is made on its own.
    if (bytes.empty())
        ASSERT_TRUE(file.deleteFile() && file.create().wasOk());
    else
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}
} // namespace VfmFixture

// Answers the server connection's language question for the life of the object. A gate
// can hold every answer until it is opened, which keeps a loading thread inside the
// module reader while a test changes the world around it.
class ScopedLanguage : public ConnectionListener
{
public:
    explicit ScopedLanguage(std::string code, bool gated = false)
        : code_(std::move(code))
        , open_(!gated)
    {
        ServerConnection::Shared().AddListener(this);
    }

    ~ScopedLanguage() override
    {
        Open();
        ServerConnection::Shared().RemoveListener(this);
    }

    void GetLanguage(std::string& language) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++asked_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
        language = code_;
    }

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    // Waits until the question has been asked `times` times in all.
    bool WaitAsked(int times)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return asked_ >= times; });
    }

    int Asked()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

private:
    std::string code_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    int asked_ = 0;
};

// Stands in for the device controller's answers for the life of the object.
class ScopedDeviceFacts : public DeviceFacts
{
public:
    explicit ScopedDeviceFacts(uint32_t vfmSupportFlags)
        : flags_(vfmSupportFlags)
    {
        DeviceFacts::Install(this);
    }

    ~ScopedDeviceFacts() override { DeviceFacts::Uninstall(this); }

    uint32_t VfmSupportFlags() override { return flags_; }

    // The other facts answer as for a pedal that is not connected.
    uint8_t MaxUnitCount() override { return 0; }
    uint32_t DeviceId() override { return 0; }
    VfmEffect* FindDeviceEffect(uint32_t) override { return nullptr; }
    VfmEffect* BypassEffect() override { return nullptr; }
    uint8_t GetRealEffectIndex(uint8_t slot) override { return slot; }
    std::vector<VfmEffect*> ConnectedModelEffects() override { return {}; }
    bool HasFirstPedalResource() override { return false; }
    bool HasSecondPedalResource() override { return false; }

private:
    uint32_t flags_;
};

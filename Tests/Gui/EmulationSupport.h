#pragma once

// What the handshake of a pedal of the emulating identity needs from the application: it
// fetches the model list (here out of reach, so the list the test sets in the shared server
// connection stays), looks up the model the pedal reports and gives the pedal that model's
// identity file from the cache.

#include "Server/ServerConnection.h"
#include "Utils/Cache.h"

#include "AppFixture.h"
#include "ScopedEnv.h"
#include "ServerSupport.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace EmulationSupport
{
// A controller that admits the emulating identity, which the application's handshake turns
// away. The engine stops before this part goes: a follow-up still running calls overrides.
class EmulatingDriver : public StateDriver
{
public:
    using StateDriver::StateDriver;
    ~EmulatingDriver() override { stopEngine(); }

protected:
    bool acceptsDevice(uint32_t id) const override { return id == kServedDeviceId || id == kEmulatingDeviceId; }
};

// An identity file: the model id in its first four bytes (little-endian), then a text.
inline std::vector<uint8_t> IdentityFile(uint32_t model, const std::string& text)
{
    std::vector<uint8_t> b(4 + text.size(), 0);
    b[0] = static_cast<uint8_t>(model);
    std::copy(text.begin(), text.end(), b.begin() + 4);
    return b;
}

// A model whose files are named after `file`; nothing is fetched from its addresses.
inline EmulatableModel Model(uint32_t id, const std::string& name, const std::string& file, bool valid = true)
{
    EmulatableModel m;
    m.modelId = id;
    m.modelName = name;
    m.jpegImage = "http://models.invalid/images/" + file + ".png";
    m.identityInfo = "http://models.invalid/id/" + file + ".vsp";
    m.allPatch = "http://models.invalid/patches/" + file + ".zip";
    m.patchFileName = file + ".bin";
    m.valid = valid;
    return m;
}

// Stores a model's identity file in the cache, where the handshake reads it.
inline void CacheIdentity(const std::string& file, uint32_t model, const std::string& text)
{
    const std::vector<uint8_t> bytes = IdentityFile(model, text);
    Cache::Save(file + ".vsp", juce::MemoryBlock(bytes.data(), bytes.size()), Cache::AppData);
}

inline void SetSharedModels(std::vector<EmulatableModel> models)
{
    auto& shared = ServerConnection::Shared();
    std::lock_guard<std::mutex> lock(shared.emulatableModelsMutex);
    shared.emulatableModels = std::move(models);
}

// For its life: the server out of reach (a closed local port, so the handshake's download
// fails at once and keeps the model list), and the shared model list emptied again at the
// end. Needs a temporary home, for the cache.
class OfflineModels
{
public:
    OfflineModels() = default;
    ~OfflineModels() { SetSharedModels({}); }

    OfflineModels(const OfflineModels&) = delete;
    OfflineModels& operator=(const OfflineModels&) = delete;

private:
    ScopedEnv noServer { "QUORVA_SERVER_URL", ServerTest::kClosedRoot.c_str() };
};
} // namespace EmulationSupport

#include "Utils/VfmHelper.h"

#include <functional>

#include "Device/DeviceFacts.h"
#include "Utils/ParsingUtils.h"
#include "Server/ServerConnection.h"
#include "Utils/SvgIcon.h"
#include "Utils/Utils.h"
#include "bmp/BMP.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <thread>

namespace
{
// The BMP icon is drawn at 8/3 of its size: 24 pixels become 64.
constexpr double kIconScale = 2.6666666666666665;

std::string withoutExtension(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
} // namespace

// ---------------------------------------------------------------------------------------
// VfmEffect

std::string VfmEffect::GetDisplayName(bool trim) const
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        name = displayName.empty() ? GetFileName({}) : displayName;
    }
    if (trim)
        Utils::trim(name);
    return name;
}

std::string VfmEffect::GetFileName(std::string name) const
{
    return withoutExtension(name.empty() ? fileName : name);
}

std::string VfmEffect::GetVfmFileName() const
{
    return GetFileName({}) + ".VF2";
}

void VfmEffect::Parse()
{
    int32_t state = kNotParsed;
    parseState.compare_exchange_strong(state, kQueued);

    // A record of the master list is kept alive by its loading thread; a record owned by
    // someone else (the controller's placeholders) must outlive the thread on its own.
    std::shared_ptr<VfmEffect> keepAlive = weak_from_this().lock();
    VfmEffect* self = this;
    // The load runs as one of the server connection's counted workers, so the shared
    // connection, a static, is never destroyed at exit under a load still using it.
    auto& server = ServerConnection::Shared();
    bool started = false;
    try
    {
        started = server.RunCounted([keepAlive, self, &server] {
            int32_t queued = kQueued;
            if (!self->parseState.compare_exchange_strong(queued, kLoading))
                return;
            bool loaded = false;
            try
            {
                loaded = server.DownloadVfmFile(*self);
                bool colourIcon = false;
                {
                    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                    colourIcon = ParsingUtils::GetFirstBitPosition(self->support.flags) > 1 || (self->id >> 24) == kIrCategory;
                }
                if (colourIcon)
                    server.DownloadSvg(*self);
            }
            catch (...)
            {
                // The state below records the failure; nobody else waits for this thread.
            }
            self->parseState.store(loaded ? kParsed : kFailed);
        });
    }
    catch (const std::system_error&)
    {
    }
    if (!started)
    {
        // No thread was started (none could be, or the connection is shutting down): leave
        // the record unqueued so a later call retries.
        int32_t queued = kQueued;
        parseState.compare_exchange_strong(queued, kNotParsed);
    }
}

// ---------------------------------------------------------------------------------------
// VfmEffects

std::vector<std::shared_ptr<VfmEffect>> VfmEffects::mMasterEffectsList;
std::mutex VfmEffects::mMasterEffectsListMutex;
std::atomic<int> VfmEffects::mRefCount { 0 };

// The view count changes under the master lock, so a view built while the last one is
// going cannot see its records freed under it.
VfmEffects::VfmEffects()
{
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    if (mRefCount.fetch_add(1) == 0 && mMasterEffectsList.capacity() < 500)
        mMasterEffectsList.reserve(500);
}

VfmEffects::VfmEffects(const VfmEffects& other)
{
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    mRefCount.fetch_add(1);
    effects = other.effects;
}

VfmEffects& VfmEffects::operator=(const VfmEffects& other)
{
    if (this != &other)
    {
        std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
        effects = other.effects;
    }
    return *this;
}

VfmEffects::~VfmEffects()
{
    std::vector<std::shared_ptr<VfmEffect>> freed;
    {
        std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
        if (mRefCount.fetch_sub(1) == 1)
            freed.swap(mMasterEffectsList);
    }
    // The records go here, outside the lock; one that is still loading goes when its
    // thread is done.
}

VfmEffect* VfmEffects::find(const std::function<bool(const VfmEffect&)>& matches, uint64_t version, bool inView) const
{
    auto hit = [&](const VfmEffect* effect) { return matches(*effect) && (version == 0 || effect->version == version); };
    if (inView)
    {
        for (auto* effect : effects)
            if (hit(effect))
                return effect;
        return nullptr;
    }
    for (const auto& effect : mMasterEffectsList)
        if (hit(effect.get()))
            return effect.get();
    return nullptr;
}

VfmEffect* VfmEffects::findByName(const std::string& key, uint64_t version, bool inView) const
{
    return find([&](const VfmEffect& effect) { return withoutExtension(effect.fileName) == key; }, version, inView);
}

VfmEffect* VfmEffects::findById(uint32_t id, uint64_t version, bool inView) const
{
    return find([id](const VfmEffect& effect) { return effect.id == id; }, version, inView);
}

void VfmEffects::addOnce(VfmEffect* effect)
{
    for (auto* held : effects)
        if (held == effect)
            return;
    effects.push_back(effect);
}

VfmEffect* VfmEffects::GetVfm(std::string fileName, uint64_t version)
{
    const std::string key = withoutExtension(fileName);
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    if (auto* effect = findByName(key, version, true))
        return effect;
    auto* effect = findByName(key, version, false);
    if (effect != nullptr)
        effects.push_back(effect);
    return effect;
}

VfmEffect* VfmEffects::GetVfm(uint32_t id, uint64_t version, bool add)
{
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    if (auto* effect = findById(id, version, true))
        return effect;
    auto* effect = findById(id, version, false);
    if (effect != nullptr && add)
        effects.push_back(effect);
    return effect;
}

VfmEffect* VfmEffects::GetVfm(uint32_t id)
{
    // Other threads append to this view under the master lock (the lookups above), and an
    // append may move the vector: reading it needs the same lock.
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    return findById(id, 0, true);
}

VfmEffect* VfmEffects::CreateVfm(std::string fileName, uint64_t version, bool* created)
{
    if (created != nullptr)
        *created = false;
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    if (auto* effect = findByName(withoutExtension(fileName), version, false))
    {
        addOnce(effect);
        return effect;
    }
    auto effect = std::make_shared<VfmEffect>();
    effect->fileName = fileName;
    effect->version = version;
    mMasterEffectsList.push_back(effect);
    effects.push_back(effect.get());
    if (created != nullptr)
        *created = true;
    return effect.get();
}

void VfmEffects::Remove(VfmEffect* effect)
{
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    effects.erase(std::remove(effects.begin(), effects.end(), effect), effects.end());
}

bool VfmEffects::RemoveVfm(uint32_t id)
{
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    auto found = std::find_if(effects.begin(), effects.end(), [id](const VfmEffect* effect) { return effect->id == id; });
    if (found == effects.end())
        return false;
    effects.erase(found);
    return true;
}

std::vector<VfmEffect*> VfmEffects::Effects() const
{
    std::lock_guard<std::mutex> lock(mMasterEffectsListMutex);
    return effects;
}

// ---------------------------------------------------------------------------------------
// VfmIcon

std::shared_ptr<juce::Image> VfmIcon::GetBitmapImage()
{
    if (image != nullptr)
        return image;
    // The loading thread publishes the icon under the master lock; work on a copy.
    std::shared_ptr<unsigned char[]> bmpBytes;
    uint64_t bmpLength = 0;
    std::string svgFile;
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        bmpBytes = bmpData;
        bmpLength = bmpSize;
        svgFile = svgPath;
    }
    const bool hasBmp = bmpBytes != nullptr && bmpLength > 0;
    if (!hasBmp && svgFile.empty())
        return nullptr;

    if (!svgFile.empty())
    {
        const auto svg = Utils::FileAt(svgFile);
        if (svg.existsAsFile() && svg.getSize() == 0)
        {
            svg.deleteFile();
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            if (svgPath == svgFile)
                svgPath.clear();
            svgFile.clear();
        }
    }

    const int generation =
        ParsingUtils::GetFirstBitPosition(DeviceFacts::Ask([](DeviceFacts& facts) { return facts.VfmSupportFlags(); }, 0u));
    juce::MemoryBlock svgBytes;
    if (!svgFile.empty() && generation > 1 && Utils::FileAt(svgFile).loadFileAsData(svgBytes))
    {
        // A file that is refused or no drawing, or one of no size, leaves the BMP to be
        // shown. So does one that claims a size no icon has: the file is a download, and its
        // stated size would otherwise decide how much memory the image takes.
        if (auto drawable = SvgIcon::Load(svgBytes.getData(), svgBytes.getSize()))
        {
            const auto bounds = drawable->getDrawableBounds();
            const float largest = static_cast<float>(BMP::kMaxDimension);
            if (bounds.getWidth() >= 1.0f && bounds.getHeight() >= 1.0f && bounds.getWidth() <= largest
                && bounds.getHeight() <= largest)
            {
                const int width = static_cast<int>(bounds.getWidth());
                const int height = static_cast<int>(bounds.getHeight());
                juce::Image drawn(juce::Image::ARGB, width, height, true);
                {
                    juce::Graphics g(drawn);
                    drawable->drawAt(g, 0.0f, 0.0f, 1.0f);
                }
                image = std::make_shared<juce::Image>(drawn);
                return image;
            }
        }
    }

    if (!hasBmp)
        return nullptr;
    BMP bmp;
    if (!bmp.ReadFromMemory(bmpBytes.get(), bmpLength))
        return nullptr;
    const int width = bmp.TellWidth();
    const int height = bmp.TellHeight();
    juce::Image grey(juce::Image::ARGB, width, height, true);
    {
        // Icons are dark strokes on a light field: 255 - green as both grey and alpha turns
        // them into white strokes on a transparent field.
        juce::Image::BitmapData pixels(grey, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto level = static_cast<juce::uint8>(255 - bmp.GetPixel(x, y).Green);
                pixels.setPixelColour(x, y, juce::Colour(level, level, level, level));
            }
        }
    }
    image = std::make_shared<juce::Image>(grey.rescaled(static_cast<int>(width * kIconScale),
                                                        static_cast<int>(height * kIconScale),
                                                        juce::Graphics::mediumResamplingQuality));
    return image;
}

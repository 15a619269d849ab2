#include "Utils/VfmHelper.h"

#include <functional>

#include "Device/DeviceFacts.h"
#include "Utils/ParsingUtils.h"
#include "Utils/ServerConnection.h"
#include "Utils/Utils.h"
#include "bmp/BMP.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace
{
// Module file layout.
constexpr uint64_t kSupportFlagsOffset = 12;
constexpr uint64_t kSupportMaskOffset = 16;
constexpr uint64_t kSupportLevelsOffset = 24;
constexpr uint64_t kSupportVersionOffset = 88;
constexpr uint64_t kIdOffset = 96;
constexpr uint64_t kDisplayNameOffset = 100;
constexpr uint64_t kCategoryNameOffset = 111;
constexpr int kNameFieldLength = 11;
constexpr uint64_t kFileBytesOffset = 122;
constexpr uint64_t kIconSizeOffset = 132;
constexpr uint64_t kIconOffset = 136;
constexpr uint64_t kInfoLength = 20;
constexpr uint64_t kInfoLoadOffset = 16;

// The BMP icon is drawn at 8/3 of its size: 24 pixels become 64.
constexpr double kIconScale = 2.6666666666666665;

std::string withoutExtension(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

juce::File fileAt(const std::string& path)
{
    if (path.empty())
        return {};
    const juce::String text(juce::CharPointer_UTF8(path.c_str()));
    return juce::File::isAbsolutePath(text) ? juce::File(text) : juce::File::getCurrentWorkingDirectory().getChildFile(text);
}
} // namespace

// ---------------------------------------------------------------------------------------
// VfmEffect

std::string VfmEffect::GetDisplayName(bool trim) const
{
    std::string name = displayName.empty() ? GetFileName({}) : displayName;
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
    try
    {
        std::thread([keepAlive, self] {
            int32_t queued = kQueued;
            if (!self->parseState.compare_exchange_strong(queued, kLoading))
                return;
            bool loaded = false;
            try
            {
                auto& server = ServerConnection::Shared();
                loaded = server.DownloadVfmFile(*self);
                if (ParsingUtils::GetFirstBitPosition(self->support.flags) > 1 || (self->id >> 24) == kIrCategory)
                    server.DownloadSvg(*self);
            }
            catch (...)
            {
                // The state below records the failure; a detached thread has nobody else to tell.
            }
            self->parseState.store(loaded ? kParsed : kFailed);
        }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread could be started: leave the record unqueued so a later call retries.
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
    const bool hasBmp = bmpData != nullptr && bmpSize > 0;
    if (!hasBmp && svgPath.empty())
        return nullptr;

    if (!svgPath.empty())
    {
        const auto svg = fileAt(svgPath);
        if (svg.existsAsFile() && svg.getSize() == 0)
        {
            svg.deleteFile();
            svgPath.clear();
        }
    }

    const int generation =
        ParsingUtils::GetFirstBitPosition(DeviceFacts::Ask([](DeviceFacts& facts) { return facts.VfmSupportFlags(); }, 0u));
    if (!svgPath.empty() && generation > 1)
    {
        // A file that is no drawable, or one of no size, leaves the BMP to be shown. So does
        // one that claims a size no icon has: the file is a download, and its stated size
        // would otherwise decide how much memory the image takes.
        if (auto drawable = juce::Drawable::createFromImageFile(fileAt(svgPath)))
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
    if (!bmp.ReadFromMemory(bmpData.get(), bmpSize))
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

// ---------------------------------------------------------------------------------------
// The module file reader

void ServerConnection::parseVfmFile(VfmEffect& effect)
{
    const auto file = fileAt(effect.localPath);
    std::unique_ptr<juce::FileInputStream> stream;
    if (file.existsAsFile())
        stream = file.createInputStream();
    if (stream == nullptr || !stream->openedOk())
    {
        const std::string text = "parseVfmFile: Unable to create input stream for file " + file.getFullPathName().toStdString();
        reportError(text);
        throw std::runtime_error(text);
    }
    juce::MemoryBlock data;
    stream->readIntoMemoryBlock(data);
    if (data.getSize() == 0)
    {
        const std::string text = "VFM file: " + effect.localPath + " - zero length!";
        reportError(text);
        throw std::runtime_error(text);
    }
    ParseVfmFile(data, effect, false);
}

// The file comes from the server or the pedal: every offset and size is checked against
// the bytes actually there before it is used.
void ServerConnection::ParseVfmFile(juce::MemoryBlock& data, VfmEffect& effect, bool setParsed)
{
    auto fail = [this](const std::string& text) {
        reportError(text);
        throw std::runtime_error(text);
    };
    const std::string invalid = "Invalid VFM file: " + effect.localPath + " (" + effect.fileName + ")";
    const uint64_t size = data.getSize();
    const auto* bytes = static_cast<const unsigned char*>(data.getData());

    uint32_t chunkSize = 0;
    if (ParsingUtils::FindChunk(data, 0, ParsingUtils::MakeTag("VFMF"), chunkSize) == nullptr)
        fail(invalid);

    const bool english = IsEnglish();
    const auto json = ParsingUtils::GetJsonChunk(data, english ? ParsingUtils::MakeTag("PRME") : ParsingUtils::MakeTag("PRMJ"));
    if (json.isEmpty())
        fail("PRMx chunk not found in " + effect.localPath + " (" + effect.fileName + ")");

    const auto parsed = juce::JSON::parse(json);
    if (const auto* list = parsed.getProperty(VfmKeys::parameters, juce::var()).getArray())
    {
        for (const auto& element : *list)
        {
            VfmParameter parameter;
            parameter.name = element.getProperty(VfmKeys::name, juce::var()).toString().toStdString();
            parameter.explanation = element.getProperty(VfmKeys::explanation, juce::var()).toString().toStdString();
            parameter.blackback = static_cast<bool>(element.getProperty(VfmKeys::blackback, false));
            parameter.pedal = static_cast<bool>(element.getProperty(VfmKeys::pedal, false));
            effect.parameters.push_back(std::move(parameter));
        }
    }

    if (size < kIconOffset)
        fail(invalid);
    effect.support.flags = ParsingUtils::Uint32at(bytes + kSupportFlagsOffset);
    effect.support.mask = ParsingUtils::Uint64at(bytes + kSupportMaskOffset);
    std::memcpy(effect.support.levels.data(), bytes + kSupportLevelsOffset, effect.support.levels.size());
    effect.support.version = bytes[kSupportVersionOffset];
    effect.id = ParsingUtils::Uint32at(bytes + kIdOffset);
    if (effect.expectedId != 0 && effect.expectedId != effect.id)
        fail("Invalid VFM effect ID of " + effect.fileName);

    if (effect.displayName.empty())
        effect.displayName = ParsingUtils::ReadString(bytes + kDisplayNameOffset, kNameFieldLength);
    effect.categoryName = ParsingUtils::ReadString(bytes + kCategoryNameOffset, kNameFieldLength);
    std::memcpy(effect.fileBytes.data(), bytes + kFileBytesOffset, effect.fileBytes.size());

    const uint64_t iconSize = ParsingUtils::Uint32at(bytes + kIconSizeOffset);
    if (iconSize > size - kIconOffset)
        fail(invalid);
    if (iconSize > 0)
    {
        std::shared_ptr<unsigned char[]> icon(new unsigned char[iconSize]);
        std::memcpy(icon.get(), bytes + kIconOffset, iconSize);
        effect.icon.bmpData = std::move(icon);
    }
    else
    {
        effect.icon.bmpData.reset();
    }
    effect.icon.bmpSize = iconSize;

    // A chunk whose stated size runs past the end of the file is a truncated one.
    const std::string missingText = "TEXT chunk not found in " + effect.localPath;
    uint32_t textSize = 0;
    uint32_t textOffset = 0;
    const auto* textData = ParsingUtils::FindChunk(data, static_cast<uint32_t>(kIconOffset + iconSize),
                                                   english ? ParsingUtils::MakeTag("TXE1") : ParsingUtils::MakeTag("TXJ1"),
                                                   textSize, &textOffset);
    if (textData == nullptr || textSize > size - textOffset)
        fail(missingText);
    const auto* nul = static_cast<const unsigned char*>(std::memchr(textData, 0, textSize));
    const std::string raw(reinterpret_cast<const char*>(textData), nul != nullptr ? static_cast<size_t>(nul - textData) : textSize);
    effect.text = ParsingUtils::convertString(raw, true);

    uint32_t infoSize = 0;
    uint32_t infoOffset = 0;
    const auto* info = ParsingUtils::FindChunk(data, static_cast<uint32_t>(kIconOffset + textSize), ParsingUtils::MakeTag("INFO"),
                                               infoSize, &infoOffset);
    if (info == nullptr || size - infoOffset < kInfoLength)
        fail("INFO chunk not found in " + effect.localPath);
    effect.infoFlags = ParsingUtils::Uint32at(info);
    const uint32_t loadBits = ParsingUtils::Uint32at(info + kInfoLoadOffset);
    std::memcpy(&effect.dspLoad, &loadBits, sizeof(loadBits));

    if (setParsed)
        effect.parseState.store(VfmEffect::kParsed);
}

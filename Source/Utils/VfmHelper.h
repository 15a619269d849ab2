#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace juce
{
class Image;
}

// The compatibility record of an effect module, of a patch and of the pedal. A module
// (or patch) runs on a pedal when the two share a flag bit and a mask bit, the pedal's
// version is at least the module's, and for one shared mask bit the pedal's level is at
// least the module's.
struct Support
{
    uint64_t mask = 0;
    std::array<uint8_t, 64> levels {};
    uint32_t flags = 0;
    uint8_t version = 0;
};

// One parameter descriptor as the pedal reports it. Only the largest value is
// interpreted; the two values after it are kept as received.
struct EffectParamInfo
{
    uint16_t maxValue = 0;
    uint16_t value2 = 0;
    uint16_t value3 = 0;
    uint32_t flags = 0;
};

// The JSON keys of a module's parameter texts.
namespace VfmKeys
{
inline constexpr const char* parameters = "Parameters";
inline constexpr const char* name = "name";
inline constexpr const char* explanation = "explanation";
inline constexpr const char* blackback = "blackback";
inline constexpr const char* pedal = "pedal";
} // namespace VfmKeys

// One parameter text of a module, from its file.
struct VfmParameter
{
    std::string name;
    std::string explanation;
    bool blackback = false;
    bool pedal = false;
};

// A module's icon: the BMP stored in its file, or the SVG downloaded for it.
class VfmIcon
{
public:
    // The BMP file's bytes, shared by copies of the icon.
    std::shared_ptr<unsigned char[]> bmpData;
    uint64_t bmpSize = 0;
    std::string text;
    std::string svgPath;
    // A ".QIC" icon for pedals that take that format; nothing here sets it.
    std::string qicPath;
    std::string extraText1;
    std::string extraText2;
    // Built by the first successful GetBitmapImage and never rebuilt.
    std::shared_ptr<juce::Image> image;

    // The icon as an image, or null when there is nothing to show. The SVG is used when
    // the pedal draws colour icons, else the BMP, turned into white strokes on a
    // transparent field and enlarged by 8/3. Either is refused above
    // BMP::kMaxDimension pixels a side. Call it on the message thread, without the master
    // lock: it takes that lock to read what the loading thread wrote.
    std::shared_ptr<juce::Image> GetBitmapImage();
};

// One effect module that the pedal can run. Records are owned by the master list behind
// VfmEffects; everybody else holds plain pointers to them.
//
// A record is read by every view's lookups and by the pages while its loading thread
// fills it. The loader writes localPath, the fields its module file gives (support, id,
// displayName, categoryName, fileBytes, the icon's BMP and SVG path, text, infoFlags,
// dspLoad, parameters) and reads isIrModule and expectedId under
// VfmEffects::mMasterEffectsListMutex, publishing a file's fields in one step. Whoever
// reads or changes those fields while a record may be loading takes the same lock;
// GetDisplayName and VfmIcon::GetBitmapImage take it themselves.
class VfmEffect : public std::enable_shared_from_this<VfmEffect>
{
public:
    // Values of parseState.
    enum : int32_t
    {
        kNotParsed = 0,
        kQueued = 1,
        kLoading = 2,
        kParsed = 3,
        kFailed = 4
    };

    // Categories: the top byte of an effect id.
    enum : uint8_t
    {
        kPedalCategory = 0x0B,
        kSndRtnCategory = 0x1A, // send/return effects
        kIrCategory = 0x1B      // IR modules
    };

    // Values of deviceStatus.
    enum : int32_t
    {
        kOnDevice = 0,
        kDeleted = 1,
        kNotOnDevice = 2,
        kIncompatible = 3
    };

    VfmEffect() = default;
    VfmEffect(const VfmEffect&) = delete;
    VfmEffect& operator=(const VfmEffect&) = delete;
    ~VfmEffect() = default;

    std::string fileName;     // as the pedal lists it, usually with its extension
    std::string localPath;    // the downloaded module file
    std::string displayName;  // from the module file when empty
    std::string categoryName; // "IR" for IR modules
    uint32_t expectedId = 0;  // when not 0, the id the module file must carry
    uint32_t id = 0;          // the top byte is the category
    uint64_t version = 0;
    std::string versionText;
    std::array<uint8_t, 16> deviceInfo {};
    uint8_t deviceInfoByte = 0;
    std::array<uint8_t, 3> fileBytes {}; // kept from the module file, not interpreted
    VfmIcon icon;
    std::string text; // description, UTF-8
    uint32_t infoFlags = 0;
    float dspLoad = 0.0f;
    uint32_t useCount = 0;
    int32_t deviceStatus = kNotOnDevice;
    uint8_t favorite = 0;
    Support support;
    uint8_t isIrModule = 0; // IR modules have no module file
    std::vector<EffectParamInfo> paramInfos;
    std::vector<VfmParameter> parameters;
    // Written by the loading thread and read by the pages, so it is atomic; every move
    // out of a state is a compare-and-exchange, so only one thread ever loads a record.
    std::atomic<int32_t> parseState { kNotParsed };

    // displayName, or the file name without extension when it is empty. Takes the master
    // lock.
    std::string GetDisplayName(bool trim) const;
    // `name` (or fileName when `name` is empty) cut before its last ".".
    std::string GetFileName(std::string name) const;
    // The name under which the module file is written to the pedal: ".VF2" extension.
    std::string GetVfmFileName() const;

    // Loads the module in the background: the local file (downloaded when missing) is
    // parsed, and the colour icon fetched where there is one. A record held by the master
    // list stays alive until its loading thread is done, even when the last view goes.
    void Parse();
};

// An owner view on the process-wide master list of records. The records live until the
// last view is destroyed. Lookups and additions take the master lock, so views may be
// used from several threads.
class VfmEffects
{
public:
    VfmEffects();
    // A copy is a view of its own: it holds the same records and counts as an owner.
    VfmEffects(const VfmEffects& other);
    VfmEffects& operator=(const VfmEffects& other);
    ~VfmEffects();

    // By file name (its extension ignored) and version (0 = any): this view first, then
    // the master list, whose hit joins this view.
    VfmEffect* GetVfm(std::string fileName, uint64_t version);
    // By id and version (0 = any): this view first, then the master list, whose hit
    // joins this view when `add` is true.
    VfmEffect* GetVfm(uint32_t id, uint64_t version, bool add);
    // By id, in this view only.
    VfmEffect* GetVfm(uint32_t id);
    // The record of that file name and version, created when the master list has none;
    // `created` (when given) tells which. The record joins this view once.
    VfmEffect* CreateVfm(std::string fileName, uint64_t version, bool* created);

    // Takes the record out of this view; the master list keeps it.
    void Remove(VfmEffect* effect);

    // Takes the first record with the id out of this view, keeping the order of the
    // others; the master list keeps the record. False when the view has none.
    bool RemoveVfm(uint32_t id);

    // This view's records in order, copied under the master lock.
    std::vector<VfmEffect*> Effects() const;

    static std::vector<std::shared_ptr<VfmEffect>> mMasterEffectsList;
    static std::mutex mMasterEffectsListMutex;
    static std::atomic<int> mRefCount;

private:
    std::vector<VfmEffect*> effects;

    // With the master lock held.
    // The first record that matches and has the version (0: any), in the view or in the master list.
    VfmEffect* find(const std::function<bool(const VfmEffect&)>& matches, uint64_t version, bool inView) const;
    VfmEffect* findByName(const std::string& key, uint64_t version, bool inView) const;
    VfmEffect* findById(uint32_t id, uint64_t version, bool inView) const;
    void addOnce(VfmEffect* effect);
};

#pragma once

#include "Device/Common/SyncEvent.h"
#include "Device/TonewrightDeviceDefines.h"
#include "Server/ConnectionListener.h"
#include "Server/ServerDefines.h"
#include "Server/ServerRecords.h"
#include "Utils/Cache.h"
#include "Utils/Errors.h"
#include "Utils/ThreadSafeBroadcaster.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class FileFetchGate;

// The most each kind of download may bring; a longer answer fails the download as any
// failed download does. Each is far above what the server sends and far below what would
// hurt the memory or the disk.
namespace DownloadCaps
{
// The version list and the emulatable-model list.
constexpr int64_t kDocumentBytes = 1 << 20;
// A model's picture or identity file.
constexpr int64_t kModelFileBytes = 16 << 20;
// The zip archive of an effect module's file (some kilobytes unpacked).
constexpr int64_t kModuleArchiveBytes = 4 << 20;
// The zip archive of a module's colour icon.
constexpr int64_t kIconArchiveBytes = 1 << 20;
// Any other archive: a model's patches.
constexpr int64_t kArchiveBytes = 32 << 20;
} // namespace DownloadCaps
class HttpTransfer;
class VfmEffect;

// The application's one client of the maker's download server. It watches the network,
// fetches the application-version list (or reads the cached copy), hands the pedal's port
// names to the device controller and initialises it, answers the interface's language
// question, and fetches and reads effect-module files, icons and the emulatable models.
// Failures are recorded in its error list as well as thrown or returned.
//
// Threads. DownloadFiles and Teardown run on the message thread and never wait for the
// network; the monitor thread hands the port names to the controller at once and then makes
// every network check. The monitor, the download and cache threads and the emulation tasks
// are counted workers that Teardown stops and waits for (bounded) and the destructor waits
// for (to the end), so none of them outlives the object. The record threads of the effect modules call
// DownloadVfmFile and DownloadSvg. Listeners are called on a snapshot of the list, never
// under a lock of this object.
class ServerConnection : public ErrorReporter, public ThreadSafeBroadcaster<ConnectionListener*>
{
public:
    // The one object of the application, built on first use from any thread. It reads the
    // server address at every use (ServerAddress::Root) and initialises TW::Device().
    static ServerConnection& Shared();

    // What the connection does to the device controller once the version list is read.
    struct DeviceLink
    {
        std::function<void(const std::vector<std::string>&)> setMidiPorts;
        std::function<void()> initialize;

        // The application's controller, TW::Device().
        static DeviceLink Controller();
    };

    // Tests build their own: `serverRoot` is the scheme, host and port to use (empty: the
    // configured address, read at every use).
    ServerConnection(std::string serverRoot, DeviceLink device);
    ~ServerConnection() override;

    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // --- Life cycle (the main content). ---

    // Starts the monitor thread, which hands the port names to the controller and
    // initialises it, then checks the network (up to Timings::networkCheckTimeoutMs) and
    // fetches the version list or, without network, reads the cached one. Returns at once;
    // called once.
    void DownloadFiles();
    // Stops the monitor, cancels the downloads in progress and waits for the monitor and
    // the workers, at most Timings::serverTeardownLimitMs. Nothing new starts afterwards.
    void Teardown();

    // --- Listeners. ---

    // Adds the listener (false when it is there already) and tells it the status at once,
    // on the calling thread. RemoveListener is the list's own.
    bool AddListener(ConnectionListener* listener) override;

    // --- Questions. ---

    // Whether the interface language is English: starting from "en", every listener may
    // rewrite the language code in turn, and the result is "en" or not.
    bool IsEnglish();
    // This application's record of the version list: the one named APPNAME, else the
    // first; an empty record for an empty list.
    AppVersion GetVersion();
    // The firmware record of that model key; the list is never filled, so an empty record.
    DeviceVersion GetFirmwareVersion(uint32_t modelKey);
    // The model record of that name or id; the list is never filled, so null.
    TWModel* ModelInfo(const std::string& modelName);
    TWModel* ModelInfo(uint32_t modelId);
    // Test builds only (Server/ServerTestHooks.cpp): appends a model record, before
    // anything asks for models; the list is otherwise never filled.
    friend void AddServerModelForTests(ServerConnection& server, TWModel model);
    friend void ClearServerModelsForTests(ServerConnection& server);
    ServerStatus GetStatus() const;
    // A copy of the application-version list.
    std::vector<AppVersion> GetAppVersions();

    // Whether the network is there: a GET of the ping page opens, whatever its status.
    bool isNetworkAvailable();
    // Gives the family's port names (PX70QR_MIDI_PORTNAMES_MACOS) to the controller.
    void processMidiPorts();

    // The full path of the type's folder, ending in a separator: below the user's
    // Documents folder for PatchBackup, below the application-data folder otherwise.
    static std::string CachePath(Cache::ContentType type);
    // The server's addresses in force.
    ServerUrls Urls() const;

    // --- Archives, effect modules and icons. ---

    // Downloads the zip archive at `url` and unpacks it: a single entry into the file
    // `localPath`, several (or one, when `localPath` is a folder) into the existing folder
    // `localPath`, each under its base name.
    // An archive longer than `maxBytes` fails like any failed download.
    // Returns the files written, in archive order. Dot-files, empty entries and folders are
    // skipped; two entries of one base name fail the archive. Each file is written under a
    // temporary name and renamed when complete. Throws std::runtime_error (and records the
    // text) on every failure.
    juce::StringArray DownloadZipFileContents(const std::string& url, const std::string& localPath,
                                              int64_t maxBytes = DownloadCaps::kArchiveBytes);
    // Makes the module's file local and parses it; false (and no local file) on failure.
    bool DownloadVfmFile(VfmEffect& effect);
    // Runs `work` on a thread this connection waits for before it is destroyed (a module
    // file's loading, say); false, and nothing run, once Teardown has begun.
    bool RunCounted(std::function<void()> work) { return startWorker(std::move(work)); }
    // Makes the module's colour icon local and stores its path in the record's icon.
    bool DownloadSvg(VfmEffect& effect);
    // The local path of a module version's file: "<name>_<version>.vf2" in the
    // application-data folder. Only the last path element of the name is used, so a name
    // from the pedal or the server never leads out of that folder.
    static std::string VfmFilename(std::string name, uint64_t version);

    // Reads the file at the record's localPath and parses it into the record; throws
    // std::runtime_error on failure.
    void parseVfmFile(VfmEffect& effect);
    // Parses a module file held in memory into the record; with `setParsed` it also
    // marks the record parsed. What the file gives is published into the record under the
    // master lock in one step. Throws std::runtime_error on failure, leaving the record
    // as far as it was filled. A parameter text nested deeper than
    // NestingLimit::kMaxDepth counts as a missing one.
    void ParseVfmFile(juce::MemoryBlock& data, VfmEffect& effect, bool setParsed);

    // --- Emulatable models. ---

    // Fetches the model list and each model's files on a task of its own (from the cache
    // when the network is missing); the future's value is whether a list was read.
    std::future<bool> DownloadEmulations();
    // The models whose downloads all succeeded, in list order. The pointers stay usable
    // until the list is next rebuilt.
    std::vector<EmulatableModel*> GetValidEmulatableModels();

    // The models offered for emulation, guarded by emulatableModelsMutex.
    std::vector<EmulatableModel> emulatableModels;
    std::mutex emulatableModelsMutex;

    // --- Documents and steps, open to tests and fuzzing. ---

    // Reads the application-version list from JSON; an empty text throws ServerStatus::Error.
    // With `notify`, listeners hear AppVersionChanged when the list is not empty and differs
    // from the one they last heard of.
    void processAppVersion(juce::String text, bool notify);
    // Reads the emulatable-model list from JSON; an empty text throws ServerStatus::Error.
    void processModelList(juce::String text);
    // Stores the status and tells the listeners, when it changed.
    void setStatus(ServerStatus status);
    // The whole text at base + name, cached under `name` unless base is a "file://" one;
    // throws ServerStatus::Error for no answer, an error or an empty document.
    juce::String downloadTextFile(const std::string& base, const std::string& name);
    // The bytes at `url`, cached under its file name; skipped when cached and `skipIfCached`.
    // Throws ServerStatus::Error when the read fails.
    void downloadBinFile(const std::string& url, bool skipIfCached);
    // The unpacking half of DownloadZipFileContents, for an archive already on disk; `url`
    // only names it in the error texts.
    juce::StringArray unpackArchive(const juce::File& archive, const std::string& url, const std::string& localPath);

private:
    static constexpr const char* kSvgFolder = "SVG";

    // The threads: the download thread, the cache thread, the monitor; and the controller's
    // start, which the monitor makes first.
    void downloadFiles();
    void loadCachedFiles();
    void downloadThread();
    void cacheThread();
    void monitorThread();
    void handOverToDevice();

    bool downloadEmulations();
    bool loadCachedEmulations();
    void downloadModelFiles(size_t index, const EmulatableModel& model);

    // Runs `work` on a detached, counted thread; false (and nothing run) once Teardown began.
    bool startWorker(std::function<void()> work);
    // Waits until no worker runs, at most `limitMs` (negative: no limit); true when none does.
    bool waitForWorkers(int64_t limitMs);
    bool isStopping();

    // Runs `work`, which drives `transfer`, with the transfer on the list that Teardown
    // cancels; false at once when Teardown has begun.
    bool runTracked(HttpTransfer& transfer, const std::function<bool()>& work);
    // Streams the answer of `url` into `out` on the calling thread, within the limits of
    // every download (HttpTransfer::Limits::Download); false for no answer, an error
    // status, a transfer cut short, a limit met, an answer longer than `maxBytes` or a
    // stop. Teardown cancels the transfer while it runs. readWhole collects the answer in
    // memory.
    bool fetch(const juce::URL& url, juce::OutputStream& out, int64_t maxBytes);
    bool readWhole(const juce::URL& url, juce::MemoryBlock& data, int64_t maxBytes);
    // The server file into `temp`, or a runtime_error with the download's failure texts.
    void downloadToFile(const std::string& url, const juce::File& temp, int64_t maxBytes);
    [[noreturn]] void fail(const std::string& text);

    // Lets one thread fetch a local file while the others that need it wait for it.
    std::unique_ptr<FileFetchGate> fetchGate;

    // The name of a module's colour icon, and the local path of its file.
    static std::string svgName(const VfmEffect& effect);
    static std::string svgFilename(const VfmEffect& effect);

    const std::string fixedRoot;
    const DeviceLink device;

    std::atomic<ServerStatus> status { ServerStatus::Initial };

    std::mutex appVersionsMutex;
    std::vector<AppVersion> appVersions;
    std::vector<AppVersion> notifiedAppVersions; // the list listeners last heard of

    std::vector<DeviceVersion> firmwareVersions; // never filled
    std::vector<TWModel> models;                 // never filled

    SyncEvent monitorStop;
    std::atomic<bool> downloadsStarted { false };

    // Workers and cancellable streams. `stopping` is set once, by Teardown.
    std::mutex workersMutex;
    std::condition_variable workersChanged;
    int workers = 0;
    bool stopping = false;
    std::set<HttpTransfer*> openTransfers;
};

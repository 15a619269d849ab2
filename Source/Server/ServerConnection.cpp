#include "Server/ServerConnection.h"

#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"
#include "Server/FileFetchGate.h"
#include "Server/HttpTransfer.h"
#include "Server/ServerDocuments.h"
#include "Utils/Utils.h"

#include <algorithm>

ServerConnection& ServerConnection::Shared()
{
    static ServerConnection sConnection({}, DeviceLink::Controller());
    return sConnection;
}

ServerConnection::DeviceLink ServerConnection::DeviceLink::Controller()
{
    DeviceLink link;
    link.setMidiPorts = [](const std::vector<std::string>& names) { TW::Device()->SetMIDIPorts(names); };
    link.initialize = [] { TW::Device()->Initialize(); };
    return link;
}

ServerConnection::ServerConnection(std::string serverRoot, DeviceLink deviceLink)
    : fetchGate(std::make_unique<FileFetchGate>())
    , fixedRoot(std::move(serverRoot))
    , device(std::move(deviceLink))
{
}

ServerConnection::~ServerConnection()
{
    Teardown();
    // No worker may outlive the object: after Teardown's bounded wait, the rest are waited
    // for to their end. Their streams were cancelled, so they end soon.
    waitForWorkers(-1);
}

ServerUrls ServerConnection::Urls() const
{
    return ServerUrls::For(fixedRoot.empty() ? ServerAddress::Root() : fixedRoot);
}

// ---------------------------------------------------------------------------------------
// Life cycle

void ServerConnection::DownloadFiles()
{
    if (downloadsStarted.exchange(true))
        return;
    // The network check (up to its time-out) and the cache load both run on the monitor
    // thread: the caller, the main window's constructor, never waits for the network.
    // The monitor is a counted worker, so that Teardown's wait for it is bounded like its
    // wait for the downloads.
    startWorker([this] { monitorThread(); });
}

void ServerConnection::Teardown()
{
    {
        std::lock_guard<std::mutex> lock(workersMutex);
        stopping = true;
        for (auto* transfer : openTransfers)
            transfer->Cancel();
    }
    monitorStop.Signal();
    if (!waitForWorkers(Timings::Get().serverTeardownLimitMs))
        Utils::LogMsg("Server connection: downloads still running at teardown");
}

bool ServerConnection::startWorker(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(workersMutex);
        if (stopping)
            return false;
        ++workers;
    }
    try
    {
        std::thread([this, work = std::move(work)] {
            try
            {
                work();
            }
            catch (...)
            {
                // Each worker handles its own failures; nobody waits for this thread.
            }
            // Notified under the lock, so the object cannot be destroyed between the count
            // and the notification.
            std::lock_guard<std::mutex> lock(workersMutex);
            --workers;
            workersChanged.notify_all();
        }).detach();
    }
    catch (const std::system_error&)
    {
        std::lock_guard<std::mutex> lock(workersMutex);
        --workers;
        workersChanged.notify_all();
        return false;
    }
    return true;
}

bool ServerConnection::waitForWorkers(int64_t limitMs)
{
    std::unique_lock<std::mutex> lock(workersMutex);
    if (limitMs < 0)
    {
        workersChanged.wait(lock, [this] { return workers == 0; });
        return true;
    }
    return workersChanged.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return workers == 0; });
}

bool ServerConnection::isStopping()
{
    std::lock_guard<std::mutex> lock(workersMutex);
    return stopping;
}

void ServerConnection::monitorThread()
{
    // The pedal is looked for at once: its port names are the program's own, so nothing
    // the pedal needs waits for the network check or for the server's answers.
    handOverToDevice();
    try
    {
        bool present = isNetworkAvailable();
        if (isStopping())
            return;
        if (present)
        {
            downloadFiles();
        }
        else
        {
            loadCachedFiles();
            setStatus(ServerStatus::Offline);
        }

        while (monitorStop.WaitFor(static_cast<int32_t>(Timings::Get().serverMonitorPeriodMs)))
        {
            // A download in progress shows the network is there; a check now would only
            // compete with it.
            const bool now = status.load() == ServerStatus::Downloading ? present : isNetworkAvailable();
            if (isStopping())
                break;
            if (now == present)
                continue;
            if (now)
                downloadFiles();
            else
                setStatus(ServerStatus::Offline);
            present = now;
        }
    }
    catch (...)
    {
        // The monitor ends quietly; the status stays as it was.
    }
}

void ServerConnection::downloadFiles()
{
    startWorker([this] { downloadThread(); });
}

void ServerConnection::loadCachedFiles()
{
    startWorker([this] { cacheThread(); });
}

void ServerConnection::downloadThread()
{
    setStatus(ServerStatus::Downloading);
    try
    {
        const auto text = downloadTextFile(Urls().BASE_URL, APPVERSION);
        processAppVersion(text, true);
        setStatus(ServerStatus::Online);
    }
    catch (...)
    {
        loadCachedFiles();
        setStatus(ServerStatus::Error);
    }
}

void ServerConnection::cacheThread()
{
    try
    {
        processAppVersion(Cache::LoadString(APPVERSION, Cache::AppData), false);
    }
    catch (...)
    {
        Utils::LogMsg("Unable to read cached files.");
    }
}

void ServerConnection::handOverToDevice()
{
    try
    {
        processMidiPorts();
        if (device.initialize)
            device.initialize();
    }
    catch (...)
    {
        Utils::LogMsg("Unable to start looking for the pedal.");
    }
}

void ServerConnection::processMidiPorts()
{
    if (device.setMidiPorts)
        device.setMidiPorts(PX70QR_MIDI_PORTNAMES_MACOS);
}

// ---------------------------------------------------------------------------------------
// Status and listeners

ServerStatus ServerConnection::GetStatus() const
{
    return status.load();
}

void ServerConnection::setStatus(ServerStatus newStatus)
{
    if (status.exchange(newStatus) == newStatus)
        return;
    ForEachListener([newStatus](ConnectionListener*& listener) { listener->ServerStatusChanged(newStatus); });
}

bool ServerConnection::AddListener(ConnectionListener* listener)
{
    if (!ThreadSafeBroadcaster<ConnectionListener*>::AddListener(listener))
        return false;
    listener->ServerStatusChanged(status.load());
    return true;
}

bool ServerConnection::IsEnglish()
{
    std::string language = "en";
    ForEachListener([&language](ConnectionListener*& listener) { listener->GetLanguage(language); });
    return language == "en";
}

// ---------------------------------------------------------------------------------------
// The application-version list and the other questions

void ServerConnection::processAppVersion(juce::String text, bool notify)
{
    if (text.isEmpty())
        throw ServerStatus::Error;

    std::vector<AppVersion> list;
    const juce::var apps = ServerDocuments::Member(text, AppVersionKeys::apps);
    if (const auto* array = apps.getArray())
    {
        for (const auto& element : *array)
        {
            using ServerDocuments::Text;
            list.push_back({ Text(element, AppVersionKeys::name), Text(element, AppVersionKeys::versionWin),
                             Text(element, AppVersionKeys::versionMac) });
        }
    }
    else
    {
        Utils::LogMsg("WARNING: Unable to parse app version JSON!");
    }

    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(appVersionsMutex);
        appVersions = list;
        // One notice per list: a download repeated by the monitor brings no second one.
        if (notify && !list.empty() && list != notifiedAppVersions)
        {
            notifiedAppVersions = list;
            tell = true;
        }
    }
    if (tell)
        ForEachListener([](ConnectionListener*& listener) { listener->AppVersionChanged(); });
}

std::vector<AppVersion> ServerConnection::GetAppVersions()
{
    std::lock_guard<std::mutex> lock(appVersionsMutex);
    return appVersions;
}

AppVersion ServerConnection::GetVersion()
{
    std::lock_guard<std::mutex> lock(appVersionsMutex);
    if (appVersions.empty())
        return {};
    for (const auto& version : appVersions)
        if (version.name == APPNAME)
            return version;
    return appVersions.front();
}

DeviceVersion ServerConnection::GetFirmwareVersion(uint32_t modelKey)
{
    for (const auto& version : firmwareVersions)
        if (version.id == modelKey)
            return version;
    return {};
}

TWModel* ServerConnection::ModelInfo(const std::string& modelName)
{
    for (auto& model : models)
        if (model.name == modelName)
            return &model;
    return nullptr;
}

TWModel* ServerConnection::ModelInfo(uint32_t modelId)
{
    for (auto& model : models)
        if (model.id == modelId)
            return &model;
    return nullptr;
}

std::string ServerConnection::CachePath(Cache::ContentType type)
{
    const bool documents = type == Cache::PatchBackup;
    const auto base = juce::File::getSpecialLocation(documents ? juce::File::userDocumentsDirectory
                                                               : juce::File::userApplicationDataDirectory);
    const char* folder = "TW-R583";
    if (type == Cache::PatchBackup)
        folder = "VELK Tonewright/RTQ-3PatchBackup";
    else if (type == Cache::ProductData)
        folder = "TW3";
    const auto separator = juce::File::getSeparatorString();
    return (base.getFullPathName() + separator + folder + separator).toStdString();
}

/*
 * Decides what becomes of each navigation in the news view: a shown page, a refusal or a patch
 * import. pageAboutToLoad and newWindowAttemptingToLoad ask the address rules; an accepted archive
 * goes to startImport, whose result is posted to the message thread and ends in finishImport. A
 * successful fetch leaves a folder, which is removed after the import or, if the view has gone by
 * then, in the posted call.
 */
#include "Shell/News/NewsBrowserComponent.h"

#include "PatchLibrary/PatchPoolComponent.h"
#include "Server/ServerConnection.h"
#include "Shell/AppSettings.h"
#include "Shell/TWDialogComponent.h"
#include "Utils/MessageThreadPosts.h"
#include "Utils/PropertyKeys.h"

NewsBrowserComponent::NewsBrowserComponent(PatchPoolComponent* poolToUse, ServerConnection& server,
                                           NewsAddress::Sites sites)
    : pool(poolToUse)
    , rules(std::move(sites))
    , archive(server)
{
    openInSystemBrowser = [](const juce::String& url) { juce::URL(url).launchInDefaultBrowser(); };
    open(rules.NewsPage(AppSettings::ReadString(PropertyKeys::Language, "en")));
}

NewsBrowserComponent::~NewsBrowserComponent()
{
    // The worker must not outlive the pool pointer or the server it uses; its report, if
    // already posted, finds this component gone.
    archive.Stop();
}

void NewsBrowserComponent::open(const juce::String& url)
{
    lastOpenedUrl = url;
    goToURL(url);
}

void NewsBrowserComponent::pageFinishedLoading(const juce::String& url)
{
    lastLoadedUrl = url;
}

bool NewsBrowserComponent::pageAboutToLoad(const juce::String& newURL)
{
    if (newURL.endsWith(".zip"))
    {
        // An archive is never shown; only one from the maker's sites is imported.
        juce::String groupName;
        // IsArchive also fills groupName, which travels with the import to the pool. The
        // navigation is cancelled whether or not an import starts.
        if (rules.IsArchive(newURL, groupName))
            startImport(newURL, groupName);
        return false;
    }
    return rules.IsAllowed(newURL);
}

void NewsBrowserComponent::newWindowAttemptingToLoad(const juce::String& newURL)
{
    switch (rules.ForNewWindow(newURL))
    {
    case NewsAddress::NewWindow::OpenHere:
        // This goes through goToURL, so the address is put to pageAboutToLoad again and still has
        // to pass its checks.
        open(newURL);
        break;
    case NewsAddress::NewWindow::OpenInSystemBrowser:
        if (openInSystemBrowser)
            openInSystemBrowser(newURL);
        break;
    case NewsAddress::NewWindow::Ignore:
        break;
    }
}

void NewsBrowserComponent::startImport(const juce::String& url, const juce::String& groupName)
{
    // The callback can outlive the view, so it carries a SafePointer that is tested only when the
    // posted call runs on the message thread.
    const bool started = archive.Start(url, [self = juce::Component::SafePointer<NewsBrowserComponent>(this),
                                             groupName](NewsArchive::Result result) {
        MessageThreadPosts::Post([self, groupName, result = std::move(result)]() mutable {
            if (self != nullptr)
                self->finishImport(std::move(result), groupName);
            else if (result.ok)
                NewsArchive::RemoveFolder(result.folder);
        });
    });
    if (!started)
        return; // one archive at a time: the click on another is dropped

    auto* notice = new TWDialogComponent(TRANS("Adding Patches to the Patch Pool..."), true, false);
    notice->show(TRANS("Quorva for PX-70QR+"), TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
}

void NewsBrowserComponent::finishImport(NewsArchive::Result result, const juce::String& groupName)
{
    juce::StringArray imported;
    // The pool must take the files before their folder is removed below; without a pool the folder
    // is still removed.
    if (result.ok && pool != nullptr)
        imported = pool->importPatchFiles(result.files, groupName, false);
    if (result.ok)
        NewsArchive::RemoveFolder(result.folder);

    if (!result.ok)
        TWDialogComponent::ShowErrorLater(this, TRANS("The patches could not be downloaded."));
    // A pool that could not save its index has said so itself.
    else if (pool != nullptr && imported.isEmpty() && pool->lastSaveSucceeded())
        TWDialogComponent::ShowErrorLater(this, TRANS("The archive holds no patch that could be read."));

    // Runs after a failed import too, then with an empty list.
    if (onImportFinished)
        onImportFinished(imported);
}

#pragma once

#include "Server/NewsAddress.h"
#include "Server/NewsArchive.h"
#include "Shell/News/EmbeddedWebView.h"

#include <functional>

class PatchPoolComponent;
class ServerConnection;

// The News page's web view. It goes only where NewsAddress allows, and turns a patch
// archive link on the maker's sites into an import into the patch pool: the archive is
// fetched off the message thread (NewsArchive, one at a time), and its patch files are
// handed to the pool back on the message thread.
class NewsBrowserComponent : public EmbeddedWebView
{
public:
    // Opens the news page in the language of the "language" setting ("en" by default); like
    // every page of the view, it loads only once the view shows. `pool` may be null:
    // archives are then fetched but nothing is imported.
    NewsBrowserComponent(PatchPoolComponent* pool, ServerConnection& server,
                         NewsAddress::Sites sites = NewsAddress::Sites::Configured());
    ~NewsBrowserComponent() override;

    bool pageAboutToLoad(const juce::String& newURL) override;
    void newWindowAttemptingToLoad(const juce::String& newURL) override;
    void pageFinishedLoading(const juce::String& url) override;

    // Opens `url` in the view (remembered while the view is hidden, loaded when it shows).
    void open(const juce::String& url);

    // For tests and the link tree: the last address given to open, the last page that
    // finished loading, whether an archive is being fetched.
    juce::String lastOpened() const { return lastOpenedUrl; }
    juce::String lastLoaded() const { return lastLoadedUrl; }
    bool isImporting() const { return archive.IsRunning(); }
    // Called with the files that reached the pool when an import ends (tests).
    std::function<void(const juce::StringArray& imported)> onImportFinished;
    // Hands an address to the desktop's browser; tests replace it.
    std::function<void(const juce::String& url)> openInSystemBrowser;

    const NewsAddress& getAddressRules() const { return rules; }

private:
    void startImport(const juce::String& url, const juce::String& groupName);
    void finishImport(NewsArchive::Result result, const juce::String& groupName);

    PatchPoolComponent* pool;
    NewsAddress rules;
    NewsArchive archive;
    juce::String lastOpenedUrl;
    juce::String lastLoadedUrl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NewsBrowserComponent)
};

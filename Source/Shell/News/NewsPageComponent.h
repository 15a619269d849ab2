#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "Server/ConnectionListener.h"
#include "Shell/News/NewsBrowserComponent.h"
#include "Shell/News/NewsNavComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PatchPoolComponent;
class ServerConnection;
class TW;

// The News page: the maker's news in a web view on the left, the link tree of the news
// index on the right, a draggable bar between them. Patch archives linked from the news
// go into the patch pool it is given.
//
// The server's news index and the controller's state notices arrive on their threads and
// hop onto the message thread asynchronously with a SafePointer; the notifying thread
// never waits for the message thread.
class NewsPageComponent : public juce::Component, public ConnectionListener, public TonewrightDeviceDelegate
{
public:
    // Registers with `server` and `device` (the application's by default). `pool` may be
    // null (nothing is then imported).
    explicit NewsPageComponent(PatchPoolComponent* pool, TW* device = nullptr, ServerConnection* server = nullptr,
                               NewsAddress::Sites sites = NewsAddress::Sites::Configured());
    ~NewsPageComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    // ConnectionListener
    void NewsInfoDownloaded(juce::ValueTree newsIndex) override;
    // TonewrightDeviceDelegate
    void StateChanged() override;

    // Opens the default page of the connected pedal's model, when the news index names
    // one. Message thread.
    void loadDefaultPage();

    NewsBrowserComponent& getBrowser() { return *browser; }
    NewsNavComponent& getNav() { return *nav; }
    juce::StretchableLayoutResizerBar& getResizerBar() { return *resizerBar; }
    bool isNewsAvailable() const { return newsAvailable; }

private:
    TW* device;
    ServerConnection* server;
    std::unique_ptr<NewsBrowserComponent> browser;
    std::unique_ptr<NewsNavComponent> nav;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;
    // Message thread only: set with the first news index, never cleared.
    bool newsAvailable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NewsPageComponent)
};

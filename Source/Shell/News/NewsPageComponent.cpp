/*
 * Lays out the browser, a drag bar and the link tree, and feeds them from two sources of notices.
 * The server's index fills the tree; a state notice that finds the device connected after that
 * opens the default page of its model. Both handlers only post their work, so the child components
 * and newsAvailable are touched on the message thread alone.
 */
#include "Shell/News/NewsPageComponent.h"

#include "Device/TonewrightDevice.h"
#include "Server/ServerConnection.h"
#include "Shell/NoticeRegistration.h"
#include "Utils/MessageThreadPosts.h"

NewsPageComponent::NewsPageComponent(PatchPoolComponent* pool, TW* deviceToUse, ServerConnection* serverToUse,
                                     NewsAddress::Sites sites)
    : device(deviceToUse != nullptr ? deviceToUse : TW::Device())
    , server(serverToUse != nullptr ? serverToUse : &ServerConnection::Shared())
{
    browser = std::make_unique<NewsBrowserComponent>(pool, *server, std::move(sites));
    nav = std::make_unique<NewsNavComponent>(browser.get());

    // Negative sizes are shares of the total width, positive ones pixels: with 1000 pixels the
    // browser may take 500 to 900, preferably 750. The indices match the array in resized.
    layout.setItemLayout(0, -0.5, -0.9, -0.75);
    layout.setItemLayout(1, 4, 4, 4);
    layout.setItemLayout(2, 240, 320, 256);
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar>(&layout, 1, true);

    addAndMakeVisible(*nav);
    addAndMakeVisible(*browser);
    addAndMakeVisible(*resizerBar);

    ListenForNotices(*server, this);
    ListenForNotices(*device, this);
}

NewsPageComponent::~NewsPageComponent()
{
    // Once these return no notice runs in the page; those already posted find it gone.
    server->RemoveListener(this);
    device->RemoveListener(this);
    resizerBar.reset();
    nav.reset();
    browser.reset();
}

void NewsPageComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(26, 30, 36));
}

void NewsPageComponent::resized()
{
    juce::Component* items[] = { browser.get(), resizerBar.get(), nav.get() };
    layout.layOutComponents(items, 3, 0, 0, getWidth(), getHeight(), false, true);
}

void NewsPageComponent::NewsInfoDownloaded(juce::ValueTree newsIndex)
{
    MessageThreadPosts::Post([page = juce::Component::SafePointer<NewsPageComponent>(this), newsIndex] {
        if (page == nullptr)
            return;
        page->nav->SetRoot(newsIndex);
        page->newsAvailable = true;
    });
}

void NewsPageComponent::StateChanged()
{
    MessageThreadPosts::Post([page = juce::Component::SafePointer<NewsPageComponent>(this)] {
        // The state is read when the post runs, not when the notice came; before the first index
        // nothing opens.
        if (page != nullptr && page->newsAvailable && page->device->GetState() == Connected)
            page->loadDefaultPage();
    });
}

void NewsPageComponent::loadDefaultPage()
{
    const auto root = nav->getRootNode();
    const auto deviceId = static_cast<juce::int64>(device->GetDeviceVersion().id);
    for (const auto& model : root)
    {
        // Without the hasProperty test a missing modelid would read as 0 and match a device id of
        // 0. The first match ends the search even if its defaultUrl is empty.
        if (model.hasProperty("modelid") && static_cast<juce::int64>(model["modelid"]) == deviceId)
        {
            const auto url = model["defaultUrl"].toString();
            if (url.isNotEmpty())
                browser->open(url);
            return;
        }
    }
}

#include "App/NavBarComponent.h"

#include "Shell/AppSettings.h"
#include "Shell/MessageQueue.h"
#include "Shell/TWImages.h"
#include "Utils/AppUtils.h"
#include "Utils/Cache.h"
#include "Utils/MessageThreadPosts.h"
#include "Utils/PropertyKeys.h"
#include "Utils/Utils.h"
#include "Shell/NoticeRegistration.h"

#include <mutex>

namespace
{
constexpr int kPageButtonSize = 72;
constexpr int kPageButtonY = 24;
constexpr int kPageButtonStep = 112;

// The four images of a button resource: off, on, mouse-over, disabled.
#define TW_BUTTON_IMAGES(name) \
    TW_IMAGE(name##_OFF_png), TW_IMAGE(name##_ON_png), TW_IMAGE(name##_MO_png), TW_IMAGE(name##_DIS_png)

void setUpButton(QsImageButton& button, const juce::Image& off, const juce::Image& on, const juce::Image& over,
                 const juce::Image& disabled, const juce::String& text)
{
    button.setImages(off, over, on, disabled);
    button.setButtonText(text);
}

// The connection buttons are drawn at half the size of their images.
juce::Rectangle<int> halfSizeAt(int x, int y, const juce::Image& image)
{
    return { x, y, image.getWidth() / 2, image.getHeight() / 2 };
}
} // namespace

NavBarComponent::NavBarComponent()
    : NavBarComponent(*TW::Device(), ServerConnection::Shared())
{
}

NavBarComponent::NavBarComponent(TW& deviceToUse, ServerConnection& serverToUse)
    : device(deviceToUse)
    , server(serverToUse)
{
    addChildComponent(deviceImage);
    deviceImage.setBounds(32, 8, 255, 87);

    setUpButton(ejectButton, TW_BUTTON_IMAGES(Eject_BTN), TRANS("Eject"));
    ejectButton.setClickingTogglesState(true);
    ejectButton.setBounds(halfSizeAt(292, 46, TW_IMAGE(Eject_BTN_OFF_png)));
    addChildComponent(ejectButton);

    setUpButton(reloadButton, TW_BUTTON_IMAGES(Reconnect_BTN), TRANS("Reload"));
    reloadButton.setClickingTogglesState(true);
    reloadButton.setBounds(halfSizeAt(292, 46, TW_IMAGE(Reconnect_BTN_OFF_png)));
    addChildComponent(reloadButton);

    setUpButton(emulationButton, TW_BUTTON_IMAGES(Device_Selector_BTN), TRANS("Emulation"));
    emulationButton.setBounds(halfSizeAt(166, 12, TW_IMAGE(Device_Selector_BTN_OFF_png)));
    addChildComponent(emulationButton);

    setUpButton(effectButton, TW_BUTTON_IMAGES(Nav_Effect_BTN), TRANS("Effect"));
    setUpButton(editorButton, TW_BUTTON_IMAGES(Nav_Editor_BTN), TRANS("Editor"));
    setUpButton(patchButton, TW_BUTTON_IMAGES(Nav_Patch_BTN), TRANS("Patch"));
    setUpButton(newsButton, TW_BUTTON_IMAGES(Nav_News_BTN), TRANS("News"));
    setUpButton(irButton, TW_BUTTON_IMAGES(Nav_IR_BTN), TRANS("IR"));
    irButton.setToggleState(true, juce::dontSendNotification);
    addAndMakeVisible(irButton);

    for (auto* button : { &ejectButton, &reloadButton, &emulationButton, &effectButton, &editorButton, &patchButton,
                          &newsButton, &irButton })
        button->addListener(this);

    ListenForNotices(server, this);
    ListenForNotices(device, this);
    createCacheDeviceImageIfNeeded();
}

NavBarComponent::~NavBarComponent()
{
    // Once these return no notice reaches the bar, and none is still running in it.
    server.RemoveListener(this);
    device.RemoveListener(this);
}

int NavBarComponent::GetSelectedPage() const
{
    if (patchButton.getToggleState())
        return 1;
    if (editorButton.getToggleState())
        return 2;
    if (newsButton.getToggleState())
        return 3;
    if (irButton.getToggleState())
        return 4;
    return 0;
}

juce::Array<QsImageButton*> NavBarComponent::pageButtons()
{
    return { &effectButton, &patchButton, &editorButton, &newsButton, &irButton };
}

void NavBarComponent::selectPage(QsImageButton& page)
{
    for (auto* button : pageButtons())
        button->setToggleState(button == &page, juce::dontSendNotification);
}

void NavBarComponent::SwitchToHomeTab()
{
    if (effectButton.getToggleState())
        return;
    selectPage(effectButton);
    sendSynchronousChangeMessage();
}

void NavBarComponent::paint(juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::scale(0.5f));
    const auto background = TW_IMAGE(Nav_BG_png);
    if (background.isValid())
    {
        g.setTiledImageFill(background, 0, 0, 1.0f);
        g.fillRect(0, 0, getWidth() * 2, getHeight() * 2);
    }
    const auto logo = TW_IMAGE(Velk_Logo_png);
    g.drawImageAt(logo, 2 * getWidth() - logo.getWidth() - 40, 60);
}

void NavBarComponent::resized()
{
    const bool withIR = irButton.isVisible();
    const int x0 = getWidth() / 2 - (withIR ? 260 : 204);
    int slot = x0;
    effectButton.setBounds(slot, kPageButtonY, kPageButtonSize, kPageButtonSize);
    slot += kPageButtonStep;
    patchButton.setBounds(slot, kPageButtonY, kPageButtonSize, kPageButtonSize);
    slot += kPageButtonStep;
    if (withIR)
    {
        irButton.setBounds(slot, kPageButtonY, kPageButtonSize, kPageButtonSize);
        slot += kPageButtonStep;
    }
    editorButton.setBounds(slot, kPageButtonY, kPageButtonSize, kPageButtonSize);
    newsButton.setBounds(slot + kPageButtonStep, kPageButtonY, kPageButtonSize, kPageButtonSize);
}

void NavBarComponent::buttonClicked(juce::Button* button)
{
    if (button == &ejectButton)
    {
        ejectButton.setEnabled(false);
        reloadButton.setEnabled(true);
        reloadButton.setToggleState(false, juce::dontSendNotification);
        workers.Start([d = &device] { d->Disconnect(); });
        return;
    }
    if (button == &reloadButton)
    {
        reloadButton.setEnabled(false);
        workers.Start([d = &device] { d->Reconnect(); });
        return;
    }
    if (button == &emulationButton)
    {
        showDeviceMenu();
        return;
    }
    for (auto* page : pageButtons())
    {
        if (button != page)
            continue;
        // The page buttons do not toggle themselves; the state is set here for all five.
        if (page->getToggleState())
            return;
        selectPage(*page);
        sendChangeMessage();
        return;
    }
}

std::vector<EmulatableModel> NavBarComponent::validModels()
{
    // Copies, taken under the list's lock: the server connection's thread replaces the
    // whole list with each download or cache load, so a pointer into it may point at
    // nothing by the time it is read.
    std::vector<EmulatableModel> valid;
    std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
    for (const auto& model : server.emulatableModels)
        if (model.valid)
            valid.push_back(model);
    return valid;
}

juce::PopupMenu NavBarComponent::buildDeviceMenu()
{
    juce::PopupMenu menu;
    // Only a pedal of the emulating identity reports a model. The record found belongs to
    // the server connection's list and is not read here; the id it was found by is the
    // controller's own.
    if (device.GetEmulation(0xFF) == nullptr)
        return menu;
    const uint32_t currentId = device.emulationModel.load();

    const auto models = validModels();
    for (size_t i = 0; i < models.size(); ++i)
    {
        // A model shows as its picture; one whose picture is not cached is left out.
        juce::MemoryBlock data;
        if (!Cache::LoadData(Utils::GetFullFileName(models[i].jpegImage), data, Cache::AppData))
            continue;
        juce::PopupMenu::Item item;
        item.itemID = static_cast<int>(i) + 1;
        item.isEnabled = true;
        item.isTicked = models[i].modelId == currentId;
        auto picture = std::make_unique<juce::DrawableImage>();
        picture->setImage(juce::ImageFileFormat::loadFrom(data.getData(), data.getSize()));
        item.image = std::move(picture);
        menu.addItem(std::move(item));
    }
    return menu;
}

void NavBarComponent::showDeviceMenu()
{
    if (device.GetEmulation(0xFF) == nullptr)
        return;
    auto menu = buildDeviceMenu();
    menu.showMenuAsync(juce::PopupMenu::Options().withStandardItemHeight(64).withTargetComponent(&emulationButton),
                       juce::ModalCallbackFunction::forComponent(deviceMenuCallback, this));
}

void NavBarComponent::deviceMenuCallback(int result, NavBarComponent* bar)
{
    if (bar != nullptr)
        bar->deviceMenuSelection(result);
}

void NavBarComponent::deviceMenuSelection(int index)
{
    if (index <= 0)
        return;
    // The list is taken again: it may have changed while the menu was open.
    const auto models = validModels();
    if (static_cast<size_t>(index) > models.size())
        return;
    const uint32_t modelId = models[static_cast<size_t>(index) - 1].modelId;
    SwitchToHomeTab();
    device.SetEmulation(modelId, true);
}

void NavBarComponent::StateChanged()
{
    MessageThreadPosts::Post([bar = juce::Component::SafePointer<NavBarComponent>(this)] {
        if (bar != nullptr)
            bar->updateForState();
    });
}

void NavBarComponent::updateForState()
{
    // The state is read when the reaction runs, so a late reaction shows the latest state.
    const DeviceState state = device.GetState();
    const bool connected = state == Connected;

    reloadButton.setVisible(!connected && !ejectButton.isEnabled());
    if (state == Offline || state == Loading)
        reloadButton.setVisible(false);

    ejectButton.setToggleState(false, juce::dontSendNotification);
    ejectButton.setEnabled(connected);
    ejectButton.setVisible(connected);

    deviceImage.setVisible(true);

    if (device.GetDeviceVersion().id == TW::kEmulatingDeviceId)
        emulationButton.setVisible(connected);
    else if (!connected)
        emulationButton.setVisible(false);
}

void NavBarComponent::ServerStatusChanged(ServerStatus) {}

void NavBarComponent::AppVersionChanged()
{
    // On the server connection's thread: only settings and a copy of the record are read
    // here; the box is shown from the message thread, so this thread never waits for it.
    if (!AppSettings::ReadBool(PropertyKeys::NewApp, true))
        return;
    const AppVersion latest = server.GetVersion();
    if (Utils::VersionNumberFromString(kAppVersion) >= Utils::VersionNumberFromString(juce::String::fromUTF8(latest.versionMac.c_str())))
        return;
    MessageThreadPosts::Post([bar = juce::Component::SafePointer<NavBarComponent>(this)] {
        if (bar != nullptr)
            bar->showNewVersionNotice();
    });
}

void NavBarComponent::showNewVersionNotice()
{
    // Both notices come at start-up, from threads of their own: they open in turn.
    MessageQueue::ShowAlert(juce::MessageBoxOptions()
                                .withIconType(juce::MessageBoxIconType::NoIcon)
                                .withTitle(TRANS("Quorva for PX-70QR+"))
                                .withMessage(TRANS("A new version of VELK Quorva for PX-70QR+ is available on our web site."))
                                .withButton(TRANS("OK")));
}

void NavBarComponent::FirmwareVersionChanged()
{
    // On the notifying thread: a copy of the controller's record and the server's, then
    // the box from the message thread.
    if (!AppSettings::ReadBool(PropertyKeys::NewFirmware, true))
        return;
    const DeviceVersion own = device.GetDeviceVersion();
    const DeviceVersion latest = server.GetFirmwareVersion(own.id);
    if (latest.firmwareVersion.empty())
        return;
    if (Utils::VersionNumberFromString(juce::String::fromUTF8(own.firmwareVersion.c_str()))
            >= Utils::VersionNumberFromString(juce::String::fromUTF8(latest.firmwareVersion.c_str()))
        || latest.flag != 0)
        return;
    MessageThreadPosts::Post([bar = juce::Component::SafePointer<NavBarComponent>(this)] {
        if (bar != nullptr)
            MessageQueue::ShowAlert(juce::MessageBoxOptions()
                                        .withIconType(juce::MessageBoxIconType::NoIcon)
                                        .withTitle(TRANS("Quorva for PX-70QR+"))
                                        .withMessage(TRANS("New firmware is available for your device."))
                                        .withButton(TRANS("OK")));
    });
}

void NavBarComponent::createCacheDeviceImageIfNeeded()
{
    deviceImage.setVisible(true);
    if (loadDeviceImageFromCache())
        return;
    const juce::File bundled(juce::String::fromUTF8(AppUtils::AppendPaths(AppUtils::GetInstallPath(), "PX70QR_Plus.png").c_str()));
    if (!bundled.existsAsFile())
        return;
    juce::MemoryBlock data;
    if (!bundled.loadFileAsData(data))
        return;
    Cache::Save(kDeviceImageKey, data, Cache::AppData);
    loadDeviceImageFromCache();
}

bool NavBarComponent::loadDeviceImageFromCache()
{
    juce::MemoryBlock data;
    if (!Cache::LoadData(kDeviceImageKey, data, Cache::AppData))
        return false;
    const auto image = juce::ImageFileFormat::loadFrom(data.getData(), data.getSize());
    if (image != deviceImage.getImage())
        deviceImage.setImage(image);
    return true;
}

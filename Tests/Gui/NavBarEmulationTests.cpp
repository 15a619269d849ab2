// The navigation bar's Emulation menu against the virtual pedal. Only a pedal of the
// emulating identity has one, and the application refuses that identity: these tests admit
// it through a controller built for them.

#include "AppFixture.h"
#include "DialogHelpers.h"
#include "EmulationSupport.h"

#include "Device/TonewrightCommandIds.h"

#include "Utils/Cache.h"
#include "VirtualPedal/Areas/EmulationArea.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/IdentityArea.h"

#include <atomic>
#include <thread>

namespace
{
using EmulationSupport::EmulatingDriver;
using EmulationSupport::IdentityFile;
using EmulationSupport::Model;

// A picture of one colour, stored in the cache under the file name of the model's image.
void cachePicture(const std::string& file, juce::Colour colour)
{
    juce::Image image(juce::Image::RGB, 40, 20, false);
    image.clear(image.getBounds(), colour);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    Cache::Save(file + ".png", png.getMemoryBlock(), Cache::AppData);
}

struct MenuEntry
{
    int id;
    bool ticked;
    juce::Colour colour;

    bool operator==(const MenuEntry& other) const
    {
        return id == other.id && ticked == other.ticked && colour == other.colour;
    }
};

std::ostream& operator<<(std::ostream& out, const MenuEntry& e)
{
    return out << "{" << e.id << (e.ticked ? " ticked " : " ") << e.colour.toDisplayString(false) << "}";
}

std::vector<MenuEntry> entries(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> found;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        juce::Colour colour;
        if (auto* picture = dynamic_cast<juce::DrawableImage*>(item.image.get()))
            colour = picture->getImage().getPixelAt(5, 5);
        EXPECT_TRUE(item.text.isEmpty());
        EXPECT_TRUE(item.isEnabled);
        found.push_back({ item.itemID, item.isTicked, colour });
    }
    return found;
}
} // namespace

class NavBarEmulation : public AppTest
{
protected:
    static Timings withShortRestart()
    {
        Timings t = fast();
        t.restartAcknowledgeTimeoutMs = 1500;
        return t;
    }
    EngineTest::ScopedTimings restartTimings { withShortRestart() };
    EmulationSupport::OfflineModels offline;

    static CommandDescription describe(uint64_t id)
    {
        CommandDescription description;
        description.id = id;
        return description;
    }

    ~NavBarEmulation() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        DispatchPending();
        auto& shared = ServerConnection::Shared();
        std::lock_guard<std::mutex> lock(shared.emulatableModelsMutex);
        shared.emulatableModels.clear();
    }

    // The models in both lists: the bar reads its server connection's, the controller the
    // application's shared one.
    void SetModels(const std::vector<EmulatableModel>& models)
    {
        for (auto* connection : { server.get(), &ServerConnection::Shared() })
        {
            std::lock_guard<std::mutex> lock(connection->emulatableModelsMutex);
            connection->emulatableModels = models;
        }
    }

    // A pedal of the emulating identity that emulates model 1, connected, with the content
    // on it. The handshake gives the pedal model 1's identity file from the cache.
    bool ConnectEmulating()
    {
        EmulationSupport::CacheIdentity("alpha", 1, "ALPHA");
        pedal.Area<IdentityArea>().Change([](PedalIdentity& id) { id.deviceId = TW::kEmulatingDeviceId; });
        pedal.Area<FileSystemArea>().PutFile("MODEL.VSP", IdentityFile(1, "ALPHA"));
        pedal.Area<FileSystemArea>().PutFile(TW::kHwVfmList, {});
        device = std::make_unique<EmulatingDriver>(pedal.Ports());
        ServerConnection::DeviceLink link;
        link.setMidiPorts = [d = device.get()](const std::vector<std::string>& names) { d->SetMIDIPorts(names); };
        link.initialize = [d = device.get()] { d->Initialize(); };
        server = std::make_unique<ServerConnection>("http://127.0.0.1:1", link);
        SetModels({ Model(1, "Alpha", "alpha"), Model(2, "Beta", "beta"), Model(3, "Gamma", "gamma"),
                    Model(4, "Delta", "delta", false), Model(5, "Epsilon", "epsilon") });
        BuildContent();
        if (!WaitForState(Connected, std::chrono::milliseconds(20000)))
            return false;
        // The controller learns the emulated model once the pedal is read; ask for it here
        // so that the test does not depend on when that happens.
        device->ExecuteCommand(describe(TWCommand::EmulationModel));
        return WaitFor([this] { return device->GetEmulation(0xFF) != nullptr; }) && Settle();
    }
};

// Models without a cached picture and models whose downloads failed are left out; the ids
// stay the models' positions among the valid ones, and the emulated model is ticked.
TEST_F(NavBarEmulation, MenuShowsTheCachedPicturesOfTheValidModelsAndTicksTheCurrentOne)
{
    cachePicture("alpha", juce::Colours::red);
    cachePicture("gamma", juce::Colours::green);
    cachePicture("delta", juce::Colours::yellow);
    cachePicture("epsilon", juce::Colours::blue);
    ASSERT_TRUE(ConnectEmulating());
    auto& bar = content->NavBar();
    EXPECT_TRUE(bar.EmulationButton().isVisible());

    const std::vector<MenuEntry> expected { { 1, true, juce::Colours::red },
                                            { 3, false, juce::Colours::green },
                                            { 4, false, juce::Colours::blue } };
    EXPECT_EQ(entries(bar.DeviceMenu()), expected);

    // A click opens it on the screen. It is looked for before any message runs: the menu
    // closes itself once another program on the shared test display takes the focus.
    ASSERT_NE(device->GetEmulation(0xFF), nullptr);
    static_cast<juce::Button::Listener&>(bar).buttonClicked(&bar.EmulationButton());
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
}

// The server connection's thread replaces its model list as a whole (each download or cache
// load): a menu built meanwhile shows the models as they were, never a record that went
// with the old list. The ThreadSanitizer stage runs this one.
TEST_F(NavBarEmulation, MenuIsBuiltWhileTheServerReplacesItsModelList)
{
    cachePicture("alpha", juce::Colours::red);
    cachePicture("beta", juce::Colours::green);
    cachePicture("gamma", juce::Colours::blue);
    ASSERT_TRUE(ConnectEmulating());
    auto& bar = content->NavBar();
    const std::vector<MenuEntry> expected { { 1, true, juce::Colours::red },
                                            { 2, false, juce::Colours::green },
                                            { 3, false, juce::Colours::blue } };
    ASSERT_EQ(entries(bar.DeviceMenu()), expected);

    // The same models each time, in freshly made records with texts of their own.
    std::atomic<bool> stop { false };
    std::atomic<int> rebuilt { 0 };
    std::thread rebuilder([&] {
        while (!stop)
        {
            SetModels({ Model(1, "Alpha", "alpha"), Model(2, "Beta", "beta"), Model(3, "Gamma", "gamma"),
                        Model(4, "Delta", "delta", false) });
            ++rebuilt;
        }
    });
    for (int i = 0; i < 200 || rebuilt < 200; ++i)
    {
        const auto menu = bar.DeviceMenu();
        EXPECT_EQ(entries(menu), expected) << "menu " << i;
        if (::testing::Test::HasFailure())
            break;
    }
    // A choice made while the list changes still names the model at that position.
    EmulationSupport::CacheIdentity("beta", 2, "BETA");
    bar.deviceMenuSelection(2);
    stop = true;
    rebuilder.join();
    EXPECT_EQ(bar.GetSelectedPage(), 0);
    EXPECT_TRUE(WaitFor([this] { return pedal.Area<FileSystemArea>().ReadFile("MODEL.VSP") == IdentityFile(2, "BETA"); },
                        std::chrono::seconds(20)));
}

TEST_F(NavBarEmulation, AnyOtherPedalHasNoMenu)
{
    cachePicture("alpha", juce::Colours::red);
    BuildDevice();
    SetModels({ Model(1, "Alpha", "alpha") });
    auto& main = BuildContent();
    ASSERT_TRUE(WaitForState(Connected, std::chrono::milliseconds(20000)));
    EXPECT_EQ(main.NavBar().DeviceMenu().getNumItems(), 0);
    main.NavBar().EmulationButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
}

// A choice goes to the Effect page and switches the pedal to the model at that position of
// the valid list; a dismissed menu or a position beyond a list that shrank does nothing.
TEST_F(NavBarEmulation, SelectionSwitchesThePedalToTheChosenModel)
{
    ASSERT_TRUE(ConnectEmulating());
    auto& bar = content->NavBar();
    pedal.Transcript().Clear();

    for (const int ignored : { 0, -1, 5 })
    {
        bar.deviceMenuSelection(ignored);
        EXPECT_EQ(bar.GetSelectedPage(), 4) << ignored;
    }
    NavBarComponent::deviceMenuCallback(2, nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(pedal.Area<EmulationArea>().Get().model, 1u);
    EXPECT_EQ(device->GetState(), Connected);

    // Position 3 of the valid models is Gamma (Delta's downloads failed).
    Cache::Save("gamma.vsp", juce::MemoryBlock(IdentityFile(3, "GAMMA").data(), 9), Cache::AppData);
    NavBarComponent::deviceMenuCallback(3, &bar);
    EXPECT_EQ(bar.GetSelectedPage(), 0);
    ASSERT_TRUE(WaitFor([this] { return pedal.Area<FileSystemArea>().ReadFile("MODEL.VSP") == IdentityFile(3, "GAMMA"); },
                        std::chrono::seconds(20)));
}

class AllInitializeCommand : public NavBarEmulation
{
protected:
    static juce::AlertWindow* Alert()
    {
        return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    }

    bool Invoke()
    {
        juce::ApplicationCommandTarget::InvocationInfo info(0x2105);
        return content->perform(info);
    }
};

// The command asks first; Cancel leaves the pedal alone, OK initialises it, and the
// content shows the initialisation and the fresh connection after it.
TEST_F(AllInitializeCommand, AsksThenInitialisesThePedal)
{
    ASSERT_TRUE(ConnectEmulating());
    juce::ApplicationCommandInfo info(0x2105);
    content->getCommandInfo(0x2105, info);
    EXPECT_EQ(info.flags & juce::ApplicationCommandInfo::isDisabled, 0);

    ASSERT_TRUE(Invoke());
    ASSERT_TRUE(WaitFor([] { return Alert() != nullptr; }));
    EXPECT_EQ(Alert()->getName(), "ALL Initialize?");
    EXPECT_EQ(Alert()->getDescription(),
              "ALL Initialize?. Are you sure you want to restore default settings and patches on this device?");
    EXPECT_EQ(Alert()->getNumButtons(), 2);
    Alert()->exitModalState(0);
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(pedal.WaitUntilIdle(std::chrono::seconds(5)));
    EXPECT_EQ(pedal.Area<EmulationArea>().Get().initializations, 0);
    EXPECT_EQ(device->GetState(), Connected);

    ASSERT_TRUE(Invoke());
    ASSERT_TRUE(WaitFor([] { return Alert() != nullptr; }));
    Alert()->exitModalState(1);
    ASSERT_TRUE(WaitFor([this] { return pedal.Area<EmulationArea>().Get().initializations == 1; }, std::chrono::seconds(20)));
    // The pedal restarts and the controller connects to it afresh.
    ASSERT_TRUE(WaitFor([this] { return device->GetState() == Connected || device->GetState() == Error; },
                        std::chrono::seconds(20)));
    EXPECT_EQ(device->GetState(), Connected) << device->GetLastErrorString();
}

// The box may still be open when the window goes: its answer then reaches nothing.
TEST_F(AllInitializeCommand, AnAnswerAfterTheContentIsGoneDoesNothing)
{
    ASSERT_TRUE(ConnectEmulating());
    ASSERT_TRUE(Invoke());
    ASSERT_TRUE(WaitFor([] { return Alert() != nullptr; }));
    auto* alert = Alert();
    content.reset();
    alert->exitModalState(1);
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(pedal.WaitUntilIdle(std::chrono::seconds(5)));
    EXPECT_EQ(pedal.Area<EmulationArea>().Get().initializations, 0);
}

// Renders every shared widget and dialog of the interface to PNG files, in English and in
// Japanese, so that a person can look at them (scripts/screenshots.sh). Not a test.
//
//   quorva_screenshots <output folder> <language: en or ja>
//
// One language per run, as in the application, which chooses its language at start-up:
// the framework caches laid-out texts by font name and text, so a second language in the
// same process would reuse the first one's layouts. Run it with HOME pointing at a
// throw-away folder: it writes the language setting as start-up does.

#include "App/MainContentComponent.h"
#include "App/MainWindow.h"
#include "App/TWUpdaterProgressComponent.h"
#include "Device/Common/MidiPorts.h"
#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Editor/ClipboardComponent.h"
#include "Editor/EffectOverviewComponent.h"
#include "Editor/EffectPedalComponent.h"
#include "Editor/EditorPageComponent.h"
#include "Editor/EffectPickerComponent.h"
#include "EffectLibrary/EffectPageComponent.h"
#include "EffectLibrary/EffectPropertiesComponent.h"
#include "EffectLibrary/EffectRecords.h"
#include "Server/ServerConnection.h"
#include "Server/ServerRecords.h"
#include "Device/Common/CommandDescription.h"
#include "IRLibrary/IRPageComponent.h"
#include "IRLibrary/IRPoolComponent.h"
#include "IRLibrary/IRPropertiesComponent.h"
#include "IRLibrary/WavRefusal.h"
#include "PatchLibrary/PatchGroupPropertiesComponent.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PatchPoolComponent.h"
#include "PatchLibrary/PatchPropertiesComponent.h"
#include "PatchLibrary/PoolTree.h"
#include "PatchLibrary/SavePatchDialogComponent.h"
#include "Utils/ParsingUtils.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/DemoEffects.h"
#include "VirtualPedal/VirtualPedal.h"
#include "Shell/AppSettings.h"
#include "Shell/LoadingIndicatorComponent.h"
#include "Shell/MessageText.h"
#include "Shell/News/NewsPageComponent.h"
#include "Shell/QsImageButton.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/TWEditableLabelCellComponent.h"
#include "Shell/TWImageComponent.h"
#include "Shell/TWImages.h"
#include "Shell/TWInlineEditableTableListBox.h"
#include "Shell/TWTransparentButton.h"
#include "Shell/TunerComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/AppUtils.h"
#include "Utils/PropertyKeys.h"
#include "VirtualPedal/PortSelection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// The ground of the sheets and of the tuner pictures. The tree and menu drawings in Widgets() and
// the dialogs of shootContent() repeat 28, 32, 38 as literals, so a change of colour has to be
// made there as well.
const juce::Colour kWindowColour(28, 32, 38);
const juce::Colour kCaptionColour(140, 140, 140);

// Hover and press are mouse states: the framework resets them when a button reaches the
// screen without the mouse on it. The state is kept here and put back just before the
// snapshot.
const juce::Identifier kShownState("galleryShownState");

// Sets the state at once and also notes it on the button, where RestoreShownStates finds it later.
// A button shown this way has to be photographed through shoot() or shootWidgets(), which do the
// restoring.
void ShowInState(juce::Button& button, juce::Button::ButtonState state)
{
    button.getProperties().set(kShownState, (int) state);
    button.setState(state);
}

// Walks the children depth first; the component passed in is not looked at itself. Call it right
// before the snapshot, with no settle() between, or the message loop could reset the states again.
void RestoreShownStates(juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        // The test for the property matters: a missing one would read as 0, and buttons that were
        // never given a state would be set to that value.
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getProperties().contains(kShownState))
            button->setState((juce::Button::ButtonState) (int) button->getProperties()[kShownState]);
        RestoreShownStates(*child);
    }
}

// A function rather than a constant, since a font at namespace scope would be made before
// initialise() has set up the look and feel.
juce::Font CaptionFont()
{
    return TonewrightLookAndFeel::GetAppFont(12.0f, juce::Font::plain);
}

// A page of the gallery: items laid out left to right in rows, each with a caption
// under it, on the window background.
class Sheet : public juce::Component
{
public:
    // Fixes the width; the height grows with the items, so a sheet has no size until the first
    // add().
    explicit Sheet(int sheetWidth)
        : width(sheetWidth)
    {
    }

    // Puts the item at the running position, wraps to a new row when it does not fit, and takes
    // ownership. On a sheet 800 wide, items of 72 get cells of 100 and start at 16, 132, 248 and
    // so on: the sixth ends at 596 + 100 = 696, the seventh would end at 812, past 800 - 16, and
    // wraps.
    template <typename ComponentType>
    ComponentType& add(const juce::String& caption, std::unique_ptr<ComponentType> item, int w, int h)
    {
        const int cellWidth = std::max(w, kMinimumCaptionWidth);
        // The second condition keeps an item wider than the sheet in the row it starts; without it
        // such an item would leave an empty row above itself.
        if (x + cellWidth > width - kGap && x > kGap)
        {
            x = kGap;
            // The next row starts below the tallest item of this one, its caption strip and a gap.
            y += rowHeight + kCaption + kGap;
            rowHeight = 0;
        }
        // Narrow items sit in the middle of a cell wide enough for their caption.
        item->setBounds(x + (cellWidth - w) / 2, y, w, h);
        addAndMakeVisible(*item);
        // The caption spans the whole cell, not just the item, and starts two pixels under the
        // item.
        captions.push_back({ caption, { x, y + h + 2, cellWidth, kCaption - 2 } });
        x += cellWidth + kGap;
        rowHeight = std::max(rowHeight, h);
        // Taken before the move, after which `item` is null. The component itself stays where it
        // is on the heap, so the returned reference holds as long as the sheet lives.
        auto& ref = *item;
        items.push_back(std::move(item));
        // Resized with each item, so that the sheet's local bounds, which are what the snapshot
        // takes, include the last row with its caption.
        setSize(width, y + rowHeight + kCaption + kGap);
        return ref;
    }

    // Does nothing while the current row is empty, so a call right after another one, or on a new
    // sheet, leaves no blank row.
    void newRow()
    {
        if (x > kGap)
        {
            x = kGap;
            y += rowHeight + kCaption + kGap;
            rowHeight = 0;
        }
    }

    void paint(juce::Graphics& g) override { g.fillAll(kWindowColour); }

    // Drawn after the children, so that an item reaching into the caption strip cannot cover the
    // text.
    void paintOverChildren(juce::Graphics& g) override
    {
        g.setColour(kCaptionColour);
        g.setFont(CaptionFont());
        for (const auto& caption : captions)
            g.drawFittedText(caption.text, caption.area, juce::Justification::centredTop, 2);
    }

private:
    static constexpr int kGap = 16;
    static constexpr int kCaption = 30;
    static constexpr int kMinimumCaptionWidth = 100;

    struct Caption
    {
        juce::String text;
        juce::Rectangle<int> area;
    };

    int width;
    int x = kGap;
    int y = kGap;
    int rowHeight = 0;
    // Owns the components; the Component base only holds plain pointers to its children. A
    // component that is destroyed takes itself out of its parent, so the base is left with no
    // dangling child.
    std::vector<std::unique_ptr<juce::Component>> items;
    std::vector<Caption> captions;
};

// A component that paints with a function (for look-and-feel drawings that belong to no
// widget of their own).
class Painted : public juce::Component
{
public:
    // The function is kept and run at each paint, long after the code that made the sheet has
    // returned. Lambdas given to it must therefore capture locals by value.
    explicit Painted(std::function<void(juce::Graphics&, Painted&)> paintFunction)
        : paintWith(std::move(paintFunction))
    {
    }

    void paint(juce::Graphics& g) override { paintWith(g, *this); }

private:
    std::function<void(juce::Graphics&, Painted&)> paintWith;
};

// The four pictures of a button in the order QsImageButton::setImages is given them. A juce::Image
// is a counted reference to its pixels, so copying a set is cheap.
struct ImageSet
{
    const char* name;
    juce::Image off, over, on, disabled;
};

// FourStateButtons() takes the "Eject" set by its position, index 5, so a new set belongs at the
// end or that index has to move with it.
std::vector<ImageSet> ButtonImageSets()
{
    return {
        { "IR", TW_IMAGE(Nav_IR_BTN_OFF_png), TW_IMAGE(Nav_IR_BTN_MO_png), TW_IMAGE(Nav_IR_BTN_ON_png),
          TW_IMAGE(Nav_IR_BTN_DIS_png) },
        { "Effect", TW_IMAGE(Nav_Effect_BTN_OFF_png), TW_IMAGE(Nav_Effect_BTN_MO_png),
          TW_IMAGE(Nav_Effect_BTN_ON_png), TW_IMAGE(Nav_Effect_BTN_DIS_png) },
        { "Patch", TW_IMAGE(Nav_Patch_BTN_OFF_png), TW_IMAGE(Nav_Patch_BTN_MO_png), TW_IMAGE(Nav_Patch_BTN_ON_png),
          TW_IMAGE(Nav_Patch_BTN_DIS_png) },
        { "Editor", TW_IMAGE(Nav_Editor_BTN_OFF_png), TW_IMAGE(Nav_Editor_BTN_MO_png),
          TW_IMAGE(Nav_Editor_BTN_ON_png), TW_IMAGE(Nav_Editor_BTN_DIS_png) },
        { "News", TW_IMAGE(Nav_News_BTN_OFF_png), TW_IMAGE(Nav_News_BTN_MO_png), TW_IMAGE(Nav_News_BTN_ON_png),
          TW_IMAGE(Nav_News_BTN_DIS_png) },
        { "Eject", TW_IMAGE(Eject_BTN_OFF_png), TW_IMAGE(Eject_BTN_MO_png), TW_IMAGE(Eject_BTN_ON_png),
          TW_IMAGE(Eject_BTN_DIS_png) },
        { "Reload", TW_IMAGE(Reconnect_BTN_OFF_png), TW_IMAGE(Reconnect_BTN_MO_png), TW_IMAGE(Reconnect_BTN_ON_png),
          TW_IMAGE(Reconnect_BTN_DIS_png) },
        { "Emulation", TW_IMAGE(Device_Selector_BTN_OFF_png), TW_IMAGE(Device_Selector_BTN_MO_png),
          TW_IMAGE(Device_Selector_BTN_ON_png), TW_IMAGE(Device_Selector_BTN_DIS_png) },
    };
}

// One row for each picture set with the four states side by side, then a row of the same states
// with a text label.
std::unique_ptr<Sheet> FourStateButtons()
{
    auto sheet = std::make_unique<Sheet>(800);
    // The mouse state and the toggle are separate: the column "down / toggled on" leaves the mouse
    // state normal and gets its look from the toggle alone.
    struct State
    {
        const char* caption;
        juce::Button::ButtonState state;
        bool toggled;
        bool enabled;
    };
    const State states[] = { { "normal", juce::Button::buttonNormal, false, true },
                             { "mouse over", juce::Button::buttonOver, false, true },
                             { "down / toggled on", juce::Button::buttonNormal, true, true },
                             { "disabled", juce::Button::buttonNormal, false, false } };
    for (const auto& set : ButtonImageSets())
    {
        sheet->newRow();
        for (const auto& s : states)
        {
            auto button = std::make_unique<QsImageButton>(set.name);
            button->setImages(set.off, set.over, set.on, set.disabled);
            button->setToggleState(s.toggled, juce::dontSendNotification);
            button->setEnabled(s.enabled);
            // Comes after setEnabled(), because a change of enablement makes the framework work
            // the mouse state out anew and would undo it.
            ShowInState(*button, s.state);
            sheet->add(juce::String(set.name) + ": " + s.caption, std::move(button), set.off.getWidth() / 2,
                       set.off.getHeight() / 2);
        }
    }

    // With the label option: the text above the picture, in the label colour of each state.
    sheet->newRow();
    // A copy, since the vector it is taken from is a temporary that is gone after this line.
    const auto eject = ButtonImageSets()[5];
    for (const auto& s : states)
    {
        auto button = std::make_unique<QsImageButton>("label");
        button->setButtonText(TRANS("Eject"));
        button->showLabel = true;
        button->setColour(QsImageButton::labelColourId, juce::Colour(212, 236, 243));
        button->setColour(QsImageButton::labelOverColourId, juce::Colours::white);
        button->setColour(QsImageButton::labelDownColourId, juce::Colour(247, 170, 103));
        button->setColour(QsImageButton::labelDisabledColourId, juce::Colour(90, 98, 108));
        button->setImages(eject.off, eject.over, eject.on, eject.disabled);
        button->setToggleState(s.toggled, juce::dontSendNotification);
        button->setEnabled(s.enabled);
        ShowInState(*button, s.state);
        sheet->add(juce::String("label: ") + s.caption, std::move(button), 72, 52);
    }
    return sheet;
}

// A small table whose name cells edit in place.
class DemoTable : public TWInlineEditableTableListBox, public juce::TableListBoxModel
{
public:
    // The base starts without a model: its constructor runs before the TableListBoxModel part of
    // this object exists. setModel() comes last, when the columns are in place.
    DemoTable()
        : TWInlineEditableTableListBox("irs", nullptr)
    {
        // The ids 1, 2 and 3 are what paintCell() and refreshComponentForCell() go by, not the
        // columns' positions.
        getHeader().addColumn("Fav", 1, 44);
        getHeader().addColumn("Name", 2, 200, 30, -1, juce::TableHeaderComponent::defaultFlags);
        getHeader().addColumn("Slot", 3, 80);
        // Marks the Name column in the header as sorted. Nothing here reorders `names`, so the
        // rows stay in the order they are written below.
        getHeader().setSortColumnId(2, true);
        setHeaderHeight(32);
        setRowHeight(30);
        setModel(this);
    }

    int getNumRows() override { return (int) names.size(); }

    void paintRowBackground(juce::Graphics& g, int row, int, int, bool selected) override
    {
        g.fillAll(selected ? juce::Colour(61, 82, 125) : (row % 2 == 0 ? juce::Colour(212, 220, 226)
                                                                         : juce::Colour(196, 205, 212)));
    }

    // Paints the Slot column alone, with numbers counted from one. The names are drawn by the cell
    // components and the Fav column stays blank.
    void paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool) override
    {
        if (columnId == 3)
        {
            g.setColour(juce::Colours::black);
            g.setFont(TonewrightLookAndFeel::GetAppFont(14.0f, juce::Font::plain));
            g.drawText(juce::String(row + 1), 0, 0, width, height, juce::Justification::centred);
        }
    }

    // By the framework's contract the table hands back the component it last got for a cell, and
    // this method must reuse it or delete it. Returning null leaves the cell to paintCell().
    juce::Component* refreshComponentForCell(int row, int columnId, bool, juce::Component* existing) override
    {
        if (columnId != 2)
        {
            delete existing;
            return nullptr;
        }
        // The cast holds because column 2 is the one column that gets a component, and it is of
        // this one type.
        auto* cell = static_cast<TWEditableLabelCellComponent*>(existing);
        if (cell == nullptr)
        {
            cell = new TWEditableLabelCellComponent(*this);
            cell->setCharacterLimit(20);
        }
        // Needed on each refresh, not just for a new cell: the table reuses its components for
        // other rows while scrolling.
        cell->setRowAndColumn(row, columnId);
        return cell;
    }

    // The column is ignored, since just the names can be edited. The row indexes the vector
    // unchecked, so it must be below getNumRows().
    juce::String getText(int, int row) const override { return names[(size_t) row]; }
    void setText(int, int row, const juce::String& text) override { names[(size_t) row] = text; }

    std::vector<juce::String> names { "Small Room", "Plate 2", "Spring Tank", "Cab 4x12 Vintage" };
};

// Adds a slider from 0 to 100 without a text box. A symmetric one stands in the middle at 50, the
// others at 70, so that the filled part can be seen.
void AddSlider(Sheet& sheet, const juce::String& caption, juce::Slider::SliderStyle style, bool symmetric,
               bool enabled, int w, int h)
{
    auto slider = std::make_unique<juce::Slider>(style, juce::Slider::NoTextBox);
    slider->setRange(0.0, 100.0);
    slider->setValue(symmetric ? 50.0 : 70.0, juce::dontSendNotification);
    // A factor of 1.0 keeps the scale linear. What the call changes is the symmetric flag, which a
    // look and feel can ask for through isSymmetricSkew() when it draws the slider.
    if (symmetric)
        slider->setSkewFactor(1.0, true);
    slider->setColour(juce::Slider::thumbColourId, juce::Colour(33, 145, 175));
    slider->setColour(juce::Slider::backgroundColourId, juce::Colour(40, 47, 57));
    slider->setEnabled(enabled);
    sheet.add(caption, std::move(slider), w, h);
}

// Puts one of each small control on a sheet, in its different states. The table is shown here
// without an editor; shootWidgets() opens it once the sheet is on screen, since the editor needs
// the focus.
std::unique_ptr<Sheet> Widgets()
{
    auto sheet = std::make_unique<Sheet>(1000);

    auto& table = sheet->add("table list box with in-place editing (row 2 editing)", std::make_unique<DemoTable>(),
                             330, 160);
    // Selects the first row while shootWidgets() edits the second, so the picture shows both looks
    // at once.
    table.selectRow(0);

    auto radioOn = std::make_unique<juce::ToggleButton>(TRANS("Japanese"));
    radioOn->setToggleState(true, juce::dontSendNotification);
    radioOn->setColour(juce::ToggleButton::textColourId, juce::Colour(212, 236, 243));
    sheet->add("toggle on", std::move(radioOn), 160, 22);
    auto radioOff = std::make_unique<juce::ToggleButton>("English");
    radioOff->setColour(juce::ToggleButton::textColourId, juce::Colour(212, 236, 243));
    sheet->add("toggle off", std::move(radioOff), 160, 22);

    for (const bool on : { true, false })
    {
        auto box = std::make_unique<QsImageButton>("check");
        // The "off" picture serves for the mouse-over state too and the "on" picture for the
        // disabled one, so hovering does not change the box.
        box->setImages(TW_IMAGE(Prefs_Checkbox_OFF_png), TW_IMAGE(Prefs_Checkbox_OFF_png),
                       TW_IMAGE(Prefs_Checkbox_ON_png), TW_IMAGE(Prefs_Checkbox_ON_png));
        box->setToggleState(on, juce::dontSendNotification);
        sheet->add(on ? "checkbox on" : "checkbox off", std::move(box), 18, 18);
    }

    sheet->newRow();
    struct TransparentCase
    {
        const char* caption;
        juce::Button::ButtonState state;
        bool toggled;
        bool enabled;
    };
    for (const auto& c : { TransparentCase { "text button", juce::Button::buttonNormal, false, true },
                           TransparentCase { "text button, mouse over", juce::Button::buttonOver, false, true },
                           TransparentCase { "text button, toggled on", juce::Button::buttonNormal, true, true },
                           TransparentCase { "text button, disabled", juce::Button::buttonNormal, false, false } })
    {
        auto button = std::make_unique<TWTransparentButton>();
        button->setButtonText(TRANS("Cancel"));
        button->setColour(juce::TextButton::textColourOffId, juce::Colour(140, 140, 140));
        button->setColour(juce::TextButton::textColourOnId, juce::Colour(247, 170, 103));
        button->setToggleState(c.toggled, juce::dontSendNotification);
        button->setEnabled(c.enabled);
        ShowInState(*button, c.state);
        sheet->add(c.caption, std::move(button), 110, 24);
    }
    for (const bool over : { false, true })
    {
        auto button = std::make_unique<juce::TextButton>(TRANS("OK"));
        if (over)
            ShowInState(*button, juce::Button::buttonOver);
        sheet->add(over ? "framework button, mouse over" : "framework button", std::move(button), 70, 26);
    }

    sheet->newRow();
    auto picture = std::make_unique<TWImageComponent>("device");
    // Read from a file in the install folder, so this picture depends on that folder being in
    // place when the tool runs.
    picture->setImage(juce::ImageFileFormat::loadFrom(
        juce::File(AppUtils::GetInstallPath()).getChildFile("PX70QR_Plus.png")));
    sheet->add("image view (device picture)", std::move(picture), 255, 87);
    auto silhouette = std::make_unique<TWImageComponent>("silhouette");
    silhouette->setImage(TW_IMAGE(Nav_Effect_BTN_ON_png));
    silhouette->setColour(TWImageComponent::overlayColourId, juce::Colour(33, 145, 175));
    sheet->add("image view with overlay colour", std::move(silhouette), 72, 72);
    auto spinner = std::make_unique<LoadingIndicatorComponent>();
    sheet->add("loading indicator", std::move(spinner), 80, 80);

    sheet->newRow();
    AddSlider(*sheet, "rotary (pan)", juce::Slider::RotaryHorizontalVerticalDrag, true, true, 54, 54);
    AddSlider(*sheet, "rotary (level)", juce::Slider::RotaryHorizontalVerticalDrag, false, true, 54, 54);
    AddSlider(*sheet, "rotary, disabled", juce::Slider::RotaryHorizontalVerticalDrag, false, false, 54, 54);
    AddSlider(*sheet, "linear", juce::Slider::LinearHorizontal, false, true, 180, 24);
    AddSlider(*sheet, "bar", juce::Slider::LinearBar, false, true, 180, 24);
    AddSlider(*sheet, "bar, disabled", juce::Slider::LinearBar, false, false, 180, 24);

    sheet->newRow();
    auto editor = std::make_unique<juce::TextEditor>("editor");
    editor->setText(TRANS("Importing IRs..."));
    sheet->add("text editor", std::move(editor), 200, 28);
    auto combo = std::make_unique<juce::ComboBox>("combo");
    // Item ids start at 1, because the combo box takes 0 to mean that nothing is selected.
    combo->addItem("440 Hz", 1);
    combo->setSelectedId(1, juce::dontSendNotification);
    sheet->add("combo box", std::move(combo), 120, 26);

    sheet->newRow();
    sheet->add("tree open / closed, popup item icon-only / text",
               std::make_unique<Painted>([](juce::Graphics& g, Painted& self) {
                   // Asks the component for its look and feel, which leads to the default one set
                   // in initialise(), so the drawing is the application's own.
                   auto& lf = self.getLookAndFeel();
                   g.fillAll(juce::Colour(28, 32, 38));
                   // The last two arguments are "open" and "mouse over": the first box is open,
                   // the second closed with the mouse on it.
                   lf.drawTreeviewPlusMinusBox(g, { 0.0f, 0.0f, 28.0f, 28.0f }, juce::Colour(28, 32, 38), true, false);
                   lf.drawTreeviewPlusMinusBox(g, { 30.0f, 0.0f, 28.0f, 28.0f }, juce::Colour(28, 32, 38), false, true);
                   juce::DrawableImage icon(TW_IMAGE(Favorite_Icon_ON_png));
                   g.setColour(juce::Colour(28, 32, 38));
                   // The flags are separator, active, highlighted, ticked and submenu. This item
                   // is highlighted and ticked and has an icon without text; the next one is
                   // highlighted, not ticked, and has text without an icon.
                   lf.drawPopupMenuItem(g, { 70, 0, 64, 64 }, false, true, true, true, false, {}, {}, &icon, nullptr);
                   lf.drawPopupMenuItem(g, { 140, 0, 160, 24 }, false, true, true, false, false, TRANS("Cancel"), {},
                                        nullptr, nullptr);
               }),
               300, 64);
    return sheet;
}

// Shows a document window and an alert as children of a sheet, so that their frames are drawn into
// its picture like those of other components.
std::unique_ptr<Sheet> Windows()
{
    auto sheet = std::make_unique<Sheet>(900);
    auto window = std::make_unique<juce::DocumentWindow>("Quorva for PX-70QR+", kWindowColour,
                                                         juce::DocumentWindow::allButtons, false);
    // A native title bar would be drawn by the system and be missing from a component snapshot.
    window->setUsingNativeTitleBar(false);
    window->setTitleBarHeight(24);
    sheet->add("title bar and window buttons", std::move(window), 400, 80);

    auto alert = std::make_unique<juce::AlertWindow>("Quorva for PX-70QR+", TRANS("Invalid IR data."),
                                                     juce::MessageBoxIconType::NoIcon);
    alert->addButton(TRANS("OK"), 1);
    // Read after addButton(), which lays the alert out again, and before the move in the call
    // below, after which `alert` is null.
    const int alertWidth = alert->getWidth();
    const int alertHeight = alert->getHeight();
    sheet->add("alert box", std::move(alert), alertWidth, alertHeight);
    return sheet;
}

// The placeholder of the device lists for one state, over a list's background.
std::unique_ptr<Sheet> DeviceStateSheet(DeviceState state)
{
    // 1032 is the item's 1000 plus a gap of 16 on both sides, just enough for it to fit its row.
    auto sheet = std::make_unique<Sheet>(1032);
    sheet->add(juce::String("drawDeviceStateInfo, state ") + juce::String((int) state) + " (" + DeviceStateName(state) + ")",
               std::make_unique<Painted>([state](juce::Graphics& g, Painted& self) {
                   g.fillAll(juce::Colour(40, 47, 57));
                   TonewrightLookAndFeel::drawDeviceStateInfo(g, self.getWidth(), self.getHeight(), state);
               }),
               1000, 300);
    return sheet;
}

// Shows the interface's pictures at half their pixel size. The navigation bar and the tuner pieces
// are drawn by hand; the rest stand in image views, captioned with their names.
std::unique_ptr<Sheet> Images()
{
    auto sheet = std::make_unique<Sheet>(1100);
    sheet->add("navigation bar background, logo", std::make_unique<Painted>([](juce::Graphics& g, Painted& self) {
                   // From here on, coordinates are in picture pixels, two to a screen pixel. That
                   // is why the fill covers twice the component's size, and why the logo's margin
                   // of 40 appears as 20.
                   g.addTransform(juce::AffineTransform::scale(0.5f));
                   g.setTiledImageFill(TW_IMAGE(Nav_BG_png), 0, 0, 1.0f);
                   g.fillRect(0, 0, self.getWidth() * 2, self.getHeight() * 2);
                   const auto logo = TW_IMAGE(Velk_Logo_png);
                   g.drawImageAt(logo, 2 * self.getWidth() - logo.getWidth() - 40, 60);
               }),
               1000, 98);
    sheet->newRow();

    struct Named
    {
        const char* name;
        juce::Image image;
    };
    const Named images[] = {
        { "Favorite_Icon_ON", TW_IMAGE(Favorite_Icon_ON_png) },
        { "Prefs_Radio_On", TW_IMAGE(Prefs_Radio_On_png) },
        { "Prefs_Radio_OFF", TW_IMAGE(Prefs_Radio_OFF_png) },
        { "Prefs_Checkbox_ON", TW_IMAGE(Prefs_Checkbox_ON_png) },
        { "Prefs_Checkbox_OFF", TW_IMAGE(Prefs_Checkbox_OFF_png) },
        { "Pedal_Knob_Pan_BG", TW_IMAGE(Pedal_Knob_Pan_BG_png) },
        { "Pedal_Knob_Vol_BG", TW_IMAGE(Pedal_Knob_Vol_BG_png) },
        { "Alert_Icon", TW_IMAGE(Alert_Icon_png) },
        { "TunerC_Arrow_Flat_ON", TW_IMAGE(TunerC_Arrow_Flat_ON_png) },
        { "TunerC_Arrow_Flat_OFF", TW_IMAGE(TunerC_Arrow_Flat_OFF_png) },
        { "TunerC_Arrow_Sharp_ON", TW_IMAGE(TunerC_Arrow_Sharp_ON_png) },
        { "TunerC_Arrow_Sharp_OFF", TW_IMAGE(TunerC_Arrow_Sharp_OFF_png) },
        { "TunerC_Flat_icon_lt", TW_IMAGE(TunerC_Flat_icon_lt_png) },
    };
    for (const auto& named : images)
    {
        auto view = std::make_unique<TWImageComponent>(named.name);
        view->setImage(named.image);
        sheet->add(named.name, std::move(view), named.image.getWidth() / 2, named.image.getHeight() / 2);
    }

    // The black-and-white tuner's pieces sit on the pedal display's light background.
    sheet->newRow();
    sheet->add("black-and-white tuner images (ON row, OFF row)", std::make_unique<Painted>([](juce::Graphics& g, Painted&) {
                   g.fillAll(juce::Colour(190, 204, 176));
                   // Seven pieces against six in the row below: the flat sign, last in the list,
                   // has no OFF picture. The order is the same in both, so a piece's two states
                   // stand under each other when they are equally wide.
                   const juce::Image on[] = { TW_IMAGE(Tuner_LED_Rect_ON_png), TW_IMAGE(Tuner_LED_Left_ON_png),
                                              TW_IMAGE(Tuner_InTune_ON_png), TW_IMAGE(Tuner_LED_Right_ON_png),
                                              TW_IMAGE(Tuner_Arrow_Flat_ON_png), TW_IMAGE(Tuner_Arrow_Sharp_ON_png),
                                              TW_IMAGE(Tuner_Flat_Sign_png) };
                   const juce::Image off[] = { TW_IMAGE(Tuner_LED_Rect_OFF_png), TW_IMAGE(Tuner_LED_Left_OFF_png),
                                               TW_IMAGE(Tuner_InTune_OFF_png), TW_IMAGE(Tuner_LED_Right_OFF_png),
                                               TW_IMAGE(Tuner_Arrow_Flat_OFF_png), TW_IMAGE(Tuner_Arrow_Sharp_OFF_png) };
                   int x = 8;
                   for (const auto& image : on)
                   {
                       // Scaled first and moved afterwards, so x and y are in screen pixels; the
                       // step below uses half the picture's width for the same reason.
                       g.drawImageTransformed(image, juce::AffineTransform::scale(0.5f).translated((float) x, 8.0f));
                       x += image.getWidth() / 2 + 10;
                   }
                   x = 8;
                   for (const auto& image : off)
                   {
                       g.drawImageTransformed(image, juce::AffineTransform::scale(0.5f).translated((float) x, 44.0f));
                       x += image.getWidth() / 2 + 10;
                   }
               }),
               260, 76);

    auto device = std::make_unique<TWImageComponent>("PX70QR_Plus");
    device->setImage(juce::ImageFileFormat::loadFrom(
        juce::File(AppUtils::GetInstallPath()).getChildFile("PX70QR_Plus.png")));
    sheet->add("PX70QR_Plus.png (resources folder)", std::move(device), 255, 87);
    return sheet;
}

// Writes the image as a PNG and returns whether that worked; a folder that cannot be written to
// makes it false.
bool Save(const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream opens an existing file at its end, so without this the new picture would
    // be added behind that of an earlier run.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// A whole WAV file of a few silent samples for the pool's pictures: the pool refuses a file
// that ends before its samples, and that refusal's message would come up before, and in the
// place of, the messages the gallery shows.
void WriteSilentWav(const juce::File& file)
{
    // 48 samples of two bytes are 96 bytes of data after 44 bytes of header: a file of 140 bytes.
    constexpr int kSamples = 48;
    constexpr int kDataBytes = kSamples * 2;
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    // The 36 are WAVE (4), the format chunk (8 + 16) and the data chunk's head (8). With 96 bytes
    // of samples the size is 132, the length of the file less its first eight bytes. If it did not
    // match, the pool could take the file for one that is damaged or still being written.
    out.writeInt(36 + kDataBytes);
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1); // PCM
    out.writeShort(1); // mono
    out.writeInt(48000);
    // Bytes per second: the sample rate times two bytes for one 16-bit channel. The next two
    // fields are the two bytes per frame and the 16 bits per sample, so the three must change
    // together.
    out.writeInt(48000 * 2);
    out.writeShort(2);
    out.writeShort(16);
    out.write("data", 4);
    out.writeInt(kDataBytes);
    for (int i = 0; i < kSamples; ++i)
        out.writeShort(0);
    // Replaces what an earlier run may have left under this name instead of adding to it.
    file.replaceWithData(out.getData(), out.getDataSize());
}

// Does the whole run inside initialise(), on the message thread. Each picture is made the same
// way: build the component or open the dialog, let the message loop run for a while with settle(),
// take the snapshot, save it and report it. The exit code is 0 when each picture was written, 1
// when something failed and 2 for wrong arguments.
class ScreenshotsApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quorva for PX-70QR+"; }
    const juce::String getApplicationVersion() override { return "1.0.0.16"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        const juce::StringArray arguments = getCommandLineParameterArray();
        // Checked before anything is created, so a wrong call leaves no files behind.
        if (arguments.size() != 2 || (arguments[1] != "en" && arguments[1] != "ja"))
        {
            std::fprintf(stderr, "usage: quorva_screenshots <output folder> <en|ja>\n");
            setApplicationReturnValue(2);
            // quit() just asks the message loop to end, so the return after it is what keeps the
            // rendering from starting.
            quit();
            return;
        }
        // getChildFile() takes a full path as it stands, so the folder may be given relative to
        // the current directory or in full.
        const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile(arguments[0]);
        const juce::String language = arguments[1];

        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = "settings";
        options.osxLibrarySubFolder = "Application Support";
        // Has to come before the first use of the user settings in renderLanguage(), since these
        // options decide where their file lies.
        GetAppSettings()->setStorageParameters(options);

        // Made before the first component, so that fonts and colours are the application's from
        // the start.
        lookAndFeel = std::make_unique<TonewrightLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());

        // The language names a subfolder, so the English and the Japanese run can share one output
        // folder.
        const bool ok = renderLanguage(language, output.getChildFile(language));

        // The framework keeps a plain pointer to the default look and feel. It is cleared here,
        // before shutdown() deletes the object behind it.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        setApplicationReturnValue(ok ? 0 : 1);
        quit();
    }

    // Also runs after a call with wrong arguments, when there is no look and feel yet; resetting
    // the empty pointer does nothing then.
    void shutdown() override
    {
        lookAndFeel.reset();
        AppSettings::Close();
    }

private:
    // Takes the pictures one after another and returns whether they all succeeded.
    bool renderLanguage(const juce::String& language, const juce::File& folder)
    {
        // As start-up does: the language setting, then the translation.
        GetAppSettings()->getUserSettings()->setValue(PropertyKeys::Language, language);
        // English needs no mapping: TRANS() gives back the text it was called with, and those
        // texts are the English ones. The same happens in the Japanese run if the translation file
        // is not there.
        if (language == "ja")
        {
            const juce::File translation(AppUtils::GetLocalizationFile());
            if (translation.existsAsFile())
                juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(translation, false));
        }
        folder.createDirectory();
        bool ok = true;
        // The call stands left of `&& ok` here and below. The other way round, the first failure
        // would skip every picture after it; like this the run goes on and reports each one.
        ok = shoot(*FourStateButtons(), folder.getChildFile("four_state_buttons.png")) && ok;
        ok = shootWidgets(folder.getChildFile("widgets.png")) && ok;
        ok = shoot(*Images(), folder.getChildFile("images.png")) && ok;
        ok = shoot(*Windows(), folder.getChildFile("windows.png")) && ok;
        // Counts through the states as integers, so the enumerators between these two have to be
        // consecutive. The number also goes into the file name.
        for (int state = Offline; state <= FirmwareUpdating; ++state)
            ok = shoot(*DeviceStateSheet((DeviceState) state),
                       folder.getChildFile("device_state_" + juce::String(state) + ".png"))
                 && ok;

        ok = shootDialog(std::make_unique<TWDialogComponent>(TRANS("Invalid IR data."), true, false), TRANS("Error"),
                         folder.getChildFile("dialog_ok.png"))
             && ok;
        ok = shootDialog(std::make_unique<TWDialogComponent>(TRANS("Invalid IR data."), true, true), TRANS("Error"),
                         folder.getChildFile("dialog_ok_cancel.png"))
             && ok;
        ok = shootDialog(std::make_unique<TWDialogComponent>(TRANS("Updating Effects..."), false, false),
                         "Quorva for PX-70QR+", folder.getChildFile("dialog_waiting.png"))
             && ok;
        ok = shootDialog(std::make_unique<TWDialogComponent>(
                             TRANS("1. Please check that a compatible VELK device is connected to this computer via "
                                   "USB cable."),
                             true, false),
                         "Quorva for PX-70QR+", folder.getChildFile("dialog_long_message.png"))
             && ok;
        auto progress = std::make_unique<TWDialogProgressbar>(TRANS("Importing IRs..."));
        // Set before the dialog is shown; the 800 ms that shootDialog() waits let the bar reach 40
        // percent.
        progress->getHandle()->setProgress(0.4);
        ok = shootDialog(std::move(progress), "Quorva for PX-70QR+", folder.getChildFile("dialog_progress.png")) && ok;
        // Each of the next five calls makes a controller of its own and is finished with it before
        // the following one starts, and shootMainWindow() comes after them all.
        ok = shootTuners(folder) && ok;
        ok = shootPatchPool(folder) && ok;
        ok = shootIRPoolNames(folder) && ok;
        ok = shootEffectPage(folder) && ok;
        ok = shootNewsPage(folder.getChildFile("news_page.png")) && ok;
        ok = shootMainWindow(folder.getChildFile("main_window_connected.png")) && ok;
        return ok;
    }

    // The application's main window on the virtual pedal, once the pedal is connected. Last,
    // since the window's content shuts the application's controller down when it goes.
    bool shootMainWindow(const juce::File& file)
    {
        // Comes before the window, which is to find the virtual pedal's ports in place when it
        // starts up.
        SetDefaultMidiPorts(SelectMidiPorts());
        auto window = std::make_unique<MainWindow>("Quorva for PX-70QR+");
        // The pedal connects after its pause of five seconds.
        for (int i = 0; i < 200 && !TW::Device()->IsConnected(); ++i)
            settle(100);
        // Half a second more, so that the window can take in the new connection before it is
        // photographed.
        settle(500);
        // Gates all the pictures below: without a pedal none of them is tried and the result is a
        // failure.
        const bool connected = TW::Device()->IsConnected();
        const bool saved = connected && Save(window->createComponentSnapshot(window->getLocalBounds()), file);
        // Each picture gets a variable of its own rather than one long && chain, so one that fails
        // does not keep the following ones from being taken.
        const bool irSaved = connected && shootIRPage(*window, file.getSiblingFile("ir_page_user_slots.png"));
        const bool patchPageSaved = connected && shootPatchPage(*window, file.getSiblingFile("patch_page.png"));
        const bool dialogsSaved = connected && shootShellDialogs(*window, file.getParentDirectory());
        const bool editorSaved = connected && shootEditorParts(file.getParentDirectory());
        const bool saveChangesSaved = connected && shootSaveChanges(file.getSiblingFile("save_changes.png"));
        // Goes after the last use of TW::Device(): closing the window shuts its controller down.
        window.reset();
        if (!connected)
            std::printf("the virtual pedal did not connect\n");
        return report(saved, file) && irSaved && patchPageSaved && dialogsSaved && editorSaved && saveChangesSaved;
    }

    // The windows of the Version, Preferences and device-settings commands on the connected
    // pedal and the firmware updater in its states.
    bool shootShellDialogs(juce::DocumentWindow& window, const juce::File& folder)
    {
        // The commands are methods of the main content, so the window is of use here only if it
        // holds that type.
        auto* content = dynamic_cast<MainContentComponent*>(window.getContentComponent());
        if (content == nullptr)
            return false;
        bool ok = true;
        // Each method opens a window and has to return while it is still open, since shootModal()
        // looks for it afterwards. shootModal() also closes it, so that the next command starts
        // with none.
        const std::pair<void (MainContentComponent::*)(), const char*> commands[] = {
            { &MainContentComponent::showAboutWindow, "about.png" },
            { &MainContentComponent::showSettingsWindow, "preferences.png" },
            { &MainContentComponent::showDeviceSettingsWindow, "device_settings.png" },
        };
        for (const auto& [show, name] : commands)
        {
            (content->*show)();
            ok = shootModal(folder.getChildFile(name)) && ok;
        }

        // For each picture, the notices the updater gets and in what order, as status and value.
        // The third one, for example, is told status 1 with 1.0 and then status 2; the first gets
        // none and shows the window as it opens.
        const std::pair<std::vector<std::pair<int, float>>, const char*> updates[] = {
            { {}, "firmware_updater_start.png" },
            { { { 1, 0.6f } }, "firmware_updater_running.png" },
            { { { 1, 1.0f }, { 2, 1.0f } }, "firmware_updater_complete.png" },
            { { { 1, 0.2f }, { 3, 0.0f } }, "firmware_updater_error.png" },
        };
        for (const auto& [notices, name] : updates)
        {
            // Not deleted here: it must live on while shootModal() takes its picture, and that
            // call then closes its window.
            auto* updater = new TWUpdaterProgressComponent();
            updater->show();
            for (const auto& [status, value] : notices)
                updater->FirmwareUpdater((TonewrightDeviceDelegate::FirmwareUpdateStatus) status, value);
            ok = shootModal(folder.getChildFile(name)) && ok;
        }

        return ok;
    }

    // Both tuners with a reading. Before the main window: the controller here is the only one
    // while it lives.
    bool shootTuners(const juce::File& folder)
    {
        bool ok = true;
        // A controller of their own, never connected, holds the readings the tuners show.
        TW readings(nullptr);
        readings.globalData.tuner.colorTuner = true;
        readings.globalData.tuner.type = 1;
        readings.globalData.tuner.flatSteps = 1;
        readings.globalData.tuner.calibration = 5;
        readings.globalData.tuner.tunerDataLsb.store(3);
        readings.globalData.tuner.tunerDataMsb.store(48); // -3 cents
        ColorTunerComponent colour(readings);
        ok = shootTuner(colour, folder.getChildFile("tuner_colour.png")) && ok;
        // Changed only after the colour tuner has been photographed, because both tuners are built
        // on the same readings.
        readings.globalData.tuner.type = 0;
        readings.globalData.tuner.tunerDataMsb.store(7); // position 7: in tune
        BWTunerComponent blackAndWhite(readings);
        ok = shootTuner(blackAndWhite, folder.getChildFile("tuner_bw.png")) && ok;
        return ok;
    }

    // The modal window on screen, then closed.
    bool shootModal(const juce::File& file)
    {
        // The dialog has just been asked for; this lets it open and paint before it is looked up.
        settle(300);
        // Null when nothing is modal or the modal component is no dialog window. The picture is
        // then reported as failed.
        auto* window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
        const bool saved = window != nullptr && Save(window->createComponentSnapshot(window->getLocalBounds()), file);
        // Runs after a failure too, or the window left open would be found in place of the next
        // one. Closing is finished by the message loop, hence the wait that follows.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        settle(200);
        return report(saved, file);
    }

    // A tuner on the window's background, as the Editor page shows it.
    bool shootTuner(TunerComponent& tuner, const juce::File& file)
    {
        struct Backdrop : juce::Component
        {
            void paint(juce::Graphics& g) override { g.fillAll(kWindowColour); }
        } sheet;
        // The tuner's 560 x 60 with a margin of 10 all round.
        sheet.setSize(580, 80);
        tuner.setBounds(10, 10, 560, 60);
        sheet.addAndMakeVisible(tuner);
        const bool saved = shoot(sheet, file);
        // The tuner belongs to the caller and outlives this local backdrop, so it is taken out
        // before the backdrop goes.
        sheet.removeChildComponent(&tuner);
        return saved;
    }

    // A module icon as the pedal's colour icons look: a rounded tile with a short label.
    static juce::Image GalleryIcon(juce::Colour colour, const juce::String& label, int width = 68)
    {
        // The last argument clears the image, so the area around the rounded tile stays
        // transparent.
        juce::Image image(juce::Image::ARGB, width, 80, true);
        juce::Graphics g(image);
        g.setColour(colour);
        // A margin of 2 at the sides and 8 above and below: the default width of 68 gives a square
        // tile of 64 x 64, and a width of 120 gives a tile of 116 x 64.
        g.fillRoundedRectangle(2.0f, 8.0f, static_cast<float>(width - 4), 64.0f, 10.0f);
        g.setColour(juce::Colours::white);
        g.setFont(TonewrightLookAndFeel::GetAppFont(22.0f, juce::Font::bold));
        g.drawText(label, 2, 8, width - 4, 64, juce::Justification::centred, false);
        return image;
    }

    // Module records for the editor parts' pictures: on the pedal, with icons and loads.
    struct GalleryModule
    {
        const char* fileName;
        const char* displayName;
        const char* category;
        uint32_t id;
        float load;
        juce::Colour colour;
        const char* label;
    };

    // Puts eight module records into the device's effect list and returns pointers to them. The
    // list holds the records, so the pointers are good until shootEditorParts() removes them
    // again. The order matters, since shootClipboard() picks modules by index.
    static std::vector<VfmEffect*> AddGalleryModules(TW& device)
    {
        const GalleryModule modules[] = {
            { "GL_COMP.VF2", "Studio Comp", "DYNAMICS", 0x01000110, 48.0f, juce::Colour(0xff3f8fc4), "CMP" },
            { "GL_GATE.VF2", "Noise Gate", "DYNAMICS", 0x01000111, 12.0f, juce::Colour(0xff3f8fc4), "NG" },
            { "GL_OD.VF2", "Tube Drive", "DRIVE", 0x02000112, 96.0f, juce::Colour(0xffd0743a), "OD" },
            { "GL_FUZZ.VF2", "Octa Fuzz", "DRIVE", 0x02000113, 134.0f, juce::Colour(0xffd0743a), "FZ" },
            { "GL_CHO.VF2", "Wide Chorus", "MODULATION", 0x03000114, 71.0f, juce::Colour(0xff6aa84f), "CH" },
            { "GL_DLY.VF2", "Tape Echo", "DELAY", 0x07000115, 110.0f, juce::Colour(0xff8e6bbf), "DLY" },
            { "GL_LOOP.VF2", "Phrase Loop", "LOOPER", 0x1F000116, 60.0f, juce::Colour(0xff9a9a9a), "LP" },
            { "GL_LOOP2.VF2", "Long Loop", "LOOPER", 0x1F000117, 90.0f, juce::Colour(0xff9a9a9a), "LP2" },
        };
        std::vector<VfmEffect*> created;
        for (const auto& m : modules)
        {
            auto* effect = device.fxInfo.effects.CreateVfm(m.fileName, 100, nullptr);
            // A record that could not be made is left out, which the caller notices by the count.
            if (effect == nullptr)
                continue;
            effect->id = m.id;
            effect->displayName = m.displayName;
            effect->categoryName = m.category;
            effect->dspLoad = m.load;
            effect->deviceStatus = VfmEffect::kOnDevice;
            // Takes the pedal's own support data, so that the modules fit the pedal they are shown
            // on.
            effect->support = device.GetGlobalData().supportVfm;
            effect->icon.image = std::make_shared<juce::Image>(GalleryIcon(m.colour, m.label));
            created.push_back(effect);
        }
        return created;
    }

    // The chain overview in each mode, the effect picker with dimmed types and the
    // clipboard with dimmed and overloaded rows.
    bool shootEditorParts(const juce::File& folder)
    {
        auto& device = *TW::Device();
        // What the Editor and Effect pages read from the pedal before they show anything.
        for (const uint64_t id : { TWCommand::SupportVfm, TWCommand::SupportPatch, TWCommand::FxProductInfo })
        {
            CommandDescription description;
            description.id = id;
            // Caught for each command by itself, so that one that fails is printed and the others
            // are still sent.
            try
            {
                device.ExecuteCommand(description);
            }
            catch (const std::exception& error)
            {
                std::printf("%s\n", error.what());
            }
        }
        const auto modules = AddGalleryModules(device);
        // Eight is the number of rows in AddGalleryModules(); fewer means that a record could not
        // be made.
        bool ok = modules.size() == 8;

        // Wide enough for one overview of 495 in a row: a second one would start at 527 and end
        // far past the edge, so the five modes stand under each other.
        auto sheet = std::make_unique<Sheet>(560);
        // Indexed by `mode`, in step with the cases of the switch below. Mode 0 has no case and
        // shows the chain untouched.
        const char* captions[] = { "Chain", "Add", "Delete", "Clip", "Chain (dragging)" };
        for (int mode = 0; mode < 5; ++mode)
        {
            auto overview = std::make_unique<EffectOverviewComponent>(&device);
            overview->setSize(495, 60);
            // The ids count from 1, while entryLeft() and entryWidth() below take positions
            // counted from 0: position 3 is the "CH" entry with id 4.
            int id = 1;
            overview->addEffect(id++, GalleryIcon(juce::Colour(0xff3f8fc4), "CMP"), false, false, false, false, -1);
            overview->addEffect(id++, GalleryIcon(juce::Colour(0xffd0743a), "OD", 120), true, false, false, false, -1);
            overview->addEffect(id++, {}, false, true, false, false, -1);
            overview->addEffect(id++, GalleryIcon(juce::Colour(0xff6aa84f), "CH"), false, false, true, false, -1);
            overview->addEffect(id++, {}, false, false, false, true, -1);
            overview->addEffect(id++, GalleryIcon(juce::Colour(0xff8e6bbf), "DLY"), false, false, false, false, -1);
            // Kept because add() takes the unique_ptr; the sheet then keeps the overview alive, so
            // this pointer is good for the rest of the loop.
            auto* raw = overview.get();
            sheet->add(captions[mode], std::move(overview), 495, 60);
            // Makes a mouse event at x, halfway down the overview's 60 pixels, so the handlers can
            // be called directly without a real mouse. `down` puts the left button into the
            // modifiers and `dragged` marks the mouse as having moved since the press.
            const auto at = [raw](int x, bool down, bool dragged) {
                auto source = juce::Desktop::getInstance().getMainMouseSource();
                const auto mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
                return juce::MouseEvent(source, { static_cast<float>(x), 30.0f }, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, raw,
                                        raw, juce::Time::getCurrentTime(), { static_cast<float>(x), 30.0f },
                                        juce::Time::getCurrentTime(), 1, dragged);
            };
            // The right edge of the second entry, where the Add mode is shown with the mouse
            // between two entries.
            const int right1 = raw->entryLeft(1) + raw->entryWidth(1);
            switch (mode)
            {
            case 1:
                raw->setEditMode(EffectOverviewComponent::Add);
                raw->mouseMove(at(right1, false, false));
                break;
            case 2:
                raw->setEditMode(EffectOverviewComponent::Delete);
                raw->mouseMove(at(raw->entryLeft(3) + 10, false, false));
                break;
            case 3:
                raw->setEditMode(EffectOverviewComponent::Clip);
                raw->mouseMove(at(raw->entryLeft(0) + 10, false, false));
                // A click on the first entry, then a press on the second that is dragged on by 20
                // pixels and let go: the order of calls a real mouse would cause.
                raw->mouseDown(at(raw->entryLeft(0) + 10, true, false));
                raw->mouseUp(at(raw->entryLeft(0) + 10, false, false));
                raw->mouseDown(at(raw->entryLeft(1), true, false));
                raw->mouseDrag(at(raw->entryLeft(1) + 20, true, true));
                raw->mouseUp(at(raw->entryLeft(1) + 20, false, true));
                break;
            case 4:
                raw->mouseMove(at(raw->entryLeft(0) + 10, false, false));
                // No mouseUp() follows, so the snapshot catches the entry while it is being
                // dragged.
                raw->mouseDown(at(raw->entryLeft(0) + 10, true, false));
                raw->mouseDrag(at(raw->entryLeft(0) + 20, true, true));
                raw->mouseDrag(at(raw->entryLeft(0) + 40, true, true));
                break;
            default:
                break;
            }
        }
        ok = shoot(*sheet, folder.getChildFile("editor_effect_overview.png")) && ok;

        // Dimmed types: a looper is in the edited patch already, so no second one fits.
        if (auto* patch = device.GetSelectedPatch())
            patch->values[DevicePatch::kLooperUnits] = 1;
        // The id is that of "Tube Drive" in AddGalleryModules(), which gives the picker a current
        // effect to show.
        EffectPickerComponent picker(static_cast<int>(0x02000112), 0, &device);
        picker.getCategoryList().selectRow(picker.getCategoryModel().getNumRows() - 1);
        // Delivers the category's change at once; the type list has to hold the new category's
        // rows before its first row can be selected.
        picker.getCategoryModel().dispatchPendingMessages();
        settle(50);
        picker.getTypeList().selectRow(0);
        ok = shoot(picker, folder.getChildFile("editor_effect_picker.png")) && ok;
        // Takes back the looper count set for the picker, so that the pictures after this one see
        // the patch without it.
        if (auto* patch = device.GetSelectedPatch())
            patch->values[DevicePatch::kLooperUnits] = 0;

        ok = shootClipboard(device, modules, folder.getChildFile("editor_clipboard.png")) && ok;
        ok = shootPedals(device, folder.getChildFile("editor_pedals.png")) && ok;
        ok = shootEditorPage(device, folder) && ok;
        // Done last, because the clipboard, pedal and editor pictures above are taken while the
        // records are in the list; the pointers in `modules` must not be used after this.
        for (auto* effect : modules)
            device.fxInfo.effects.Remove(effect);
        return ok;
    }

    // The Editor page on the connected pedal: its pedals given the looks of a single unit,
    // a two-slot effect, an empty unit, a missing effect, an overflow and the looper; then
    // with Max on, with both tuners in place of the overview, and its effect picker.
    bool shootEditorPage(TW& device, const juce::File& folder)
    {
        using Pedal = EffectPedalComponent;
        bool ok = true;
        EditorPageComponent page(&device);
        page.setSize(1280, 720);
        // Fills the list first; without rows there would be nothing to select.
        page.getPatchList().updateData();
        // "Crunch 1", chosen in the list as a user would: the pedal loads it for editing.
        page.getPatchList().selectRow(1, false, true);
        // Waits until the pedal names patch 1 as selected, at most 50 x 100 ms = 5 seconds, and
        // goes on in any case.
        for (int i = 0; i < 50 && device.GetPatchInfo().selected != 1; ++i)
            settle(100);
        settle(500);
        // Reads the page's content anew, now that the chosen patch has been loaded. The made-up
        // records below go in after this, since an update would replace them.
        page.updateData();
        settle(200);

        // A switched-on effect with four knobs. Their values climb in steps of 15 (30, 45, 60, 75
        // of 100), so that each knob points elsewhere.
        const auto record = [](const char* name, const char* category, uint32_t flags) {
            UIEffect e;
            e.name = name;
            e.categoryName = category;
            e.valid = 1;
            e.on = 1;
            e.flags = flags;
            const char* names[] = { "GAIN", "TONE", "LEVEL", "MIX" };
            for (int k = 0; k < 4; ++k)
            {
                UIParameter p;
                p.name = names[k];
                p.info.maxValue = 100;
                p.value = static_cast<uint32_t>(30 + 15 * k);
                p.valueText = std::to_string(p.value);
                e.parameters.push_back(p);
            }
            return e;
        };
        std::vector<UIEffect> singles { record("Tube Drive", "DRIVE", 0), record("BYPASS", "", Pedal::kEmptyUnit),
                                        record("Lost Fx", "", Pedal::kMissingEffect),
                                        record("Octa Fuzz", "DRIVE", Pedal::kOverLimitA) };
        auto looper = record("Phrase Loop", "LOOPER", Pedal::kLooperEffect);
        looper.looperState = 3;
        singles.push_back(looper);
        const auto wide = record("Wide Chorus", "MOD", Pedal::kABSides);
        size_t next = 0;
        for (auto* pedal : page.getPedals())
        {
            // Single pedals take the five records in turn, starting over when there are more
            // pedals than records; the halves of a two-slot effect all get the wide one. The
            // record is written straight into the pedal, so UpdateUI() has to follow to show it.
            pedal->getEffect() = pedal->getType() == Pedal::Single ? singles[next++ % singles.size()] : wide;
            pedal->UpdateUI();
        }
        ok = shoot(page, folder.getChildFile("editor_page.png")) && ok;

        // Sent synchronously, so that the page has already changed its layout when shoot() runs.
        // It is switched back below for the pictures that follow.
        page.getMaxButton().setToggleState(true, juce::sendNotificationSync);
        ok = shoot(page, folder.getChildFile("editor_page_max.png")) && ok;
        page.getMaxButton().setToggleState(false, juce::sendNotificationSync);

        // Remembered because the flag belongs to the shared device data; it is put back after the
        // two tuner pictures.
        const bool colour = device.globalData.tuner.colorTuner;
        for (const bool colourTuner : { true, false })
        {
            device.globalData.tuner.colorTuner = colourTuner;
            // Called after the flag is set, since the flag decides which of the two tuners is
            // shown.
            page.showTuner(true);
            ok = shoot(page, folder.getChildFile(colourTuner ? "editor_page_tuner_colour.png" : "editor_page_tuner_bw.png"))
                 && ok;
        }
        device.globalData.tuner.colorTuner = colour;
        page.showTuner(false);

        page.showEffectPicker(0);
        settle(300);
        auto* window = page.getPickerWindow();
        const auto pickerFile = folder.getChildFile("editor_page_picker.png");
        // A picker that did not open gives a null window, which is reported as a failed picture
        // and not dereferenced.
        ok = report(window != nullptr && Save(window->createComponentSnapshot(window->getLocalBounds()), pickerFile),
                    pickerFile)
             && ok;
        // The picker has to be gone before `page`, a local of this function, is destroyed on
        // return.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        settle(100);
        return ok;
    }

    // The effect pedals in their states: one unit, both halves of a two-slot effect, an
    // empty unit, a missing effect, a processing overflow, the looper, the play box, an
    // EQ, a tempo note and the output unit.
    bool shootPedals(TW& device, const juce::File& file)
    {
        using Pedal = EffectPedalComponent;
        const auto parameter = [](const char* name, const char* text, uint16_t maximum, uint32_t value) {
            UIParameter p;
            p.name = name;
            p.valueText = text;
            p.info.maxValue = maximum;
            p.value = value;
            return p;
        };
        // The plain record the cases start from: valid, switched on, with four parameters. Each
        // case then changes only what its look needs.
        const auto effect = [&](const char* name, const char* category, uint32_t flags) {
            UIEffect e;
            e.name = name;
            e.categoryName = category;
            e.valid = 1;
            e.on = 1;
            e.flags = flags;
            e.parameters = { parameter("GAIN", "70", 100, 70), parameter("TONE", "45", 100, 45),
                             parameter("LEVEL", "80", 100, 80), parameter("MIX", "30", 100, 30) };
            return e;
        };
        struct Shown
        {
            const char* caption;
            Pedal::Type type;
            UIEffect record;
        };
        // push_back() copies the record, so `single`, `wide` and `looper` can be changed and added
        // again without touching the pictures already listed.
        std::vector<Shown> shown;
        auto single = effect("Tube Drive", "DRIVE", 0);
        single.parameters[1].attrC = 1; // moved by the expression pedal
        single.parameters[3] = parameter("MODE", "VINT", 2, 1);
        single.parameters[3].attrA = 1;
        shown.push_back({ "Single", Pedal::Single, single });
        auto wide = effect("Wide Chorus", "MOD", Pedal::kABSides);
        wide.secondOn = 1;
        shown.push_back({ "Two-slot, left", Pedal::DoubleLeft, wide });
        wide.secondOff = 1;
        wide.parameters[0].name = "RATE";
        wide.parameters[1].attrB = 1;
        shown.push_back({ "Two-slot, right", Pedal::DoubleRight, wide });
        // Copied from the finished `single`, so its marked second knob and its MODE switch also
        // appear in the switched-off look.
        auto off = single;
        off.on = 0;
        shown.push_back({ "Switched off", Pedal::Single, off });
        shown.push_back({ "Bypassed (empty unit)", Pedal::Single, effect("BYPASS", "", Pedal::kEmptyUnit) });
        shown.push_back({ "Missing effect", Pedal::Single, effect("Lost Fx", "", Pedal::kMissingEffect) });
        shown.push_back({ "Processing overflow", Pedal::Single, effect("Octa Fuzz", "DRIVE", Pedal::kOverLimitA) });
        auto looper = effect("Phrase Loop", "LOOPER", Pedal::kLooperEffect);
        looper.looperState = 3;
        shown.push_back({ "Looper, recording", Pedal::Single, looper });
        looper.looperState = 8;
        shown.push_back({ "Looper, stopped", Pedal::Single, looper });
        looper.name = "Long Loop";
        looper.looperState = 5;
        shown.push_back({ "Two-slot looper, left", Pedal::DoubleLeft, looper });
        shown.push_back({ "Two-slot looper, right", Pedal::DoubleRight, looper });
        shown.push_back({ "Play box", Pedal::Single, effect("Drum Box", "RHYTHM", Pedal::kPlayBox) });
        auto eq = effect("Graphic EQ", "EQ", Pedal::kEqStyle);
        // The bands run from 0 to 24 with 12 in the middle: 16 is shown as +4, 10 as -2 and 12 as
        // 0.
        eq.parameters = { parameter("100Hz", "+4", 24, 16), parameter("400Hz", "-2", 24, 10),
                          parameter("1.6k", "0", 24, 12), parameter("LEVEL", "80", 100, 80) };
        eq.parameters[3].info.flags = 0x8000;
        shown.push_back({ "EQ", Pedal::Single, eq });
        auto echo = effect("Tape Echo", "DELAY", 0);
        echo.parameters[0] = parameter("TIME", "", 0, 0);
        echo.parameters[0].noteCode = 0x192E;
        echo.parameters[0].isTempoParam = 1;
        echo.parameters[1] = parameter("REPEAT", "", 0, 0);
        echo.parameters[1].noteCode = 25;
        echo.parameters[1].noteMultiplier = 2;
        echo.parameters[3].name = "Dummy";
        shown.push_back({ "Tempo notes", Pedal::Single, echo });
        shown.push_back({ "Output unit", Pedal::Single, effect("OUTPUT", "", Pedal::kOutputUnit) });

        // Four pedals of 240 fit in a row: the fourth ends at 784 + 240 = 1024, and a fifth would
        // pass 1044. Both two-slot pairs fall on the second and third place of a row, so their
        // halves stand side by side.
        auto sheet = std::make_unique<Sheet>(1060);
        int slot = 0;
        for (auto& item : shown)
        {
            auto pedal = std::make_unique<Pedal>(nullptr, 0, slot++, item.type, &device);
            pedal->getEffect() = item.record;
            pedal->UpdateUI();
            // Made a std::string because comparing two char pointers would compare addresses, not
            // text.
            if (std::string(item.caption) == "Two-slot, left")
                pedal->selected = 1; // its picker is open
            sheet->add(item.caption, std::move(pedal), 240, 264);
        }
        return shoot(*sheet, file);
    }

    // Writes real clip files into the clips folder, shows them in a clipboard and then deletes the
    // whole folder, which is one reason why the tool needs a throw-away home.
    bool shootClipboard(TW& device, const std::vector<VfmEffect*>& modules, const juce::File& file)
    {
        const auto folder = ClipboardComponent::getClipsDirectory();
        folder.createDirectory();
        const auto support = device.GetGlobalData().supportPatch;
        struct Clip
        {
            const char* name;
            std::vector<size_t> modules;
            bool otherPedal;
        };
        // The numbers are positions in `modules`: "Clean Amb" with 0, 4 and 5 holds Studio Comp,
        // Wide Chorus and Tape Echo.
        const Clip clips[] = {
            { "Clean Amb", { 0, 4, 5 }, false },
            { "Lead Boost", { 2, 3 }, false },
            { "Old Rig", { 1, 2 }, true },
            { "Big Loop", { 6, 5, 3 }, false },
        };
        auto clipboard = std::make_unique<ClipboardComponent>(&device);
        for (const auto& c : clips)
        {
            ClipboardData data;
            data.name = c.name;
            // Inverting the flags makes each bit differ from the pedal's, so that "Old Rig"
            // appears as a clip from another pedal. The mask stays the pedal's.
            data.supportFlags = c.otherPedal ? ~support.flags : support.flags;
            data.supportMask = support.mask;
            for (const auto index : c.modules)
                data.effectIds.push_back(modules[index]->id);
            // Saved with the effect ids alone; the pointers to the records are filled in
            // afterwards, for the row on screen.
            const auto clipFile = device.SaveClipboardFile(folder.getChildFile(juce::String(c.name) + ".vpcd"), data);
            clipboard->add(clipFile);
            for (const auto index : c.modules)
                data.effectRecords.push_back(modules[index]);
            // Addresses the row that add() has just appended, the last one.
            clipboard->setRecordForTesting(clipboard->getNumRows() - 1, data);
        }
        clipboard->setPatchPowerUse(0.7f);
        // 35 pixels and four rows of 67, one for each clip: 303 in all.
        clipboard->setSize(409, 35 + 4 * 67);
        clipboard->selectRow(1);
        const bool saved = shoot(*clipboard, file);
        // The clipboard goes before the files it lists are deleted.
        clipboard.reset();
        folder.deleteRecursively();
        return saved;
    }

    // The IR page scrolled to the user's slots, with a selected slot and a pool that holds a
    // group and an IR.
    bool shootIRPage(juce::DocumentWindow& window, const juce::File& file)
    {
        auto* content = dynamic_cast<MainContentComponent*>(window.getContentComponent());
        // Gives null when the content or the page is of another type, and the picture then counts
        // as failed.
        auto* page = content != nullptr ? dynamic_cast<IRPageComponent*>(content->Page(MainContentComponent::kIRPage)) : nullptr;
        if (page == nullptr)
            return report(false, file);
        // The pool takes files by path, so there have to be real ones. They are deleted again once
        // the picture is taken.
        const auto sources = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("ir-gallery");
        sources.createDirectory();
        juce::StringArray group;
        for (const char* name : { "Plate Reverb.wav", "Spring Tank.wav", "Small Room.wav" })
        {
            WriteSilentWav(sources.getChildFile(name));
            group.add(sources.getChildFile(name).getFullPathName());
        }
        WriteSilentWav(sources.getChildFile("Celestion Blue.wav"));
        auto& pool = page->getPool();
        // Three files saved in one call make the group, one file alone makes a loose entry. The
        // group is saved first, so it is the root's item 0, which is opened below.
        pool.save(group, -1, {});
        pool.save({ sources.getChildFile("Celestion Blue.wav").getFullPathName() }, -1, {});
        if (auto* groupItem = pool.getRootItem()->getSubItem(0))
            groupItem->setOpen(true);
        auto& list = page->getList();
        // Scrolls down until row 56 is in view, then back only as far as row 47 needs, so the
        // stretch between them is on screen. Row 51, selected next, lies in it; `true` there keeps
        // the selection from scrolling again.
        list.scrollToEnsureRowIsOnscreen(56);
        list.scrollToEnsureRowIsOnscreen(47);
        list.selectRow(51, true);
        settle(300);
        const bool saved = Save(window.createComponentSnapshot(window.getLocalBounds()), file);
        sources.deleteRecursively();
        return report(saved, file);
    }

    // The Patch page, hidden in this configuration, drawn at the size it would have: the
    // pedal's patches with a selected row beside a pool holding a backup of them.
    bool shootPatchPage(juce::DocumentWindow& window, const juce::File& file)
    {
        auto* content = dynamic_cast<MainContentComponent*>(window.getContentComponent());
        auto* page = content != nullptr ? content->PatchPage() : nullptr;
        if (page == nullptr)
            return report(false, file);
        // Leaves out the top 98 pixels, the height in which Images() draws the navigation bar.
        page->setBounds(content->getLocalBounds().withTrimmedTop(98));
        // Only a shown Patch page has the pedal's patches read: read them as it would.
        std::thread reader([] {
            // Runs on a thread of its own, so that the message loop goes on in the settle() calls
            // below while the commands wait for the pedal.
            auto* device = TW::Device();
            // Exceptions have to be caught in here: one that left the thread's function would end
            // the whole program.
            try
            {
                for (const uint64_t id : { TWCommand::SupportPatch, TWCommand::PatchInfo })
                {
                    CommandDescription description;
                    description.id = id;
                    device->ExecuteCommand(description);
                }
                device->loadPatches();
            }
            catch (const std::exception& e)
            {
                std::printf("the patches could not be read: %s\n", e.what());
            }
        });
        // Ends at 100 patches or after 100 x 100 ms = 10 seconds, whichever comes first.
        for (int i = 0; i < 100 && TW::Device()->GetPatchInfo().patches.size() < 100; ++i)
            settle(100);
        // Waits for the reader even when the loop ran out of time. A std::thread destroyed without
        // a join ends the program, and the list below is to be filled from a finished read.
        reader.join();
        page->getList().updateData();
        // Follows the reading of the patches, which are what it puts into the pool.
        page->backupAll();
        page->getList().selectRow(2, true);
        settle(500);
        const bool saved = Save(page->createComponentSnapshot(page->getLocalBounds()), file);
        return report(saved, file);
    }

    // The common way to photograph a component that is no dialog. The component stays the
    // caller's; it is on the desktop only for the length of this call.
    bool shoot(juce::Component& component, const juce::File& file)
    {
        // On the desktop, so that focus, fonts and window-dependent drawing are real.
        component.addToDesktop(0);
        component.setVisible(true);
        // Lets the message loop do the layout, the focus change and the first paint. The same
        // events reset the buttons' mouse states, which is why these are restored after the wait
        // and not before it.
        settle(100);
        RestoreShownStates(component);
        const bool saved = Save(component.createComponentSnapshot(component.getLocalBounds()), file);
        // Otherwise the component would stay on screen, over or under the following ones, until
        // its owner deletes it.
        component.removeFromDesktop();
        return report(saved, file);
    }

    // Like shoot(), with one more step between showing the sheet and taking the picture: a table
    // cell is opened for editing.
    bool shootWidgets(const juce::File& file)
    {
        auto sheet = Widgets();
        sheet->addToDesktop(0);
        sheet->setVisible(true);
        // The table makes its cell components while it is laid out; without this wait the search
        // below could find none.
        settle(100);
        // One table cell being edited; its editor has the focus.
        for (auto* child : sheet->getChildren())
            if (auto* table = dynamic_cast<DemoTable*>(child))
                if (auto* cell = dynamic_cast<juce::Label*>(table->getCellComponent(2, 1)))
                    cell->showEditor();
        settle(300);
        // Repeated here because this function does not go through shoot(), and the wait for the
        // cell editor may have reset the states.
        RestoreShownStates(*sheet);
        const bool saved = Save(sheet->createComponentSnapshot(sheet->getLocalBounds()), file);
        sheet->removeFromDesktop();
        return report(saved, file);
    }

    bool shootDialog(std::unique_ptr<TWDialogComponent> dialog, const juce::String& title, const juce::File& file,
                     int height = TWDialogComponent::kMessageHeight)
    {
        // Taken before the dialog is let go: closing the dialog destroys it, and the handle is
        // then the way to learn that this has happened.
        const auto handle = dialog->getHandle();
        // release() hands the dialog over to show(), which keeps it in its window. Nothing here
        // may touch the dialog afterwards.
        dialog.release()->show(title, TWDialogComponent::kMessageWidth, height);
        // Looked up without a wait, so show() must have made the window modal by the time it
        // returns.
        auto* window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
        bool saved = false;
        if (window != nullptr)
        {
            // Long enough for a progress bar to glide to its value.
            settle(800);
            saved = Save(window->createComponentSnapshot(window->getLocalBounds()), file);
        }
        // Also runs when no window was found. The loop after it gives the dialog up to 500 x 10 ms
        // = 5 seconds to close, so that the next call does not find this one still modal.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        for (int i = 0; i < 500 && !handle->wasClosed(); ++i)
            settle(10);
        return report(saved, file);
    }

    // An error message sized as the application sizes it, to its text.
    bool shootError(const juce::String& message, const juce::File& file)
    {
        return shootDialog(std::make_unique<TWDialogComponent>(message, true, false), TRANS("Error"), file,
                           TWDialogComponent::HeightFor(message, 144));
    }

    // The patch pool in a window of its own, with a group, a backup and a loose patch made
    // from the virtual pedal's patches, and its two properties dialogs.
    bool shootPatchPool(const juce::File& folder)
    {
        // Declared before the controller, so it is destroyed after it: the controller holds the
        // pedal's ports.
        VirtualPedal pedal;
        TW controller(pedal.Ports());
        std::vector<DevicePatch> patches;
        // Takes the patches straight from the virtual pedal's memory, so no connection is needed.
        // Entries that do not parse are skipped and the first eight that do are kept.
        for (const auto& bytes : pedal.Area<PatchArea>().Get().memory)
        {
            juce::MemoryBlock block(bytes.data(), bytes.size());
            DevicePatch patch;
            if (ParsingUtils::ParsePatchData(block, patch) && patches.size() < 8)
                patches.push_back(patch);
        }
        // Six are needed: three for the group "Live", two for the backup and one loose patch.
        if (patches.size() < 6)
            return report(false, folder.getChildFile("patch_pool.png"));
        bool ok = true;
        {
            // The block ends the pool's life before the controller is shut down.
            PatchPoolComponent pool(&controller);
            pool.setSize(320, 420);
            pool.save({ &patches[0], &patches[1], &patches[2] }, -1, false, "Live");
            pool.save({ &patches[3], &patches[4] }, -1, true, {});
            pool.save({ &patches[5] }, -1, false, {});
            // Item 0 is "Live", the first thing saved. It is opened before its second patch is
            // selected, so that the selection can be seen.
            pool.getRootItem()->getSubItem(0)->setOpen(true);
            pool.getRootItem()->getSubItem(0)->getSubItem(1)->setSelected(true, true);
            ok = shoot(pool, folder.getChildFile("patch_pool.png")) && ok;

            // The same group as item 0 of the tree, here as the value tree node that the
            // properties dialog works on.
            auto groupNode = pool.getRootItem()->getNode().getChild(0);
            ok = shootContent(std::make_unique<PatchGroupPropertiesComponent>(groupNode), TRANS("Patch Group Properties"),
                              352, 176, folder.getChildFile("patch_group_properties.png"))
                 && ok;
            ok = shootContent(std::make_unique<PatchPropertiesComponent>(&patches[0], &controller),
                              TRANS("Patch Properties"), 352, 347, folder.getChildFile("patch_properties.png"))
                 && ok;
            // The undo manager is shared and outlives the pool, so the steps recorded here are
            // dropped before the pool goes.
            PatchPageComponent::SharedUndoManager()->clearUndoHistory();
        }
        // Removes what the saves above wrote, so that the Patch page photographed later starts
        // with a pool of its own.
        AppUtils::getTonewrightRootDirectory().getChildFile("Patches").deleteRecursively();
        controller.Shutdown();
        return ok;
    }

    // The IR pool in a window of its own holding names in other scripts than the
    // interface's, as files and users bring them: Japanese, Chinese, Korean, Polish,
    // Hebrew, Arabic, Armenian, Georgian, Thai, Devanagari, emoji, letters with marks and a
    // group with a mixed name; the "Rename IR" window of three and the messages that name
    // files which could not be added.
    bool shootIRPoolNames(const juce::File& folder)
    {
        VirtualPedal pedal;
        TW controller(pedal.Ports());
        const auto sources = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("ir-names-gallery");
        sources.createDirectory();
        // Writes a silent WAV under the given name and returns its path. The names are UTF-8
        // literals, and a juce::String made directly from a char pointer would not decode them,
        // hence fromUTF8().
        const auto wav = [&sources](const char* name) {
            const auto file = sources.getChildFile(juce::String::fromUTF8(name) + ".wav");
            WriteSilentWav(file);
            return file.getFullPathName();
        };
        // A pool of its own: the IR page of the other language's gallery leaves its entries.
        const auto emptyPool = [] {
            // Folder and index go together, so that no index is left that lists files which are
            // gone.
            IRPoolComponent::getIRDirectory().deleteRecursively();
            IRPoolComponent::getIndexFile().deleteFile();
        };
        emptyPool();
        bool ok = true;
        {
            IRPoolComponent pool(&controller);
            pool.setSize(300, 420);
            pool.save({ wav("日本語の部屋"), wav("Łąka Ścieżka"), wav("Studio A") }, -1,
                      juce::String::fromUTF8("Cabs 日本 Group"));
            // Letters with combining marks that have no precomposed form.
            const char* const marked = "q\xcc\x88\xcc\x84 q\xcc\x81 e\xcc\xa3\xcc\x81 o\xcc\xa3\xcc\x80 Hall";
            // A save of its own with one file makes a loose entry, as for the names in the loops
            // below. The searches further down rely on that, since they look among the root's
            // direct children.
            pool.save({ wav(marked) }, -1, {});
            for (const char* name : { "录音室混响", "작은 방 리버브", "錄音室 Hall", "غرفة كبيرة", "Մեծ սենյակ", "დიდი ოთახი",
                                      "ห้องใหญ่", "बड़ा कमरा", "Room 🎸😀" })
                pool.save({ wav(name) }, -1, {});
            // Right-to-left names, read in order.
            for (const char* name : { "חדר גדול", "قاعة كبيرة" })
                pool.save({ wav(name) }, -1, {});
            // The group was saved first, so it is item 0; its first entry is selected to show a
            // name in the selection colour.
            if (auto* group = pool.getRootItem()->getSubItem(0))
            {
                group->setOpen(true);
                if (auto* entry = group->getSubItem(0))
                    entry->setSelected(true, true);
            }
            ok = shoot(pool, folder.getChildFile("ir_pool_names.png")) && ok;

            // Finds the loose entry by its name. getChildWithProperty() looks at direct children
            // only and gives an invalid tree when no name matches.
            const auto entry = pool.getRootItem()->getNode().getChildWithProperty(
                "name", juce::String::fromUTF8("录音室混响"));
            ok = shootContent(std::make_unique<IRPropertiesComponent>(entry), TRANS("Rename IR"), 352, 128,
                              folder.getChildFile("ir_rename_names.png"))
                 && ok;
            const auto hebrew = pool.getRootItem()->getNode().getChildWithProperty(
                "name", juce::String::fromUTF8("חדר גדול"));
            ok = shootContent(std::make_unique<IRPropertiesComponent>(hebrew),
                              TRANS("Rename IR"), 352, 128, folder.getChildFile("ir_rename_rtl.png"))
                 && ok;
            // Searched with the very sequence of letters and marks it was saved under, so the
            // entry is found only if the pool has kept the name unchanged.
            const auto withMarks = pool.getRootItem()->getNode().getChildWithProperty(
                "name", juce::String::fromUTF8(marked));
            ok = shootContent(std::make_unique<IRPropertiesComponent>(withMarks), TRANS("Rename IR"), 352, 128,
                              folder.getChildFile("ir_rename_marks.png"))
                 && ok;
            // As with the patch pool, the shared history must not keep steps of a pool that is
            // about to go.
            PatchPageComponent::SharedUndoManager()->clearUndoHistory();
        }
        ok = shootDialog(std::make_unique<TWDialogComponent>(
                             TRANS("These files could not be added to the IR pool:") + "\n"
                                 + juce::String::fromUTF8("日本語の部屋.wav, 录音室混响.wav, 작은 방 리버브.wav, "
                                                        "Մեծ սենյակ.wav, დიდი ოთახი.wav"),
                             true, false),
                         TRANS("Error"), folder.getChildFile("dialog_names.png"))
             && ok;
        ok = shootDialog(std::make_unique<TWDialogComponent>(
                             TRANS("These files could not be added to the IR pool:") + "\n"
                                 + juce::String::fromUTF8("חדר גדול.wav, قاعة كبيرة.wav, Cab 日本 Hall.wav"),
                             true, false),
                         TRANS("Error"), folder.getChildFile("dialog_names_rtl.png"))
             && ok;
        {
            // Long names one after another, each whole on a line with its comma, and two
            // lists of one drop sharing the window.
            juce::StringArray longNames, renamed, notes;
            // Fourteen names, too long to share a line, to show how ShortList() and the height
            // made for the text deal with them.
            for (int i = 1; i <= 14; ++i)
                longNames.add("This is a rather long impulse response file name number " + juce::String(i)
                              + " from a pack.wav");
            ok = shootError(PoolTree::ShortList(TRANS("These files could not be added to the IR pool:"), longNames),
                            folder.getChildFile("dialog_long_names.png"))
                 && ok;
            for (int i = 1; i <= 6; ++i)
            {
                renamed.add(juce::String::fromUTF8("日本語のキャビネット ") + juce::String(i) + ".wav");
                // For i = 1 this gives an arrow, the slot 095 and a quoted name of eleven spaces
                // and "1". Eleven is the length of the Japanese part above, ten characters and a
                // blank, each of which turns into a space.
                notes.add(" " + juce::String::charToString(0x2192) + " " + juce::String(94 + i).paddedLeft('0', 3) + " \""
                          + juce::String::repeatedString(" ", 11) + juce::String(i) + "\"");
            }
            std::vector<MessageText::NameList> parts;
            // Both names are listed and the count says 2, so the list is complete; the empty
            // braces mean that these names carry no notes.
            parts.push_back({ TRANS("No slot was left for these files, which were not imported:"),
                              { "Cab Pack 7.wav", "Cab Pack 8.wav" }, {}, 2, true });
            // `renamed` and `notes` run in parallel: note i belongs to name i, so the two must
            // have the same length.
            parts.push_back({ TRANS("IR names on the pedal hold only these characters:")
                                  + "\nA-Z a-z 0-9 ! % & ' + , - . = _ " + TRANS("and spaces") + "\n"
                                  + TRANS("The other characters of these names became spaces:"),
                              renamed, notes, renamed.size(), true });
            ok = shootDialog(std::make_unique<TWDialogComponent>(MessageText::Compose(parts), true, false),
                             "Quorva for PX-70QR+", folder.getChildFile("dialog_drop_lists.png"),
                             TWDialogComponent::HeightFor(MessageText::Compose(parts), TWDialogComponent::kMessageHeight))
                 && ok;
        }
        // Sized as the application sizes an error, to its text.
        ok = shootError(WavRefusalReason(WavFileCheck::Verdict::StillBeingWritten) + "\n"
                            + "Take 12 (recording).wav, Cab B.wav, Room.wav, ... (4)",
                        folder.getChildFile("dialog_ir_still_being_written.png"))
             && ok;
        // Here and below there is one picture for each reason to refuse a file, in the
        // application's own words for the verdict and with made-up file names.
        ok = shootError(WavRefusalReason(WavFileCheck::Verdict::NotAWav) + "\n" + "Notes Text.wav, Cab B (copy).wav",
                        folder.getChildFile("dialog_ir_not_a_wav.png"))
             && ok;
        ok = shootError(WavRefusalReason(WavFileCheck::Verdict::NoSamples) + "\n" + "Take 13 (recording).wav",
                        folder.getChildFile("dialog_ir_no_samples.png"))
             && ok;
        ok = shootError(WavRefusalReason(WavFileCheck::Verdict::CutShort) + "\n" + "Take 14 (copy).wav",
                        folder.getChildFile("dialog_ir_cut_short.png"))
             && ok;
        ok = shootError(WavRefusalReason(WavFileCheck::Verdict::Empty) + "\n" + "Take 15 (download).wav",
                        folder.getChildFile("dialog_ir_empty.png"))
             && ok;
        ok = shootError(WavRefusalReason(WavFileCheck::Verdict::NoFormat) + "\n" + "Cab C (edited).wav",
                        folder.getChildFile("dialog_ir_no_format.png"))
             && ok;
        ok = shootError(WavRefusalReason(WavFileCheck::Verdict::ZeroSamples) + "\n" + "Take 16 (silence).wav",
                        folder.getChildFile("dialog_ir_zero_samples.png"))
             && ok;
        // The one refusal with a second list: the file that went away, then after an empty line
        // the ones the import no longer reached.
        ok = shootError(WavRefusalReason(WavFileCheck::Verdict::Gone) + "\n" + "Cab B\n\n"
                            + TRANS("The import stopped there, so these files were not imported:") + "\n" + "Room",
                        folder.getChildFile("dialog_ir_gone.png"))
             && ok;
        // Empties the pool a second time, or these names would turn up on the IR page in the main
        // window's pictures.
        emptyPool();
        sources.deleteRecursively();
        controller.Shutdown();
        return ok;
    }

#if QUORVA_GALLERY_MODEL
    // The model record whose modules the pool offers: the ones the demo pedal lacks, one
    // removed, one on the pedal and one the pedal's support refuses.
    static TWModel GalleryModel(const Support& offered)
    {
        struct Entry
        {
            DemoEffects::Module module;
            int32_t status;
            bool compatible;
        };
        std::vector<Entry> entries;
        // The modules the pedal lacks are marked as not on the device and compatible, so they
        // appear as ones that can be added.
        for (const auto& module : DemoEffects::NewModules())
            entries.push_back({ module, VfmEffect::kNotOnDevice, true });
        auto removed = DemoEffects::PedalModules()[2];
        auto onPedal = DemoEffects::PedalModules()[0];
        // Made by hand rather than taken from the demo modules, since it is to be the one that the
        // pedal refuses.
        DemoEffects::Module refused { "GL_SITAR.VF2", 0x09000040, "Sitar Sim", "Acoustic",
                                      "Needs a newer pedal.", 300.0f, 200, 180, 90, false, false, 0 };
        entries.push_back({ removed, VfmEffect::kDeleted, true });
        entries.push_back({ onPedal, VfmEffect::kOnDevice, true });
        entries.push_back({ refused, VfmEffect::kNotOnDevice, false });

        TWModel model;
        // Uses the id of the served device, so that the connected pedal is matched with this
        // model.
        model.id = TW::kServedDeviceId;
        model.name = "Gallery model";
        for (const auto& entry : entries)
        {
            // Names of their own: records of the same file name are shared process-wide.
            VfmEffect* effect = model.effects.CreateVfm("GM_" + entry.module.fileName, 100, nullptr);
            if (effect == nullptr)
                continue;
            // The records are shared across the process, so their fields are written under the
            // list's mutex. It is taken after CreateVfm() has returned and let go at the end of
            // each turn.
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            effect->id = entry.module.id;
            effect->displayName = entry.module.name;
            effect->categoryName = entry.module.category;
            effect->versionText = "1.00";
            effect->text = entry.module.text;
            effect->deviceStatus = entry.status;
            // A compatible module gets the support data the pedal itself reported. The refused one
            // gets empty data with a single flag set below, so that the compatibility check turns
            // it down.
            effect->support = entry.compatible ? offered : Support {};
            if (!entry.compatible)
                effect->support.flags = 0x80000000u;
            effect->parseState = VfmEffect::kParsed;
        }
        return model;
    }
#endif

    // The Effect page on a virtual pedal of its own holding the demo modules: not connected,
    // then connected with a model record in the pool; the properties dialog and the pool's
    // information panel in its states.
    bool shootEffectPage(const juce::File& folder)
    {
        VirtualPedal pedal;
        // Done before the controller connects, so the modules are there when it reads the pedal's
        // list.
        DemoEffects::PutOnPedal(pedal);
        TW controller(pedal.Ports());
        bool ok = true;
        {
            EffectPageComponent page(&controller);
            page.setSize(1280, 640);
            // Taken before Initialize(), while the controller has no connection, which is the
            // state this picture is for.
            ok = shoot(page, folder.getChildFile("effect_page_not_connected.png")) && ok;

            controller.Initialize();
            // At most 150 x 100 ms = 15 seconds. Running out is not handled here: the commands and
            // the check further down make the run fail then.
            for (int i = 0; i < 150 && !controller.IsConnected(); ++i)
                settle(100);
            // One block for the whole sequence, unlike in shootEditorParts(): the steps build on
            // each other, so the first failure ends them and fails the run.
            try
            {
                // What a model switch reads before the page has anything to show.
                controller.ExecuteCommand(CommandDescription::For(TWCommand::SupportVfm));
                controller.ExecuteCommand(CommandDescription::For(TWCommand::FxProductInfo));
                controller.ExecuteCommand(CommandDescription::For(TWCommand::FfsSpace));
                controller.getFxParamInfo(false);
                controller.countFxUsage(false);
            }
            catch (const std::exception& error)
            {
                std::printf("reading the demo modules failed: %s\n", error.what());
                ok = false;
            }
#if QUORVA_GALLERY_MODEL
            // Comes after the SupportVfm command, since the support data handed to the model is
            // what that command has read.
            AddServerModelForTests(ServerConnection::Shared(), GalleryModel(controller.GetGlobalData().supportVfm));
#endif
            settle(300);
            auto& pool = page.getPool();
            // Fills the pool's tree from the model record; the search below goes through the items
            // this makes.
            pool.populatePool();
            juce::TreeViewItem* newModule = nullptr;
            if (auto* root = pool.getTreeView().getRootItem())
                for (int c = 0; c < root->getNumSubItems(); ++c)
                {
                    auto* category = root->getSubItem(c);
                    category->setOpen(true);
                    // Looks at the first module of each category and keeps the first one marked
                    // "new", to have a module that is not on the pedal selected in the picture.
                    if (newModule == nullptr && category->getNumSubItems() > 0
                        && static_cast<EffectPoolItem*>(category->getSubItem(0))->getNode().hasProperty("new"))
                        newModule = category->getSubItem(0);
                }
            if (newModule != nullptr)
                newModule->setSelected(true, true);
            page.getList().updateData();
            page.getList().selectRow(1);
            // An empty page would still be saved as a picture without an error, so missing content
            // is checked for by itself.
            if (!controller.IsConnected() || page.getList().getRows().empty())
            {
                std::printf("the Effect page shows no modules\n");
                ok = false;
            }
            ok = shoot(page, folder.getChildFile("effect_page_connected.png")) && ok;

            // The properties dialog needs the id of a listed effect, and front() of an empty list
            // is undefined.
            if (!page.getList().getRows().empty())
                ok = shootContent(std::make_unique<EffectPropertiesComponent>(page.getList().getRows().front().effectId,
                                                                              &controller),
                                  TRANS("Effect Properties"), 535, 337, folder.getChildFile("effect_properties.png"))
                     && ok;

            // The panel with nothing chosen, and with a module of each status of the pool.
            auto sheet = std::make_unique<Sheet>(980);
            auto empty = std::make_unique<EffectPoolInfoComponent>(&pool);
            empty->SetCurrentSelection(-1);
            sheet->add("Nothing chosen", std::move(empty), 300, 188);
            // Null when the pool has no model for the pedal, as when no model record was added;
            // the sheet then shows just the panel with nothing chosen.
            if (auto* model = ConnectedModel(controller))
                for (VfmEffect* effect : model->effects.Effects())
                {
                    // Works on a copy of the record's fields instead of reading the shared record
                    // while the panel is built.
                    const auto snapshot = EffectSnapshot::Of(*effect);
                    auto panel = std::make_unique<EffectPoolInfoComponent>(&pool);
                    panel->setSize(300, 188);
                    panel->SetCurrentSelection(static_cast<int>(snapshot.id));
                    const char* states[] = { "On the pedal", "Removed", "Not on the pedal", "Incompatible" };
                    // The status is the index into the captions, which therefore have to stay in
                    // the order of the status values. The clamp keeps a status outside 0 to 3 from
                    // reading past the array.
                    const auto caption = juce::String(states[std::clamp(snapshot.status, 0, 3)])
                                         + (TW::isCompatible(snapshot.support, controller.GetGlobalData().supportVfm)
                                                ? ""
                                                : ", refused");
                    sheet->add(caption, std::move(panel), 300, 188);
                }
            ok = shoot(*sheet, folder.getChildFile("effect_pool_panel_states.png")) && ok;
        }
        // After the block, so that the page and its panels are gone before the controller they
        // point to is shut down.
        controller.Shutdown();
#if QUORVA_GALLERY_MODEL
        // The server connection is shared by the whole process, so without this the gallery's
        // model would still be in it when the main window opens.
        ClearServerModelsForTests(ServerConnection::Shared());
#endif
        return ok;
    }

    // The Save Changes dialog for the connected pedal's sixth patch, its destination stepped
    // on to the ninth, in the window the device patch list runs it in.
    bool shootSaveChanges(const juce::File& file)
    {
        auto& device = *TW::Device();
        // Reads what the dialog needs by itself, so this picture does not depend on the Patch page
        // having been photographed before.
        for (const uint64_t id : { TWCommand::SupportPatch, TWCommand::PatchInfo })
        {
            CommandDescription description;
            description.id = id;
            try
            {
                device.ExecuteCommand(description);
            }
            catch (const std::exception& error)
            {
                std::printf("%s\n", error.what());
            }
        }
        // Errors are just printed here; whether enough patches arrived is decided by the count
        // below.
        try
        {
            device.loadPatches();
        }
        catch (const std::exception& error)
        {
            std::printf("%s\n", error.what());
        }
        // Nine are needed: the dialog starts at index 5, the sixth patch, and three steps lead to
        // index 8, the ninth.
        if (device.GetPatchInfo().patches.size() < 9)
            return report(false, file);
        auto dialog = std::make_unique<SavePatchDialogComponent>(5, &device);
        // triggerClick() posts the click instead of running it, so the wait after the loop is what
        // lets the three steps happen.
        for (int i = 0; i < 3; ++i)
            dialog->getNextButton().triggerClick();
        settle(100);
        return shootContent(std::move(dialog), TRANS("Save Changes"), SavePatchDialogComponent::kWidth,
                            SavePatchDialogComponent::kHeight, file);
    }

    // The News page at the main content's page size with a small news index in its link
    // tree. The web view's own window is not part of a component snapshot: its area shows
    // as the browser component paints it.
    bool shootNewsPage(const juce::File& file)
    {
        VirtualPedal pedal;
        TW controller(pedal.Ports());
        // Points at this computer instead of a real server, so that the picture does not depend on
        // the news of the day.
        ServerConnection server("http://127.0.0.1:1", {});
        bool saved = false;
        {
            NewsPageComponent page(nullptr, &controller, &server);
            page.setSize(1280, 602);
            // Built by hand in three levels, news, model and link, and then passed to
            // NewsInfoDownloaded(), the way a downloaded index comes in.
            juce::ValueTree root("news");
            juce::ValueTree model("model");
            model.setProperty("name", "PX-70QR+", nullptr);
            for (const char* name : { "Firmware 2.1", "New patches: Rock", "Tone tips" })
            {
                juce::ValueTree link("link");
                link.setProperty("name", name, nullptr);
                link.setProperty("url", "about:blank", nullptr);
                model.appendChild(link, nullptr);
            }
            root.appendChild(model, nullptr);
            page.NewsInfoDownloaded(root);
            // Goes its own way instead of through shoot(), with a wait of 500 ms rather than 100,
            // to give the browser component time to appear.
            page.addToDesktop(0);
            page.setVisible(true);
            settle(500);
            saved = Save(page.createComponentSnapshot(page.getLocalBounds()), file);
            page.removeFromDesktop();
        }
        // The page, which holds pointers to the controller and the server, has ended with the
        // block above.
        controller.Shutdown();
        return report(saved, file);
    }

    // A properties dialog's content in a modal window as the pool opens it.
    bool shootContent(std::unique_ptr<juce::Component> content, const juce::String& title, int width, int height,
                      const juce::File& file)
    {
        juce::DialogWindow::LaunchOptions options;
        // Set before the launch, because the dialog window takes its first size from its content.
        content->setSize(width, height);
        // The content passes to the window with this, which deletes it when it closes; `content`
        // is null from here on.
        options.content.setOwned(content.release());
        options.dialogTitle = title;
        options.dialogBackgroundColour = juce::Colour(28, 32, 38);
        options.useNativeTitleBar = false;
        options.resizable = false;
        bool saved = false;
        // Opens the window as modal and returns at once, so the picture can be taken while it is
        // open.
        if (auto* window = options.launchAsync())
        {
            window->setTitleBarHeight(24);
            // Sets the size again after the title bar has got its height of 24, so that the
            // content keeps exactly the size asked for.
            window->setContentComponentSize(width, height);
            if (auto* close = window->getCloseButton())
                close->setVisible(false);
            settle(300);
            saved = Save(window->createComponentSnapshot(window->getLocalBounds()), file);
        }
        // Closes the window and with it the content. The wait after it lets that happen before the
        // caller tears down what the content refers to.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        settle(100);
        return report(saved, file);
    }

    // Used in place of sleeping: timers, posted clicks, layout and painting are handled by the
    // message loop on this very thread, so a plain sleep would hold them all up. It runs for the
    // whole time given, even when nothing is left to do.
    static void settle(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    // Prints one line for each picture and hands the result back, so that a caller can report and
    // return in one step.
    static bool report(bool saved, const juce::File& file)
    {
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
        return saved;
    }

    // Has to outlive the components drawn with it, so it is kept for the whole run and dropped in
    // shutdown().
    std::unique_ptr<TonewrightLookAndFeel> lookAndFeel;
};
} // namespace

// Supplies the program's main(), which creates the application object, runs its message loop and
// returns the value set with setApplicationReturnValue().
START_JUCE_APPLICATION(ScreenshotsApplication)

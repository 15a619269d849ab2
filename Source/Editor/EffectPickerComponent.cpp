/*
 * Lets the user choose the effect module of one unit from two linked lists, categories on the left
 * and types on the right. The category model copies the device's modules into a tree; selecting a
 * category hands its subtree to the type model, and selecting an enabled type ends in a device
 * call. The models only send change messages, and the picker, as their listener, refreshes the
 * right list or calls the device. A timer ends the dialog when the unit is gone from the selected
 * patch.
 */
#include "Editor/EffectPickerComponent.h"

#include "Device/TonewrightDevice.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/EffectSnapshot.h"
#include "Utils/Utils.h"

#include <cmath>

namespace
{
const juce::Identifier kName("name");
const juce::Identifier kLoad("load");
const juce::Identifier kEffectId("effectId");
const juce::Identifier kEnabled("enabled");
const juce::Colour kBackground(41, 47, 57);
const juce::Colour kDivider(45, 66, 80);
const juce::Colour kSelectedRow(54, 66, 80);
const juce::Colour kLightText(212, 236, 243);
const juce::Colour kDimmedLoad(106, 118, 121);
const juce::Colour kDimmedName(85, 85, 85);
constexpr int kRowHeight = 20;
} // namespace

// The top byte is the category, which siblings share, so only the rest can order them: 0x05000012
// compares as 0x12 and comes before 0x05000020.
int EffectTypeComparator::compareElements(const juce::ValueTree& first, const juce::ValueTree& second)
{
    const auto low = [](const juce::ValueTree& node) {
        return static_cast<uint32_t>(static_cast<int>(node[kEffectId])) & 0xFFFFFFu;
    };
    const auto a = low(first);
    const auto b = low(second);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// --- Categories -------------------------------------------------------------------------

EffectCategoryModel::EffectCategoryModel(EffectTypeModel* types, int unit, TW* d)
    : device(d)
    , typeModel(types)
{
    buildEffectList(unit);
}

juce::String EffectCategoryModel::LoadText(float power, float capacity)
{
    // Adding 0.5 before the cut to a whole number rounds to the nearest percent: 30 of 80 gives
    // 37.5, then 38.0, and the text is "38%".
    const double percent = static_cast<double>(power) / static_cast<double>(capacity) * 100.0 + 0.5;
    // Without a capacity the pedal gave nothing to divide by.
    if (!(capacity > 0.0f) || !std::isfinite(percent) || std::abs(percent) > 1.0e9)
        return "--%";
    return juce::String(static_cast<long long>(percent)) + "%";
}

// Nothing is cleared first, so this is meant to run once per tree; a second run would append the
// types again.
void EffectCategoryModel::buildEffectList(int unit)
{
    // "0" is also the text that category byte 0 yields below, so a module with that byte lands
    // under BYPASS and the node keeps this name. Being added first makes it row 0.
    auto bypass = effects.getOrCreateChildWithName("0", nullptr);
    bypass.setProperty(kName, "BYPASS", nullptr);
    const float capacity = static_cast<float>(device->GetFxInfo().dspCapacity);
    for (auto* module : device->fxInfo.effects.Effects())
    {
        if (module == nullptr)
            continue;
        // The controller's threads change the records meanwhile.
        const auto record = EffectSnapshot::Of(*module);
        if (record.status != VfmEffect::kOnDevice)
            continue;
        // The top byte in decimal names the category node: id 0x0A000003 goes under "10".
        const auto categoryType = juce::String(static_cast<int>(record.id >> 24));
        auto category = effects.getChildWithName(categoryType);
        if (!category.isValid())
        {
            category = juce::ValueTree(categoryType);
            effects.appendChild(category, nullptr);
        }
        if (!category.hasProperty(kName))
            category.setProperty(kName, juce::String(record.categoryName), nullptr);
        const auto displayName = juce::String(record.shownName).trim();
        // A node type may not be empty.
        juce::ValueTree type(displayName.isNotEmpty() ? displayName : juce::String("-"));
        type.setProperty(kName, displayName, nullptr);
        type.setProperty(kLoad, LoadText(record.power, capacity), nullptr);
        type.setProperty(kEffectId, static_cast<int>(record.id), nullptr);
        // Worked out once for this unit; the picker does not refresh it while it is open.
        type.setProperty(kEnabled, device->CanInsertEffect(record.id, static_cast<uint8_t>(unit)), nullptr);
        category.appendChild(type, nullptr);
        Utils::LogMsg("Adding %s", displayName.toRawUTF8());
    }
    EffectTypeComparator comparator;
    // A ValueTree copy refers to the same node, so sorting the loop variable sorts the tree. The
    // categories themselves stay in the order in which their first module was met.
    for (auto category : effects)
        category.sort(comparator, nullptr, true);
}

void EffectCategoryModel::getCategoryAndEffectIndicesForId(int effectId, int& categoryIndex, int& effectIndex)
{
    for (int c = 0; c < effects.getNumChildren(); ++c)
    {
        const auto category = effects.getChild(c);
        for (int t = 0; t < category.getNumChildren(); ++t)
            if (static_cast<int>(category.getChild(t)[kEffectId]) == effectId)
            {
                categoryIndex = c;
                effectIndex = t;
                return;
            }
    }
}

int EffectCategoryModel::getNumRows()
{
    return effects.getNumChildren();
}

void EffectCategoryModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
    {
        g.setColour(kSelectedRow);
        g.fillRect(0, 0, width, height);
    }
    g.setColour(kLightText);
    g.setFont(TonewrightLookAndFeel::GetAppFont(14.0f, juce::Font::bold));
    g.drawText(effects.getChild(row)[kName].toString(), 6, 3, 120, 14, juce::Justification::centredLeft, true);
}

void EffectCategoryModel::selectedRowsChanged(int row)
{
    // A row of -1 yields an invalid tree, which the type model counts as zero rows. The subtree is
    // set before the message goes out, because the picker's refresh reads it.
    typeModel->types = effects.getChild(row);
    sendChangeMessage();
}

// --- Types ------------------------------------------------------------------------------

int EffectTypeModel::getNumRows()
{
    return types.isValid() ? types.getNumChildren() : 0;
}

void EffectTypeModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
    {
        g.setColour(kSelectedRow);
        g.fillRect(0, 0, width, height);
    }
    const auto type = types.getChild(row);
    const bool enabled = type[kEnabled];
    g.setFont(TonewrightLookAndFeel::GetAppFont(14.0f, juce::Font::plain));
    g.setColour(enabled ? kLightText : kDimmedLoad);
    g.drawText(type[kLoad].toString(), 120, 3, 50, 14, juce::Justification::centredRight, true);
    g.setColour(enabled ? juce::Colours::white : kDimmedName);
    g.drawText(type[kName].toString(), 6, 3, 120, 14, juce::Justification::centredLeft, true);
}

void EffectTypeModel::selectedRowsChanged(int row)
{
    // Deselecting passes -1, whose invalid node reads as not enabled, so it leaves here just like
    // a dimmed row: selectedRow keeps the last enabled choice and no message is sent.
    if (!static_cast<bool>(types.getChild(row)[kEnabled]))
        return;
    selectedRow = row;
    sendChangeMessage();
}

// --- Picker -----------------------------------------------------------------------------

EffectPickerComponent::EffectPickerComponent(int effectId, int u, TW* d)
    : device(d != nullptr ? d : TW::Device())
    , unit(u)
{
    // Made first, because the category model keeps a raw pointer to it and writes through it on a
    // selection.
    typeModel = std::make_unique<EffectTypeModel>();
    typeList.setModel(typeModel.get());
    typeList.setRowHeight(kRowHeight);
    addAndMakeVisible(typeList);

    categoryModel = std::make_unique<EffectCategoryModel>(typeModel.get(), unit, device);
    categoryList.setModel(categoryModel.get());
    categoryList.setRowHeight(kRowHeight);
    addAndMakeVisible(categoryList);

    // These stay 0 when no type has the id, which opens the picker on BYPASS.
    int category = 0;
    int type = 0;
    categoryModel->getCategoryAndEffectIndicesForId(effectId, category, type);
    // Selecting the category calls its model at once, which gives the type model its subtree. The
    // type list must then recount its rows, because a ListBox ignores selectRow beyond the count
    // it has cached.
    categoryList.selectRow(category);
    typeList.updateContent();
    typeList.selectRow(type);
    typeList.repaint();

    startTimer(500);
    // The opening selections must not reach the pedal: their change messages are delivered
    // now, while nobody listens.
    categoryModel->dispatchPendingMessages();
    typeModel->dispatchPendingMessages();
    typeModel->addChangeListener(this);
    categoryModel->addChangeListener(this);
    setSize(409, 233);
}

EffectPickerComponent::~EffectPickerComponent()
{
    stopTimer();
    // Sent while both models still exist, so a listener can still read them.
    sendSynchronousChangeMessage();
    typeModel->removeChangeListener(this);
    categoryModel->removeChangeListener(this);
    // The lists hold raw model pointers, so they are detached before the models are destroyed.
    typeList.setModel(nullptr);
    categoryList.setModel(nullptr);
    typeModel.reset();
    categoryModel.reset();
}

void EffectPickerComponent::paint(juce::Graphics& g)
{
    g.fillAll(kBackground);
    g.setColour(kDivider);
    g.drawLine(190.0f, 8.0f, 190.0f, static_cast<float>(getHeight() - 16));
}

void EffectPickerComponent::resized()
{
    categoryList.setBounds(10, 10, 180, 223);
    typeList.setBounds(200, 10, 208, 223);
}

bool EffectPickerComponent::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::leftKey)
    {
        if (!categoryList.hasKeyboardFocus(true))
            categoryList.grabKeyboardFocus();
        return true;
    }
    if (key == juce::KeyPress::rightKey)
    {
        if (!typeList.hasKeyboardFocus(true))
        {
            typeList.grabKeyboardFocus();
            // Done only when the focus moves in, so pressing Right again keeps the current choice.
            // If the first row is enabled, this selection goes to the device as a click would.
            typeList.selectRow(0);
        }
        return true;
    }
    return false;
}

void EffectPickerComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == categoryModel.get())
    {
        // Drops the row index held over from the previous category, which would otherwise
        // highlight an unrelated type. The type model sends no message for it.
        typeList.deselectAllRows();
        typeList.updateContent();
        typeList.repaint();
    }
    else if (source == typeModel.get())
    {
        const int row = typeModel->selectedRow;
        const int id = row >= 0 ? static_cast<int>(typeModel->types.getChild(row)[kEffectId]) : 0;
        device->ChangePatchEffectType(static_cast<uint8_t>(unit), static_cast<uint32_t>(id), true);
    }
}

void EffectPickerComponent::timerCallback()
{
    // A copy of the patch list: the edited patch changes on the controller's threads.
    const auto info = device->GetPatchInfo();
    if (info.selected < 0 || static_cast<size_t>(info.selected) >= info.patches.size())
        return;
    const auto& slots = info.patches[static_cast<size_t>(info.selected)].effectIds;
    // The size test comes before the index, so a slot is read only when it exists: with 6 slots,
    // unit 6 counts as gone. A slot holding 1 also counts as gone.
    const bool unitGone = unit < 0 || static_cast<size_t>(unit) >= slots.size() || slots[static_cast<size_t>(unit)] == 1;
    if (!unitGone)
        return;
    // Only the picker's own dialog ends: other modal windows (a progress dialog, a message
    // box) are not the picker's to close.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>(); dialog != nullptr && dialog->isCurrentlyModal(false))
        dialog->exitModalState(0);
}

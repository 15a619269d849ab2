/*
 * Shows one module's details and forwards the load button to the pool. The pool's items push a
 * selection in through SetCurrentSelection, which reads a fresh snapshot from the model.
 * RefreshState asks the pool whether that module is still selected, then shows it again or empties
 * the panel. Only the id is kept between calls, with -1 for no module.
 */
#include "EffectLibrary/EffectPoolInfoComponent.h"

#include "Device/TonewrightDevice.h"
#include "EffectLibrary/EffectPoolComponent.h"
#include "EffectLibrary/EffectRecords.h"
#include "Shell/TWImages.h"
#include "Shell/TonewrightLookAndFeel.h"

namespace
{
const juce::Colour kInfoBgColor(41, 47, 57);
const juce::Colour kInfoHeaderBgColor(54, 66, 79);
const juce::Colour kInfoTextColour(166, 166, 166);
const juce::Colour kLoadLabelColour(42, 50, 63);
} // namespace

EffectPoolInfoComponent::EffectPoolInfoComponent(EffectPoolComponent* owner)
    : pool(owner)
{
    for (auto* label : { &descriptionLabel, &versionLabel })
    {
        label->setEditable(false);
        label->setColour(juce::Label::textColourId, kInfoTextColour);
        label->setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain));
        // addChildComponent leaves the child hidden; it first appears when SetCurrentSelection
        // finds a module, which also replaces the texts set below.
        addChildComponent(*label);
    }
    descriptionLabel.setJustificationType(juce::Justification::topLeft);
    descriptionLabel.setMinimumHorizontalScale(0.8f);
    descriptionLabel.setText(TRANS("Description"), juce::dontSendNotification);
    versionLabel.setJustificationType(juce::Justification::centredLeft);
    versionLabel.setText(TRANS("Version"), juce::dontSendNotification);

    const auto normal = TW_IMAGE(Effect_Load_BTN_OFF_png);
    loadButton.setImages(normal, TW_IMAGE(Effect_Load_BTN_MO_png), TW_IMAGE(Effect_Load_BTN_ON_png),
                         TW_IMAGE(Effect_Load_BTN_DIS_png));
    loadButton.setButtonText(TRANS("Load to Device"));
    loadButton.showLabel = true;
    loadButton.setLabelFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold));
    for (auto id : { QsImageButton::labelColourId, QsImageButton::labelOverColourId, QsImageButton::labelDownColourId,
                     QsImageButton::labelDisabledColourId })
        loadButton.setColour(id, kLoadLabelColour);
    loadButton.setClickingTogglesState(false);
    loadButton.addListener(this);
    // The button gets half the picture's pixel size, so a 200 by 60 picture gives 100 by 30. Its
    // place does not depend on the panel's width, so resized leaves it out.
    loadButton.setBounds(16, 144, normal.getWidth() / 2, normal.getHeight() / 2);
    addChildComponent(loadButton);
}

void EffectPoolInfoComponent::paint(juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll(kInfoBgColor);
    g.setColour(kInfoHeaderBgColor);
    g.fillRect(0, 0, w, 30);
    juce::TableHeaderComponent header;
    getLookAndFeel().drawTableHeaderColumn(g, header, heading, 1, w, 35, false, false, 0);
}

void EffectPoolInfoComponent::resized()
{
    const int w = getWidth();
    descriptionLabel.setBounds(14, 40, w - 22, 80);
    versionLabel.setBounds(16, 120, w - 24, 15);
}

void EffectPoolInfoComponent::buttonClicked(juce::Button* button)
{
    // currentSelection only decides whether a click counts; the pool loads its entire selection,
    // which can hold more modules than the one shown here.
    if (button == &loadButton && currentSelection != -1 && pool != nullptr)
        pool->loadSelectedItems();
}

// Changes only what is displayed; both callers have already set currentSelection to -1.
void EffectPoolInfoComponent::showEmpty()
{
    heading = "Effect Info";
    loadButton.setVisible(false);
    descriptionLabel.setVisible(false);
    versionLabel.setVisible(false);
    repaint();
}

void EffectPoolInfoComponent::SetCurrentSelection(int id)
{
    currentSelection = id;
    if (id == -1)
    {
        showEmpty();
        return;
    }
    // The id arrives as a signed int, so large ids are negative here and the cast restores them.
    // Only -1 is reserved.
    VfmEffect* module = pool != nullptr ? FindModelModule(pool->getDevice(), static_cast<uint32_t>(id)) : nullptr;
    if (module == nullptr)
    {
        repaint();
        return;
    }
    const auto snapshot = EffectSnapshot::Of(*module);
    heading = juce::String::fromUTF8(snapshot.displayName.c_str()) + " ["
              + juce::String::fromUTF8(snapshot.categoryName.c_str()) + "]";
    versionLabel.setText(juce::String::fromUTF8(snapshot.versionText.c_str()), juce::dontSendNotification);
    descriptionLabel.setText(juce::String::fromUTF8(snapshot.text.c_str()), juce::dontSendNotification);
    loadButton.setVisible(true);
    descriptionLabel.setVisible(true);
    versionLabel.setVisible(true);
    // Loading is offered only for a module that is deleted or not on the device; with any other
    // status the button stays visible but greyed.
    loadButton.setEnabled(snapshot.status == VfmEffect::kDeleted || snapshot.status == VfmEffect::kNotOnDevice);
    repaint();
}

void EffectPoolInfoComponent::RefreshState()
{
    if (currentSelection == -1)
        return;
    // Showing the same id again is not wasted: it takes a new snapshot, so a status changed by a
    // load reaches the button. It does not touch the tree's selection, so the pool's items can
    // call this from their own callbacks without a loop.
    if (pool != nullptr && pool->isItemSelected(currentSelection))
        SetCurrentSelection(currentSelection);
    else
    {
        currentSelection = -1;
        showEmpty();
    }
}

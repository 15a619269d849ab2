/*
 * Fills a dialog from a patch and carries the edited texts back. The constructor copies the stored
 * name and comment into the editors and builds the effect list once; from then on the patch stays
 * untouched until OK. Both buttons, and Escape by way of Cancel, end in buttonClicked, which calls
 * saveState for OK alone and then closes the window. The caption and button helpers take their
 * parent as an argument, so they work for other dialogs too.
 */
#include "PatchLibrary/PatchPropertiesComponent.h"

#include "Device/TonewrightDevice.h"
#include "Shell/AppSettings.h"
#include "Shell/TWTextFilters.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/PropertyKeys.h"

const char* const PatchPropertiesComponent::kNameCharacters
    = " !#$%~&'()+,-0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}.";
// Narrower than the name's set by $, % and ~, but with the newline: without it the filter would
// drop the line breaks that Return types in the comment.
const char* const PatchPropertiesComponent::kEnglishCommentCharacters
    = " !#&'()+,-0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}.\n";

namespace
{
// Falls back to "en" when the settings or the user's file are not there or hold no language, so
// the English comment filter is then the one used.
juce::String interfaceLanguage()
{
    if (auto* settings = GetAppSettings())
        if (auto* user = settings->getUserSettings())
            return user->getValue(PropertyKeys::Language, "en");
    return "en";
}
} // namespace

void PatchPropertiesComponent::setUpCaption(juce::Component& parent, juce::Label& label, const juce::String& text,
                                            float height)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(TonewrightLookAndFeel::GetAppFont(height, juce::Font::bold));
    label.setJustificationType(juce::Justification::centredRight);
    label.setEditable(false);
    label.setColour(juce::Label::textColourId, juce::Colour(212, 236, 243));
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    parent.addAndMakeVisible(label);
}

// The buttons keep the bare listener pointer, so a listener that dies before them must first
// remove itself, as this class does in its destructor.
void PatchPropertiesComponent::setUpButtons(juce::Component& parent, juce::TextButton& ok, juce::TextButton& cancel,
                                            juce::Button::Listener* listener)
{
    ok.setButtonText(TRANS("OK"));
    cancel.setButtonText(TRANS("Cancel"));
    parent.addAndMakeVisible(ok);
    parent.addAndMakeVisible(cancel);
    ok.addListener(listener);
    cancel.addListener(listener);
}

PatchPropertiesComponent::PatchPropertiesComponent(DevicePatch* p, TW* device) : patch(p)
{
    if (device == nullptr)
        device = TW::Device();
    setUpCaption(*this, nameLabel, TRANS("Patch Name"), 14.0f);
    setUpCaption(*this, commentLabel, TRANS("Comment"), 14.0f);
    setUpCaption(*this, effectLabel, TRANS("Effect"), 14.0f);
    setUpButtons(*this, okButton, cancelButton, this);

    nameEditor.setSelectAllWhenFocused(true);
    // Lets Escape typed in the name field travel on to keyPressed, which closes the dialog;
    // otherwise the editor would keep the key.
    nameEditor.setEscapeAndReturnKeysConsumed(false);
    // setText does not pass through the input filter, so a stored name longer than 10 characters
    // still shows whole; the limit applies to what the user types or pastes.
    nameEditor.setText(juce::String::fromUTF8(patch->name.c_str()), false);
    nameEditor.setInputRestrictions(10, kNameCharacters);
    addAndMakeVisible(nameEditor);

    commentEditor.setMultiLine(true, true);
    commentEditor.setReturnKeyStartsNewLine(true);
    commentEditor.setSelectAllWhenFocused(true);
    commentEditor.setText(juce::String::fromUTF8(patch->memo.c_str()), false);
    // The editor owns the filter (the last true) and deletes it, so each must be a new object of
    // its own.
    if (interfaceLanguage() == "en")
        commentEditor.setInputFilter(new TWCharacterRestrictionFilter(kEnglishCommentCharacters, 200, false), true);
    else
        commentEditor.setInputFilter(new TWCharacterRestrictionFilter({}, 200, true), true);
    addAndMakeVisible(commentEditor);

    effectEditor.setMultiLine(true, true);
    effectEditor.setText(effectLines(*patch, device->MaxUnitCount()), false);
    effectEditor.setReadOnly(true);
    addAndMakeVisible(effectEditor);
}

PatchPropertiesComponent::~PatchPropertiesComponent()
{
    okButton.removeListener(this);
    cancelButton.removeListener(this);
}

juce::String PatchPropertiesComponent::effectLines(const DevicePatch& patch, int unitCount)
{
    // Each unit's own module: one the controller does not know is shown as its unit number,
    // in its place, and the units after it keep their own names.
    const auto modules = patch.GetUnitModules();
    juce::String text;
    // `u` counts units and `i` modules, which drift apart when a module fills two units. With 4
    // units, a known A of nonzero type and an unknown module of type 0, the lines are A, (A), (3),
    // (4).
    size_t i = 0;
    for (int u = 0; u < unitCount; ++u)
    {
        const auto unitNumber = "(" + juce::String(u + 1) + ")\n";
        if (i >= modules.size())
        {
            text << unitNumber;
            continue;
        }
        const auto& module = modules[i];
        const bool named = module.record != nullptr && module.snapshot.id != 0;
        const auto name = juce::String::fromUTF8(module.snapshot.shownName.c_str());
        text << (named ? name + "\n" : unitNumber);
        if (i < patch.units.size() && patch.units[i].type != 0)
        {
            // The module takes the next unit as well. `unitNumber` was made before this step, so
            // an unnamed module starting at unit 3 gives (3) and then (4).
            ++u;
            text << (named ? "(" + name + ")\n" : "(" + juce::String(u + 1) + ")\n");
        }
        ++i;
    }
    return text;
}

void PatchPropertiesComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(28, 32, 38));
}

void PatchPropertiesComponent::resized()
{
    // Only the buttons follow the height. The effect list ends at 288, so they stay clear of it
    // from a height of 330 upwards (330 - 42 = 288).
    const int h = getHeight();
    nameLabel.setBounds(16, 26, 80, 14);
    commentLabel.setBounds(16, 66, 80, 14);
    effectLabel.setBounds(16, 148, 80, 14);
    nameEditor.setBounds(108, 21, 208, 26);
    commentEditor.setBounds(108, 61, 208, 68);
    effectEditor.setBounds(108, 143, 208, 145);
    okButton.setBounds(108, h - 42, 44, 26);
    cancelButton.setBounds(198, h - 42, 80, 26);
}

bool PatchPropertiesComponent::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        buttonClicked(&cancelButton);
        return true;
    }
    return juce::Component::keyPressed(key);
}

bool PatchPropertiesComponent::saveState()
{
    bool changed = false;
    // toStdString gives UTF-8, the encoding the constructor decoded, so an unedited text compares
    // equal and is not reported as changed.
    const auto name = nameEditor.getText().toStdString();
    if (name != patch->name)
    {
        patch->name = name;
        changed = true;
    }
    const auto comment = commentEditor.getText().toStdString();
    if (comment != patch->memo)
    {
        patch->memo = comment;
        changed = true;
    }
    return changed;
}

void PatchPropertiesComponent::buttonClicked(juce::Button* button)
{
    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return;
    // && binds tighter than ?:, and saveState runs only when the button is OK. OK without an edit
    // therefore ends with 0, just like Cancel.
    window->exitModalState(button == &okButton && saveState() ? 1 : 0);
}

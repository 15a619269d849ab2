#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TW;
class EffectTypeModel;

// Orders the types of a category by the low 24 bits of their effect ids.
struct EffectTypeComparator
{
    static int compareElements(const juce::ValueTree& first, const juce::ValueTree& second);
};

// The left list: the categories of the pedal's modules, "BYPASS" first. Owns the picker's
// tree, built once when the picker opens.
class EffectCategoryModel : public juce::ListBoxModel, public juce::ChangeBroadcaster
{
public:
    EffectCategoryModel(EffectTypeModel* typeModel, int unit, TW* device);

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged(int row) override;

    void buildEffectList(int unit);
    // The category and type rows of the type with that id; the outputs keep their values
    // when no type has it.
    void getCategoryAndEffectIndicesForId(int effectId, int& categoryIndex, int& effectIndex);
    const juce::ValueTree& getEffects() const { return effects; }

    // The load text of a module's power on a pedal of that capacity.
    static juce::String LoadText(float power, float capacity);

private:
    TW* device;
    juce::ValueTree effects { "Effects" };
    EffectTypeModel* typeModel;
};

// The right list: the types of the chosen category with their loads; dimmed types cannot be
// chosen.
class EffectTypeModel : public juce::ListBoxModel, public juce::ChangeBroadcaster
{
public:
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged(int row) override;

    juce::ValueTree types;
    int selectedRow = -1;
};

// Chooses the effect module of one unit of the edited patch: each enabled choice is sent to
// the pedal at once, and the dialog stays open until the user closes it or the unit leaves
// the edited patch.
class EffectPickerComponent : public juce::Component,
                              public juce::ChangeListener,
                              public juce::ChangeBroadcaster,
                              public juce::Timer
{
public:
    EffectPickerComponent(int effectId, int unit, TW* device = nullptr);
    ~EffectPickerComponent() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    juce::ListBox& getCategoryList() { return categoryList; }
    juce::ListBox& getTypeList() { return typeList; }
    EffectCategoryModel& getCategoryModel() { return *categoryModel; }
    EffectTypeModel& getTypeModel() { return *typeModel; }

private:
    TW* device;
    int unit;
    juce::ListBox categoryList;
    juce::ListBox typeList;
    std::unique_ptr<EffectTypeModel> typeModel;
    std::unique_ptr<EffectCategoryModel> categoryModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectPickerComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Test builds only, for the end-to-end test of the News page on the real application.
//
// QUORVA_TEST_NEWS_PAGE=<absolute path of a file>: once that file exists, the navigation
// bar's News button (which the bar never shows) is clicked, so that the main content
// switches to the News page as it would for a person; the hook first prints whether the
// page was showing, then "News page showing" once it is. Until the file appears the page
// stays hidden, so that a test can first look at what the hidden page does.
//
// Everywhere else, or without the variable, Create makes nothing.
class NewsPageTestHook : private juce::Timer
{
public:
    static std::unique_ptr<NewsPageTestHook> Create(juce::Component& page, juce::Button& newsButton);
    ~NewsPageTestHook() override;

private:
    NewsPageTestHook(juce::Component& page, juce::Button& newsButton, juce::File trigger);

    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> page;
    juce::Component::SafePointer<juce::Button> newsButton;
    const juce::File trigger;
    bool clicked = false;
};

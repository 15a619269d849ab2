#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

// For the test-build hooks, which the end-to-end scripts follow by reading the
// application's output while it runs: one line, flushed at once.
inline void TestHookSay(const juce::String& line)
{
    std::printf("%s\n", line.toRawUTF8());
    std::fflush(stdout);
}

// Shows a page that the navigation bar never offers by clicking its button, which the bar
// holds but never shows: its listener, the bar, selects the page and tells the main
// content, as a person's click would. Says first whether the page was already showing.
inline void TestHookClickPageButton(const juce::String& pageName, const juce::Component& page, juce::Button& button)
{
    TestHookSay(pageName + " test hook: the " + pageName + " page is " + (page.isShowing() ? "showing" : "hidden")
                + "; clicking the " + pageName + " button");
    button.triggerClick();
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A web page shown inside a component. The page runs in a separate process (the
// "quorva-webview" helper beside the executable, GTK with WebKit) whose window is embedded
// here. Messages from the page are delivered on the message thread without any other
// thread ever waiting for them, so that the view can be destroyed at any moment: the
// destructor ends the helper within a bounded time and never waits on the message thread.
// Without a display or without the helper the view stays blank and reports nothing.
//
// The page is unloaded while the view is hidden: a browser engine costs a few hundred
// megabytes and asks its site for pages, which a view that nobody sees has no use for. So
// the helper starts only when the view starts showing on screen, and it is ended (off the
// message thread) when the view stops showing. The page asked for last, or the one the
// helper last reported loaded, whichever came later, is remembered across that and loaded
// when the view shows again; nothing else of the page (its scroll position, its history,
// what its scripts held) survives a hide.
class EmbeddedWebView : public juce::Component
{
public:
    EmbeddedWebView();
    ~EmbeddedWebView() override;

    // Asks the page to load `url`; the navigation is put to pageAboutToLoad like any other.
    // While the view is hidden the address is only remembered, and loaded once it shows.
    void goToURL(const juce::String& url);
    // Stops the current load; nothing while the view is hidden.
    void stop();

    // True once the helper's window has arrived and while the helper runs, which is only
    // while the view is showing on screen.
    bool isPageViewAvailable() const;

    // Called on the message thread before every navigation of the page (its frames'
    // included); returning false cancels it.
    virtual bool pageAboutToLoad(const juce::String& newURL);
    // Called on the message thread when a page has finished loading.
    virtual void pageFinishedLoading(const juce::String& url);
    // Called on the message thread when the page asks for a new window; nothing opens
    // unless the override opens it.
    virtual void newWindowAttemptingToLoad(const juce::String& newURL);
    // Called on the message thread when a load fails; the text describes the failure.
    virtual void pageLoadHadNetworkError(const juce::String& errorInfo);

    // The helper program, beside the running executable (or, for test builds, in the
    // build tree).
    static juce::File helperExecutable();
    // Tests point views created from now on at another helper (a path that does not exist
    // stands for a missing helper); an empty file goes back to the usual search.
    static void setHelperExecutableForTests(const juce::File& helper);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EmbeddedWebView)
};

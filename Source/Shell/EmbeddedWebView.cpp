#include "Shell/EmbeddedWebView.h"

// Placeholder until the helper process is wired in: the view stays blank.
struct EmbeddedWebView::Pimpl
{
};

EmbeddedWebView::EmbeddedWebView() = default;
EmbeddedWebView::~EmbeddedWebView() = default;

void EmbeddedWebView::goToURL(const juce::String&) {}
void EmbeddedWebView::stop() {}
bool EmbeddedWebView::isPageViewAvailable() const { return false; }
bool EmbeddedWebView::pageAboutToLoad(const juce::String&) { return true; }
void EmbeddedWebView::pageFinishedLoading(const juce::String&) {}
void EmbeddedWebView::newWindowAttemptingToLoad(const juce::String&) {}
void EmbeddedWebView::pageLoadHadNetworkError(const juce::String&) {}
juce::File EmbeddedWebView::helperExecutable() { return {}; }

void EmbeddedWebView::paint(juce::Graphics& g) { g.fillAll(juce::Colours::white); }
void EmbeddedWebView::resized() {}

/*
 * Visibility starts and stops a timer whose ticks advance the angle that paint draws from.
 */
#include "Shell/LoadingIndicatorComponent.h"

void LoadingIndicatorComponent::visibilityChanged()
{
    if (isVisible())
    {
        if (!isTimerRunning())
            startTimer(25);
    }
    else
    {
        stopTimer();
    }
}

void LoadingIndicatorComponent::timerCallback()
{
    // In radians: about 63 ticks make a full turn.
    startAngle += 0.1f;
    repaint();
}

void LoadingIndicatorComponent::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::Path arc;
    // The radius ends 5 pixels inside the edge, leaving room for the stroke's outer 4.
    arc.addCentredArc(bounds.getCentreX(), bounds.getCentreY(), (bounds.getWidth() - 10.0f) / 2.0f,
                      (bounds.getHeight() - 10.0f) / 2.0f, 0.0f, startAngle, startAngle + 0.1f, true);
    g.setColour(juce::Colours::grey);
    g.strokePath(arc, juce::PathStrokeType(8.0f));
}

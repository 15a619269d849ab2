#pragma once

namespace Platform
{
// Gets every event the X server has sent dispatched, whichever Xlib call read it.
//
// The framework dispatches X events only when the X connection's socket turns readable.
// Any other Xlib call that waits for the server (a sync when a window goes, a property
// read, our own calls) reads the events that came before its reply off the socket into
// Xlib's queue: the socket is then empty, and those events would wait, undispatched, until
// the server sends something else (a close request not taken, a menu's pixels left on the
// window, a key press lost until the pointer moves).
//
// While a watch lives, every event that Xlib puts into its queue, on any thread, wakes the
// message loop through an eventfd of its own; its callback, on the message thread, runs the
// framework's own X dispatch when Xlib's queue still holds events. The hook in Xlib does
// only a flag exchange and, for the first event since the last wake-up, a write to the
// eventfd, so an event read by the framework's own dispatch costs a flag check and a
// batch of them one wake-up; an idle application costs nothing.
//
// Xlib converts each event type through a function the display holds per type; the watch
// wraps the ones in place when it starts. An extension that first sets up its handlers
// later (the framework's core events and its shared-memory completions are in place from
// the start) replaces the wrapper for its own event types, whose events then still need
// the socket to be readable.
//
// One watch at a time, on the message thread, while the framework's display is open;
// without a display it does nothing.
class XEventQueueWatch
{
public:
    XEventQueueWatch();
    ~XEventQueueWatch();

    XEventQueueWatch(const XEventQueueWatch&) = delete;
    XEventQueueWatch& operator=(const XEventQueueWatch&) = delete;

    // Whether the watch is in place (a display was open and no other watch was).
    bool Watching() const { return watching; }

private:
    bool watching = false;
};
} // namespace Platform

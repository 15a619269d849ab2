#pragma once

// Test builds only, for the end-to-end test of X events that another Xlib call than the
// framework's own read took off the X connection.
//
// QUORVA_TEST_X_ROUND_TRIP=<path of a FIFO>: each "h" written to the FIFO holds the message
// thread ("X round trip: held") until a "g" follows; the thread then makes one round trip
// to the X server, which takes everything the server sent meanwhile into Xlib's queue, and
// says "X round trip: done; <n> events in Xlib's queue, <m> bytes unread on the socket".
// The test sends its event while the thread is held: the event is then sure to be read by
// the round trip, not by the framework's own dispatch.
//
// Everywhere else, or without the variable, none of this happens.
namespace XRoundTripTestHook
{
// Starts listening on the FIFO, when the variable asks for it; for the application's
// lifetime.
void Install();
} // namespace XRoundTripTestHook

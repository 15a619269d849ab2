#pragma once

// Test builds only, for the end-to-end tests that judge what the application does while the
// server keeps it waiting, on the real application.
//
// QUORVA_TEST_SERVER_WAITS_MS=<ms>: every wait of the server connection lasts <ms>: the
// network check's time-out, the monitor's pause between checks, a download's stall and total
// limits, and the teardown's wait for the downloads still running. A test makes them far
// longer than anything it judges, so that whatever it sees happen (the window painted, the
// pedal connected, the process ended) happened while those waits were still pending, not
// after one of them ran out, however slow the machine. The hook says "Server waits: <ms> ms"
// once they are set, before the server connection starts.
//
// Everywhere else, or without the variable (or with one that is not a number of ms from 1
// to 2^31 - 1), none of this happens.
namespace ServerWaitsTestHook
{
// Sets the waits, when the variable asks for it; before the main window exists.
void Install();
} // namespace ServerWaitsTestHook

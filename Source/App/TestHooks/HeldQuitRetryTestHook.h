#pragma once

// Test builds only, for the end-to-end test of a quit asked twice on the real application.
//
// QUORVA_TEST_HELD_QUIT_RETRY=1: the quit's retry, which a quit that had modal windows to
// close waits for, is held for the whole run, so that a second quit always comes while the
// first one's retry is still pending, however busy the machine is. The first retry held
// says "Quit retry: held". Only a second request can then end the application.
//
// Everywhere else, or without the variable, no retry is held.
namespace HeldQuitRetryTestHook
{
// Whether the retry that is due now is to wait for the next one.
bool Holding();
} // namespace HeldQuitRetryTestHook

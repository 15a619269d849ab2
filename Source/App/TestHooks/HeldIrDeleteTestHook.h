#pragma once

// Test builds only, for the end-to-end test of quitting while the "Deleting IRs..." progress
// is up, on the real application with the virtual pedal.
//
// QUORVA_TEST_HELD_IR_DELETE=1: the virtual pedal deletes an IR at once but holds its
// answer, so the progress stays up as long as the test needs, however busy the machine is.
// A quit abandons the wait; otherwise the deletion's own time-out ends it.
//
// Everywhere else, or without the variable, none of this happens.
namespace HeldIrDeleteTestHook
{
void Install();
} // namespace HeldIrDeleteTestHook

#pragma once

class TW;

// Test builds only, for the end-to-end test of the quit's last steps on the real
// application with the virtual pedal.
//
// QUORVA_TEST_HOLD_QUIT_THREAD=<path of a FIFO>: the controller's quit thread, once it has
// posted its last call to the message thread, says "Quit thread: posted; held" and waits
// until the test has opened the FIFO for writing and closed it again; it then says "Quit
// thread: released" and ends. The application says "Application: joining the quit thread"
// before it waits for that thread, and "Application: the framework's teardown follows" as
// its own object goes, after which the framework takes its message queue down.
//
// Everywhere else, or without the variable, none of this happens.
namespace QuitThreadTestHook
{
// Holds `device`'s quit thread as above, when the variable asks for it.
void Install(TW& device);
// Says `line` when the hold is installed.
void Say(const char* line);
} // namespace QuitThreadTestHook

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
// QUORVA_TEST_HOLD_POST=<path of a FIFO>: a thread of the hook posts one call to the message
// thread as the application starts. Once inside the gate of the posts (Utils/
// MessageThreadPosts.h), the post says "Held post: inside the gate; held" and waits as above;
// it then says "Held post: released", and when it has returned "Held post: taken" or "Held
// post: refused". The call says "Held post: ran" if it runs. The gate says "Posts' gate:
// closing" when the application begins to close it, before it waits for the posts in
// progress. The application says the same two lines as above; the thread is joined after
// the second, so that a post still held then shows as the framework's teardown begun.
//
// Everywhere else, or without the variables, none of this happens.
namespace QuitThreadTestHook
{
// Holds `device`'s quit thread, or a post inside the gate, as above, when a variable asks
// for it.
void Install(TW& device);
// Says `line` when a hold is installed.
void Say(const char* line);
// Joins the thread of the held post, if there is one.
void Finish();
} // namespace QuitThreadTestHook

#pragma once

#include <functional>

// Every call of ours that is posted to the message thread goes through here, so that none
// of them runs into the framework's teardown.
//
// The framework's own post is not safe against its end: on Linux it lets go of the queue's
// lock around the write that wakes the message thread and takes it again afterwards, so a
// thread that is still inside a post when the message thread deletes the queue locks freed
// memory (and the message thread, woken by that very write, may already be quitting). The
// application therefore closes this gate as soon as its message loop has ended, before it
// takes anything down: Close waits for the posts in progress and refuses every later one.
// A refused call is destroyed unrun on the posting thread, once the gate's lock has gone, as
// the framework would have dropped it undelivered at its end.
//
// A post never waits for the message thread, only for a Close in progress, and Close
// waits only for posts, which end by themselves: neither side can hold the other up.
namespace MessageThreadPosts
{
// Queues `call` to run on the message thread. Returns false, with `call` destroyed
// unrun, when the gate is closed or the framework has no message queue.
bool Post(std::function<void()> call);

// Waits until no post is in progress; from then on every post is refused. On the message
// thread once its loop has ended, before the framework's teardown.
void Close();

// Lets posts through again: when the application starts, and for tests that close it.
void Open();

// For the end-to-end tests of test builds, which hold a post inside the gate across the
// quit: `entered` runs on the posting thread of every post that has found the gate open,
// before the post reaches the framework (Close waits for it), and `closing` runs on the
// thread that closes the gate, before it waits for the posts in progress. Empty ones do
// nothing.
void SetTestHooks(std::function<void()> entered, std::function<void()> closing);
} // namespace MessageThreadPosts

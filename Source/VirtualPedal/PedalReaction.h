#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// How the virtual pedal treats one kind of request, for tests that need a pedal which fails,
// dawdles or misbehaves. The defaults are a well-behaved pedal. Scripts see every message
// from the host, the answers it gives in a conversation included.
//
// Each script counts the requests that match it from the moment it is added, whichever
// script decides them. A request gets the reaction of the first script, in the order they
// were added, whose turn it is: past its `after` requests and not yet used `times` times.
// The k-th matching request alone: after = k - 1, times = 1; from the k-th on: after = k - 1.
struct PedalReaction
{
    // The result the pedal reports in its result reply.
    int resultCode = 0;
    // Wait before the replies go out.
    std::chrono::milliseconds delay { 0 };
    // The request is lost on the way: not acted on, not answered, not taken as the answer
    // in a conversation (it stays in the transcript).
    bool drop = false;
    // The request is acted on but nothing is sent back.
    bool silence = false;
    // Bytes cut from the end of each reply's System Exclusive body (the framing stays).
    size_t truncate = 0;
    // Each reply goes out twice.
    bool duplicate = false;
    // Replaces the device byte (the second body byte) of each System Exclusive reply.
    std::optional<uint8_t> deviceByte;
    // How many matching requests this applies to; 0 for all of them.
    int times = 0;
    // How many matching requests pass untouched before this applies.
    int after = 0;
    // The replies are kept until the test lets them go (VirtualPedal::ReleaseHeld), then
    // wait their delay: a pedal that takes exactly as long as a test needs, whatever the
    // machine's load. The request is acted on at once, and the host's time-outs run as
    // they would.
    bool hold = false;
};

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// How the virtual pedal treats one kind of request, for tests that need a pedal which fails,
// dawdles or misbehaves. The defaults are a well-behaved pedal.
struct PedalReaction
{
    // The result the pedal reports in its result reply.
    int resultCode = 0;
    // Wait before the replies go out.
    std::chrono::milliseconds delay { 0 };
    // The request is lost on the way: not acted on, not answered.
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
};

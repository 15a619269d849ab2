#pragma once

#include "Device/Common/SysExMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One request as a handler sees it.
struct PedalRequest
{
    // The handler's template with the values the request carried.
    SysExMessage message;
    juce::MidiMessage raw;
    // 0 unless a script says otherwise.
    int resultCode = 0;
};

// One area of the pedal (its identity, its modes, its support records, song lists and IR
// slots, later its files, effect modules, patches, edit buffer): the state of that area and
// the answers to the requests that concern it. The pedal routes each request to the one area that answers its
// template and shapes and sends whatever the area returns.
//
// Everything an area owns is guarded by the area's own lock. The handlers run under it on
// the pedal's thread, so they use the state directly and must not call the area's locking
// accessors. A handler may call into another area only if that area was added to the pedal
// before its own, so that area locks always nest in the order the areas were added.
class PedalArea
{
public:
    using Replies = std::vector<juce::MidiMessage>;
    using Handler = std::function<Replies(const PedalRequest&)>;

    explicit PedalArea(std::string name) : name(std::move(name)) {}
    virtual ~PedalArea() = default;

    PedalArea(const PedalArea&) = delete;
    PedalArea& operator=(const PedalArea&) = delete;

    // For error texts and logs.
    const std::string& Name() const { return name; }

    // The request templates this area answers, in the order they were added.
    std::vector<SysExMessage> Requests() const;

    // Answers a request that matched Requests()[index]: runs its handler under the lock and
    // returns the replies to send.
    Replies Handle(size_t index, const PedalRequest& request);

protected:
    // Adds a request the area answers. Called by the derived constructor: the pedal reads
    // the list once, when the area is added.
    void Answer(const SysExMessage& request, Handler handler);

    mutable std::mutex mutex;

private:
    struct Route
    {
        SysExMessage request;
        Handler handler;
    };

    const std::string name;
    std::vector<Route> routes;
};

// An area whose state is one copyable record, with locked accessors for tests and for
// whatever sets the pedal up.
template <typename State>
class PedalStateArea : public PedalArea
{
public:
    explicit PedalStateArea(std::string name, State initial = {}) : PedalArea(std::move(name)), state(std::move(initial))
    {
    }

    State Get() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return state;
    }

    void Set(State newState)
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = std::move(newState);
    }

    // Changes the state in place, under the lock.
    void Change(const std::function<void(State&)>& change)
    {
        std::lock_guard<std::mutex> lock(mutex);
        change(state);
    }

protected:
    // Guarded by `mutex`; the handlers use it directly.
    State state;
};

// Whether some message matches both templates, so that routing it would be ambiguous.
// Follows SysExMessage::ProcessMsg: a System Exclusive body matches a template without
// variable data only at the template's length and one with variable data at that length or
// longer, a channel message matches a channel template at its length or longer, and in
// both the fixed bytes must be equal while a placeholder takes any byte.
bool TemplatesOverlap(const SysExMessage& a, const SysExMessage& b);

// The template for error texts: its bytes in hexadecimal, "FF" for a placeholder and "..."
// when variable data may follow.
std::string TemplateText(const SysExMessage& pattern);

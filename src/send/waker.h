#pragma once

// When the sending engine is woken: at a deadline on its clock, from the event loop. The real
// wake-ups never sleep; tests hand in ones they fire themselves as their fake clock moves.

#include "send/loopschedule.h"

#include <functional>
#include <memory>

namespace sending {

/// Wakes the engine at a deadline on its clock. The real one is a precise timer; tests hand in
/// one they fire themselves as their fake clock moves.
class Waker
{
public:
    using Callback = std::function<void()>;
    virtual ~Waker() = default;
    /// Calls the callback once at `deadlineNs` or soon after; replaces a wake-up set before.
    virtual void wakeAt(qint64 deadlineNs) = 0;
    virtual void cancel() = 0;
};
using WakerFactory = std::function<std::unique_ptr<Waker>(Waker::Callback)>;

/// Wake-ups on `clock` from the event loop: to the microsecond where the system has timer
/// descriptors (Linux), else at the first whole millisecond not before the deadline.
WakerFactory timerWakers(const LoopSchedule::Clock &clock);

} // namespace sending

#pragma once
// Timers and time for a machine. Each machine names its timers with an enum of its own and
// passes them as ints; a tick is handed to the machine by its window (onTimer).

#include <cstdint>

namespace velna {

class Timers {
public:
    virtual ~Timers() = default;

    // Sets the interval and (re)starts the timer: its first tick comes intervalMs from now,
    // then one every intervalMs until it is stopped.
    virtual void startTimer(int timer, int intervalMs) = 0;
    virtual void stopTimer(int timer) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Blocks the user-interface thread for ms milliseconds: nothing is delivered during it;
    // what arrived meanwhile is delivered afterwards (a timer that came due ticks once).
    virtual void pause(int ms) = 0;
    // The calendar time in seconds.
    virtual std::uint64_t calendarSeconds() = 0;
};

} // namespace velna

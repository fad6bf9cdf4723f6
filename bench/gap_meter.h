#pragma once
// What the widget benches measure the GUI thread with: the longest time between two ticks of a
// 1 ms timer.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

// The longest time between two ticks of a 1 ms timer on the GUI thread, overall and since the
// last lap, and a hook that runs on every tick (to watch for the end of a step without a timer
// of its own).
class GapMeter : public QObject {
public:
    GapMeter() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const auto now = std::chrono::steady_clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - _last).count();
            _longest = std::max(_longest, gap);
            _lap_longest = std::max(_lap_longest, gap);
            _last = now;
            if (on_tick)
                on_tick();
        });
    }

    void start() {
        _longest = 0.0;
        _lap_longest = 0.0;
        _last = std::chrono::steady_clock::now();
        _timer.start();
    }
    // The longest gap since the last lap (or start()), and a new lap from here.
    double lap() {
        const double longest = _lap_longest;
        _lap_longest = 0.0;
        return longest;
    }
    // The longest gap since start(); the time since the last tick counts as well.
    double stop() {
        _timer.stop();
        const auto now = std::chrono::steady_clock::now();
        return std::max(_longest, std::chrono::duration<double, std::milli>(now - _last).count());
    }

    std::function<void()> on_tick;

private:
    QTimer _timer;
    std::chrono::steady_clock::time_point _last;
    double _longest = 0.0;
    double _lap_longest = 0.0;
};

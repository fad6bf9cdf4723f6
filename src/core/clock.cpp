/*
 * Supplies the time through one replaceable Clock. The clock_now functions fetch the installed
 * clock on each call, and local and exchange time are both converted from utc(), so set_clock
 * affects them all at once. A mutex guards the slot.
 */
#include "clock.h"

#include <chrono>
#include <mutex>

namespace {
class SystemClock final : public Clock {
public:
    QDateTime utc_now() const override { return QDateTime::currentDateTimeUtc(); }
    std::int64_t monotonic_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

std::mutex& clock_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const Clock>& clock_slot() {
    static std::shared_ptr<const Clock> slot = std::make_shared<SystemClock>();
    return slot;
}

// Returns an owning copy, so a clock replaced by set_clock lives until its current reader is done,
// and the lock is not held while the clock itself runs.
std::shared_ptr<const Clock> current_clock() {
    std::lock_guard lock(clock_mutex());
    return clock_slot();
}
}  // namespace

QTimeZone pkt_zone() {
    return QTimeZone(5 * 3600);
}

namespace clock_now {
QDateTime utc() {
    return current_clock()->utc_now().toUTC();
}
QDateTime local() {
    return utc().toLocalTime();
}
QDateTime pkt() {
    return utc().toTimeZone(pkt_zone());
}
std::int64_t monotonic_ms() {
    return current_clock()->monotonic_ms();
}
}  // namespace clock_now

void set_clock(std::shared_ptr<const Clock> clock) {
    std::lock_guard lock(clock_mutex());
    clock_slot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

FixedClock::FixedClock(QDateTime utc_instant) : _utc(std::move(utc_instant)) {}

QDateTime FixedClock::utc_now() const {
    std::lock_guard lock(_mutex);
    return _utc;
}

std::int64_t FixedClock::monotonic_ms() const {
    std::lock_guard lock(_mutex);
    return _monotonic;
}

// Leaves the monotonic reading alone, like a wall clock being corrected; advance_ms moves both.
void FixedClock::set_utc(const QDateTime& utc_instant) {
    std::lock_guard lock(_mutex);
    _utc = utc_instant;
}

void FixedClock::advance_ms(std::int64_t ms) {
    std::lock_guard lock(_mutex);
    _utc = _utc.addMSecs(ms);
    _monotonic += ms;
}

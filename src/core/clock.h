#pragma once
// The program's one clock. Everything that asks "what time is it" asks here, so tests can pin
// trading hours, midnight, cooldowns and freshness by installing a fixed clock.

#include <QDateTime>
#include <QTimeZone>

#include <cstdint>
#include <memory>
#include <mutex>

class Clock {
public:
    virtual ~Clock() = default;
    // The current instant in UTC.
    virtual QDateTime utc_now() const = 0;
    // Milliseconds on a monotonic scale; only differences mean anything.
    virtual std::int64_t monotonic_ms() const = 0;
};

// The exchange's time: a fixed UTC+5 without daylight saving.
QTimeZone pkt_zone();

namespace clock_now {
// The current instant as local time, UTC and exchange time.
QDateTime local();
QDateTime utc();
QDateTime pkt();
// Monotonic milliseconds, for cache ages and cooldowns that must not jump with the wall clock.
std::int64_t monotonic_ms();
}  // namespace clock_now

// Replaces the clock for the whole process (tests); nullptr restores the system clock.
void set_clock(std::shared_ptr<const Clock> clock);

// A clock that stands still until told to move; for tests.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime utc_instant);
    QDateTime utc_now() const override;
    std::int64_t monotonic_ms() const override;
    void set_utc(const QDateTime& utc_instant);
    // Moves both the wall clock and the monotonic reading forward.
    void advance_ms(std::int64_t ms);

private:
    mutable std::mutex _mutex;
    QDateTime _utc;
    std::int64_t _monotonic = 0;
};

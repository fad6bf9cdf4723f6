#pragma once
// The stand-in portal's market: a deterministic, seeded list of listed symbols with a daily
// history and a live session that moves one step at a time. Everything here is a pure
// function of (seed, symbol count, session day, step), so two markets built alike agree to the
// last paisa, and a test can rebuild in-process what the server shows.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portal_sim {

using Day = std::chrono::sys_days;

// The shape of one price series (a stock or an index) over the calendar. Prices swing on two
// slow waves around `base` with a little daily noise, so any day can be computed on its own.
struct SeriesModel {
    std::uint64_t key = 0;                              // from the seed and the series name
    double base = 100.0;                                // typical price level
    double wave1 = 0.2, period1 = 500.0, phase1 = 0.0;  // slow swing, log units and days
    double wave2 = 0.05, period2 = 70.0, phase2 = 0.0;  // faster swing
    double noise = 0.012;                               // daily log-noise
    double daily_volume = 1e6;  // typical shares (or index volume) per session
};

struct Listing {
    std::string symbol;
    std::string name;
    std::string sector_code;        // the market-watch SECTOR cell, e.g. "0807"
    std::string sector_name;        // the /symbols sectorName
    std::string listed_in;          // the market-watch LISTED IN cell, e.g. "KSE100,ALLSHR,KSE30"
    std::vector<std::string> tags;  // status tags after the symbol link: XD, XB, XR, DEF
    bool is_etf = false;
    bool is_debt = false;
    bool is_gem = false;
    bool traded = true;      // false: sits at its LDCP with no volume all session
    bool near_high = false;  // its 52-week high is kept within a few percent of the LDCP
    SeriesModel model;
};

// One session's figures; prices in rupees rounded to the paisa, volume in shares.
struct Quote {
    double ldcp = 0, open = 0, high = 0, low = 0, current = 0;
    std::int64_t volume = 0;
    double change() const;   // current - ldcp, rounded to 2 decimals
    double percent() const;  // change as a percentage of ldcp (0 when ldcp is 0)
};

struct DailyBar {
    Day day;
    double open = 0, high = 0, low = 0, close = 0;
    std::int64_t volume = 0;
};

struct IndexQuote {
    std::string name;  // e.g. "KSE100"
    Quote quote;
};

class SimMarket {
public:
    // About 520 symbols by default; `symbol_count` is clamped to at least 1.
    SimMarket(std::uint64_t seed, int symbol_count, Day session_day);
    SimMarket(std::uint64_t seed, int symbol_count, std::chrono::system_clock::time_point now);

    // The exchange's session of a moment: its calendar day at UTC+5, stepped back from a
    // weekend to the Friday before.
    static Day session_day_for(std::chrono::system_clock::time_point now);
    static bool is_trading_day(Day day);
    static Day previous_trading_day(Day day);

    // Moves the live session on by `steps` (negative counts as 0).
    void advance(int steps = 1);
    int step() const { return _step; }
    Day session_day() const { return _session_day; }
    std::uint64_t seed() const { return _seed; }

    const std::vector<Listing>& listings() const { return _listings; }
    // Index into listings() of an upper-case symbol, if listed.
    std::optional<std::size_t> find(std::string_view symbol) const;
    const Quote& quote(std::size_t listing) const { return _quotes[listing]; }

    // The low and high of the completed sessions of the last 52 weeks (the session day itself
    // is not part of it), rounded to the paisa.
    std::pair<double, double> week52_range(std::size_t listing) const;

    // KSE100 first, then the other indices the indices page shows.
    std::vector<IndexQuote> indices() const;

    // Daily bars of a listed symbol or an index name, trading days from..to (both included,
    // oldest first); the session day, when in range, carries the live figures. Days after the
    // session day and unknown names give nothing.
    std::vector<DailyBar> daily_bars(std::string_view name, Day from, Day to) const;

private:
    struct IndexState {
        std::string name;
        SeriesModel model;
        std::vector<std::size_t> members;
        Quote quote;
    };
    struct Motion {
        double drift = 0;      // the day's tendency, log units
        double wobble = 0;     // mean-reverting intraday deviation
        double sigma = 0.002;  // per-step noise
        double rate = 0;       // shares per step
    };

    DailyBar _bar(const Listing* listing, const SeriesModel& model, Day day) const;
    double _cap(const Listing& listing) const;
    void _update_index(IndexState& index) const;

    std::uint64_t _seed;
    Day _session_day;
    int _step = 0;
    std::vector<Listing> _listings;
    std::vector<Quote> _quotes;
    std::vector<Motion> _motion;
    std::vector<double> _caps;  // 52-week high of near-high listings, else 0
    std::vector<IndexState> _indices;
};

}  // namespace portal_sim

#pragma once
// Market frames for the dashboard suites and the dashboard benchmark: single rows built by
// hand, and a deterministic frame shaped like a real refresh (about 500 enriched rows in
// volume-rank order).

#include "core/fields.h"
#include "core/numbers.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dashboard_frames {

// A row of the given fields; values as the readers and the enrichment write them.
inline MarketRow row_of(std::initializer_list<std::pair<const char*, MarketRow>> values) {
    MarketRow row = MarketRow::object();
    for (const auto& [key, value] : values)
        row[key] = value;
    return row;
}

// A plain enriched row: rank, symbol, price, change, volume text; scored 30, "Weak", no
// 52-week range.
inline MarketRow stock(int rank, const std::string& symbol, double current = 10.0,
                       double change = 0.5, long long volume = 50'000) {
    return row_of({{fields::RANK, rank},
                   {fields::SYMBOL, symbol},
                   {fields::COMPANY_NAME, symbol + " Limited"},
                   {fields::CURRENT, current},
                   {fields::CHANGE_PCT, change},
                   {fields::VOLUME, format_thousands(volume)},
                   {fields::MOVE_PCT, 0.0},
                   {fields::VOL_CHANGE, 0},
                   {fields::STATUS, "FLAT"},
                   {fields::WEEK52_HIGH, "--"},
                   {fields::DISTANCE_PCT, "--"},
                   {fields::BREAKOUT, "--"},
                   {fields::SCORE, 30},
                   {fields::SIGNAL, "Weak"}});
}

// A frame of plain rows ranked in the order given.
inline MarketFrame frame_of(std::initializer_list<const char*> symbols) {
    MarketFrame frame;
    int rank = 1;
    for (const char* symbol : symbols)
        frame.push_back(stock(rank++, symbol));
    return frame;
}

// A small, fast pseudo-random sequence so every run sees the same market.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : _state(seed * 2654435761u + 1u) {}
    std::uint32_t next() {
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        return _state;
    }
    double unit() { return (next() % 1'000'000) / 1'000'000.0; }

private:
    std::uint32_t _state;
};

// `count` enriched rows in volume order, ranked 1..count. A few dozen familiar tickers come
// first in the symbol pool (several containing "OG"), the rest are made-up letter groups, so
// searches find matches well beyond the first 100 rows.
inline MarketFrame realistic_frame(int count = 500, std::uint32_t seed = 7) {
    static const char* known[] = {
        "OGDC", "PPL",    "HBL",   "UBL",  "MCB",  "LUCK",  "ENGRO",  "FFC",  "PSO",    "MARI",
        "SYS",  "TRG",    "EFERT", "HUBC", "KEL",  "BOP",   "FCCL",   "MLCF", "DGKC",   "PAEL",
        "WTL",  "CNERGY", "PIBTL", "SNGP", "SSGC", "NBP",   "BAFL",   "MEBL", "ATRL",   "NRL",
        "OGTI", "LOGIC",  "TOGL",  "POGM", "YOGA", "SEARL", "HASCOL", "AVN",  "NETSOL", "GGL"};
    Sequence random(seed);
    std::set<std::string> used;
    std::vector<std::string> symbols;
    for (const char* symbol : known) {
        if (static_cast<int>(symbols.size()) == count)
            break;
        used.insert(symbol);
        symbols.emplace_back(symbol);
    }
    while (static_cast<int>(symbols.size()) < count) {
        std::string symbol;
        const int length = 3 + static_cast<int>(random.next() % 3);
        for (int i = 0; i < length; ++i)
            symbol += static_cast<char>('A' + random.next() % 26);
        if (used.insert(symbol).second)
            symbols.push_back(symbol);
    }
    // Shuffle so the familiar names spread over the whole volume ranking.
    for (int i = count - 1; i > 0; --i)
        std::swap(symbols[i], symbols[random.next() % (i + 1)]);

    MarketFrame frame;
    frame.reserve(count);
    double volume = 48'000'000;
    for (int i = 0; i < count; ++i) {
        volume *= 0.985 - 0.01 * random.unit();
        const double price = 2.0 + 900.0 * random.unit() * random.unit();
        const double change = (random.unit() - 0.45) * 9.0;
        const double move = (random.unit() - 0.4) * 1.6;
        const bool has_high = random.next() % 3 != 0;
        const double high = price * (1.0 + 0.25 * random.unit() - 0.04);
        const double distance = (price - high) / high * 100.0;
        std::string breakout = "--";
        if (has_high && price >= high)
            breakout = "BREAKOUT";
        else if (has_high && distance >= -3.0)
            breakout = "NEAR";
        int score = static_cast<int>(std::clamp(20.0 + change * 6.0 + move * 8.0 +
                                                    (breakout == "BREAKOUT" ? 30
                                                     : breakout == "NEAR"   ? 18
                                                                            : 0),
                                                0.0, 100.0));
        const char* signal = score >= 60 ? "Strong Watch" : score >= 45 ? "Watch" : "Weak";
        MarketRow row =
            row_of({{fields::SYMBOL, symbols[i]},
                    {fields::CURRENT, round_half_even(price, 2)},
                    {fields::CHANGE_PCT, round_half_even(change, 2)},
                    {fields::VOLUME, format_thousands(static_cast<long long>(volume))},
                    {fields::COMPANY_NAME, symbols[i] + " Limited"},
                    {fields::RANK, i + 1},
                    {fields::MOVE_PCT, round_half_even(move, 3)},
                    {fields::VOL_CHANGE, static_cast<long long>(volume * 0.02 * random.unit())},
                    {fields::VOLUME_RATIO, round_half_even(1.0 + random.unit() * 0.5, 2)},
                    {fields::VOLUME_SURGE, false},
                    {fields::RANK_IMPROVEMENT, 0},
                    {fields::STATUS, move > 0 ? "UP" : "DOWN"}});
        if (has_high) {
            row[fields::WEEK52_HIGH] = round_half_even(high, 2);
            row[fields::DISTANCE_PCT] = round_half_even(distance, 2);
        } else {
            row[fields::WEEK52_HIGH] = "--";
            row[fields::DISTANCE_PCT] = "--";
        }
        row[fields::BREAKOUT] = breakout;
        row[fields::SCORE] = score;
        row[fields::SIGNAL] = signal;
        frame.push_back(std::move(row));
    }
    return frame;
}

// The same market a refresh later: prices, changes and volumes moved a little and the ranks
// reshuffled among neighbours.
inline MarketFrame next_refresh(const MarketFrame& before, std::uint32_t seed) {
    Sequence random(seed);
    MarketFrame after = before;
    for (std::size_t i = 0; i + 1 < after.size(); i += 2 + random.next() % 5) {
        std::swap(after[i], after[i + 1]);
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        MarketRow& row = after[i];
        row[fields::RANK] = static_cast<int>(i + 1);
        row[fields::CURRENT] = round_half_even(
            row[fields::CURRENT].get<double>() * (1.0 + (random.unit() - 0.5) * 0.01), 2);
        row[fields::CHANGE_PCT] =
            round_half_even(row[fields::CHANGE_PCT].get<double>() + (random.unit() - 0.4) * 0.6, 2);
    }
    return after;
}

}  // namespace dashboard_frames

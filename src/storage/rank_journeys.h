#pragma once
// daily_rank_journeys.json: the trail of volume ranks each stock moved through today, so the
// dashboard's journeys survive a restart on the same day and start afresh the next day.
//
// A journey holds one to five ranks, oldest first; a rank is recorded only when it differs
// from the one before it. Nothing is shown to the user: a damaged or foreign file gives an
// empty start (a damaged one is copied beside it once, before it is first overwritten), and a
// save that fails is written to the error log and leaves the journeys in memory as they are.

#include "core/app_paths.h"
#include "core/fields.h"

#include "core/json_file.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The most ranks a journey keeps.
inline constexpr std::size_t RANK_JOURNEY_LENGTH = 5;

// One save of the journey document, made ready on the caller's thread and runnable on any
// other. Throws std::exception (with the reason) when the file cannot be written.
using RankJourneySave = std::function<void()>;

class RankJourneys {
public:
    // `file` is the journey file; its temporary twin is the same name ending in ".tmp".
    explicit RankJourneys(std::filesystem::path file = app_paths().RANK_JOURNEYS_FILE);

    // Sets the day to today's local date and loads that day's journeys from the file. A missing,
    // unreadable or damaged file, or one written on another day, gives no journeys. Ranks that
    // are not positive whole numbers (written as digits only) are dropped; at most the last five
    // of a symbol are kept. Meant for the start, before any save is handed out: a damaged file
    // found here is remembered for the saves, which may run on another thread.
    void load();

    // Where append() hands its saves. Without one a save runs at once on the calling thread;
    // with one the runner decides (a writer thread); a failure is logged either way.
    void set_save_runner(std::function<void(RankJourneySave)> runner) {
        _save_runner = std::move(runner);
    }

    // Records the ranks of one refresh, rows in frame order: a row's rank is its "Rank" or, when
    // that cannot be read, its 1-based position. Rows with a blank symbol, and ranks of 0 or less
    // (no place in the list, and dropped by load()), are skipped. The first
    // call on a new local date starts every journey afresh. Saves when some journey changed
    // (an empty frame changes nothing unless the day turned) and tells whether one did.
    bool append(const MarketFrame& rows);

    // The save of the journeys as they are now: the file written whole through its temporary
    // twin, after keeping a copy of a damaged file the first time.
    RankJourneySave save_job() const;

    // The journey text of a symbol at its current rank: "NEW 37", "UP 12→9→4", "DOWN 3→5",
    // "MIX 8→6→9". The current rank is added after the stored ones when it differs from the
    // last of them (the last five shown). A symbol without journey is "NEW {current_rank}".
    std::string journey_text(const std::string& symbol, int current_rank) const;

    // Upper-cased symbol -> ranks oldest first (one to five each).
    const std::map<std::string, std::vector<int>>& histories() const { return _rank_history; }

    // The local date (YYYY-MM-DD) the journeys belong to; empty before load() or append().
    const std::string& date() const { return _rank_history_date; }

    const std::filesystem::path& file() const { return _file; }

private:
    std::map<std::string, std::vector<int>> _load_rank_history();
    void _save_rank_history() const;

    std::filesystem::path _file;
    // Shared with the saves in flight, which are the only ones to use it after load().
    std::shared_ptr<DamagedFileGuard> _guard;
    std::function<void(RankJourneySave)> _save_runner;
    std::string _rank_history_date;
    std::map<std::string, std::vector<int>> _rank_history;
};

// The label and trail of a list of ranks, oldest first: "NEW" for fewer than two ranks, "UP"
// when the rank number only fell (the stock climbed), "DOWN" when it only rose, else "MIX".
// An empty list gives "NEW " with no trail.
std::string rank_journey_text(const std::vector<int>& ranks);

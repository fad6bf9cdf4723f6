#include "rank_journeys.h"

#include "core/clock.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "core/row_values.h"

#include <charconv>
#include <exception>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
std::string today() {
    return clock_now::local().date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// A stored rank must be written with decimal digits only: the number 7 and the text "7" are
// ranks, while 7.0, -3, "x" and " 7" are not.
std::optional<int> stored_rank(const ordered_json& element) {
    if (element.is_boolean())
        return std::nullopt;
    const std::string text = number_text(element);
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    int rank = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rank);
    // More digits than an int holds is no rank of a market of a few hundred stocks.
    if (ec != std::errc() || end != text.data() + text.size() || rank <= 0)
        return std::nullopt;
    return rank;
}

void keep_last(std::vector<int>& ranks) {
    if (ranks.size() > RANK_JOURNEY_LENGTH) {
        ranks.erase(ranks.begin(), ranks.end() - static_cast<std::ptrdiff_t>(RANK_JOURNEY_LENGTH));
    }
}
}  // namespace

RankJourneys::RankJourneys(fs::path file)
    : _file(std::move(file)), _guard(std::make_shared<DamagedFileGuard>(_file)) {}

void RankJourneys::load() {
    _rank_history_date = today();
    _rank_history = _load_rank_history();
}

std::map<std::string, std::vector<int>> RankJourneys::_load_rank_history() {
    std::map<std::string, std::vector<int>> histories;
    // Only the journey file itself is read; a temporary file left by an interrupted save may be
    // incomplete and is never trusted.
    JsonFileRead read = read_json_file_checked(_file);
    if (read.state == JsonFileState::damaged) {
        _guard->mark_damaged(read.problem);
        return histories;
    }
    if (read.state == JsonFileState::missing)
        return histories;
    const ordered_json* document = &read.value;
    if (!document->is_object()) {
        _guard->mark_damaged("the journey file holds " + std::string(document->type_name()) +
                             ", not an object");
        return histories;
    }
    const auto date = document->find("date");
    if (date == document->end() || !date->is_string() ||
        date->get_ref<const std::string&>() != _rank_history_date) {
        return histories;
    }
    const auto members = document->find("histories");
    if (members == document->end() || !members->is_object())
        return histories;
    for (const auto& [symbol, value] : members->items()) {
        if (!value.is_array())
            continue;
        std::vector<int> ranks;
        for (const auto& element : value) {
            if (const auto rank = stored_rank(element))
                ranks.push_back(*rank);
        }
        keep_last(ranks);
        if (!ranks.empty())
            histories[to_upper_ascii(symbol)] = std::move(ranks);
    }
    return histories;
}

bool RankJourneys::append(const MarketFrame& rows) {
    bool changed = false;
    const std::string now = today();
    if (now != _rank_history_date) {
        _rank_history_date = now;
        _rank_history.clear();
        changed = true;
    }
    int position = 0;
    for (const MarketRow& row : rows) {
        ++position;
        const std::string symbol =
            to_upper_ascii(trimmed(number_text(row_values::_field(row, fields::SYMBOL))));
        if (symbol.empty())
            continue;
        const int rank = row_values::_rank_value(row, position);
        // A rank of 0 or less is no place in the list; the load drops such ranks, so storing
        // one would make the journey change at the next start.
        if (rank <= 0)
            continue;
        std::vector<int>& journey = _rank_history[symbol];
        if (!journey.empty() && journey.back() == rank)
            continue;
        journey.push_back(rank);
        keep_last(journey);
        changed = true;
    }
    if (changed)
        _save_rank_history();
    return changed;
}

RankJourneySave RankJourneys::save_job() const {
    fs::path temporary = suffix_temporary_of(_file);
    // Only the ranks are copied here; the document is built where the save runs.
    return [file = _file, temporary = std::move(temporary), guard = _guard,
            date = _rank_history_date, history = _rank_history] {
        ordered_json histories = ordered_json::object();
        // The keys come from a map, so each is new: appended without a search.
        for (const auto& [symbol, ranks] : history)
            append_new_member(histories, symbol, ranks);
        const ordered_json document = {{"date", date}, {"histories", std::move(histories)}};
        guard->keep_before_overwrite();
        write_json_file(file, document, 2, temporary);
    };
}

void RankJourneys::_save_rank_history() const {
    RankJourneySave save = save_job();
    if (_save_runner) {
        _save_runner(std::move(save));
        return;
    }
    try {
        save();
    } catch (const std::exception& error) {
        // The journeys in memory stay as they are; the next change tries again.
        append_error_log("Saving the rank journeys failed", error.what());
    }
}

std::string RankJourneys::journey_text(const std::string& symbol, int current_rank) const {
    std::vector<int> ranks;
    const auto it = _rank_history.find(to_upper_ascii(trimmed(symbol)));
    if (it != _rank_history.end())
        ranks = it->second;
    keep_last(ranks);
    if (ranks.empty() || ranks.back() != current_rank) {
        ranks.push_back(current_rank);
        keep_last(ranks);
    }
    return rank_journey_text(ranks);
}

std::string rank_journey_text(const std::vector<int>& ranks) {
    std::string label = "NEW";
    if (ranks.size() >= 2) {
        bool rose = false;
        bool fell = false;
        for (std::size_t i = 1; i < ranks.size(); ++i) {
            if (ranks[i] > ranks[i - 1])
                rose = true;
            if (ranks[i] < ranks[i - 1])
                fell = true;
        }
        // A falling rank number is a stock climbing the list.
        if (fell && !rose) {
            label = "UP";
        } else if (rose && !fell) {
            label = "DOWN";
        } else {
            label = "MIX";
        }
    }
    std::string text = label + " ";
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        if (i != 0)
            text += "→";
        text += std::to_string(ranks[i]);
    }
    return text;
}

/*
 * Takes in categorised messages, drops repeats of the newest one, holds back scanner candidates
 * the trader has filtered out, and keeps the rest newest first. push() changes only the entries
 * and counts; the list on screen follows when draw() is called. Edits to the filter by the trader
 * end in _filter_edited(), which announces them for saving, while set_filter() loads a saved
 * filter silently. The context menu is rebuilt from the filter and counts each time it is asked
 * for, so its ticks and numbers are current.
 */
#include "notification_feed.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "core/row_values.h"
#include "storage/alert_store.h"

#include <QActionGroup>
#include <QHash>
#include <QListWidget>
#include <QLocale>
#include <QMenu>

#include <algorithm>

namespace {

// Matches the category exactly, case included; a category not in the table is drawn in the plain
// tone.
SignalTone category_tone(const QString& category) {
    static const QHash<QString, SignalTone> tones = {
        {QStringLiteral("SYSTEM"), SignalTone::quiet},
        {QStringLiteral("MOMENTUM"), SignalTone::gain},
        {QStringLiteral("HIDDEN"), SignalTone::hidden},
        {QStringLiteral("RANK"), SignalTone::gain},
        {QStringLiteral("PRICE"), SignalTone::info},
        {QStringLiteral("VOLUME"), SignalTone::volume},
        {QStringLiteral("BREAKOUT"), SignalTone::caution},
        {QStringLiteral("BUY_ZONE"), SignalTone::buy_zone},
        {QStringLiteral("ALERT"), SignalTone::alert},
    };
    return tones.value(category, SignalTone::plain);
}

// The choices offered in the menu. Zero means no limit, the same value an unset filter holds.
constexpr double kVolumeSteps[] = {0, 100'000, 500'000, 1'000'000, 5'000'000};
constexpr int kRankSteps[] = {0, 25, 50, 100, 200};

// The message is reduced to one line before its symbol is looked for. The "--" that stands for no
// symbol becomes an empty string, which callers test for.
QString symbol_of(const QString& message) {
    const std::string symbol = alert_message_symbol(alert_one_line(message.toStdString()));
    return symbol == "--" ? QString() : QString::fromStdString(symbol);
}

// A QSet has no fixed order. Sorting gives the saved arrays and the muted list in the menu the
// same order each time.
QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

}  // namespace

nlohmann::ordered_json FeedFilter::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["muted_symbols"] = nlohmann::ordered_json::array();
    for (const QString& symbol : sorted(muted_symbols))
        out["muted_symbols"].push_back(symbol.toStdString());
    out["min_volume"] = min_volume;
    out["max_rank"] = max_rank;
    out["off_categories"] = nlohmann::ordered_json::array();
    for (const QString& category : sorted(off_categories))
        out["off_categories"].push_back(category.toStdString());
    return out;
}

FeedFilter FeedFilter::from_json(const nlohmann::ordered_json& value) {
    FeedFilter filter;
    if (!value.is_object())
        return filter;
    // Reads one array into a set and skips entries that are not text: [" abc ", 7, ""] gives just
    // "ABC". Trimming and upper-casing make the entries match the way mute_symbol() stores them.
    const auto texts = [&](const char* key, QSet<QString>& into) {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_array())
            return;
        for (const auto& item : *it) {
            if (item.is_string() && !item.get_ref<const std::string&>().empty())
                into.insert(QString::fromStdString(item.get<std::string>()).trimmed().toUpper());
        }
    };
    texts("muted_symbols", filter.muted_symbols);
    texts("off_categories", filter.off_categories);
    const auto volume = value.find("min_volume");
    if (volume != value.end() && volume->is_number())
        filter.min_volume = std::max(0.0, volume->get<double>());
    // Read as a double and then cut to a whole number, so 50.9 becomes 50; a negative rank becomes
    // 0, which means any rank.
    const auto rank = value.find("max_rank");
    if (rank != value.end() && rank->is_number())
        filter.max_rank = std::max(0, int(rank->get<double>()));
    return filter;
}

// Also the order of the Categories menu. "ALERT" and "SYSTEM" are absent, and holds_back() lets
// through whatever is not listed here.
const QStringList& NotificationFeed::candidate_categories() {
    static const QStringList categories = {QStringLiteral("MOMENTUM"), QStringLiteral("HIDDEN"),
                                           QStringLiteral("RANK"),     QStringLiteral("PRICE"),
                                           QStringLiteral("VOLUME"),   QStringLiteral("BREAKOUT"),
                                           QStringLiteral("BUY_ZONE")};
    return categories;
}

NotificationFeed::NotificationFeed(QWidget* parent)
    : ListCard(QStringLiteral("●  Live Notification Center"), 245, parent) {
    // The filter lives in the list's context menu, so the card keeps its size; its title's
    // tool tip sums up what the feed showed and held back.
    _menu = new QMenu(this);
    // Filled once here so that filter_menu() has its submenus before the first right-click.
    _fill_menu();

    list()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a scrolling list this position is given in viewport coordinates, which indexAt()
        // expects; that is also why the viewport maps it to the screen below.
        const QModelIndex index = list()->indexAt(at);
        QMenu* menu = entry_menu(index.isValid() ? index.row() : -1);
        // popup() returns at once, so the menu cannot be deleted here; it deletes itself on
        // closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list()->viewport()->mapToGlobal(at));
    });
    _show_counts();
}

// Scans the frame row by row. The result points into the frame and is valid only as long as the
// frame is.
const MarketRow* NotificationFeed::find_row(const MarketFrame& frame, const QString& symbol) {
    const std::string wanted = symbol.toStdString();
    for (const MarketRow& row : frame) {
        if (to_upper_ascii(row_values::_display(row_values::_field(row, fields::SYMBOL))) == wanted)
            return &row;
    }
    return nullptr;
}

bool NotificationFeed::holds_back(const QString& category, const QString& message) const {
    if (!candidate_categories().contains(category))
        return false;
    if (_filter.off_categories.contains(category))
        return true;
    const QString symbol = symbol_of(message);
    if (!symbol.isEmpty() && _filter.muted_symbols.contains(symbol))
        return true;
    // The limits need a symbol, a lookup and a row; if one is missing, the candidate passes, since
    // there is no figure to judge it by.
    if ((_filter.min_volume > 0 || _filter.max_rank > 0) && !symbol.isEmpty() && _row_lookup) {
        if (const MarketRow* row = _row_lookup(symbol)) {
            // Both limits are inclusive. With a minimum of 100,000 a volume of exactly 100,000
            // passes and 99,999 is held back; with a highest rank of 50, rank 50 passes and 51
            // does not.
            if (_filter.min_volume > 0 &&
                row_values::_num(*row, fields::VOLUME) < _filter.min_volume)
                return true;
            const double rank = row_values::_num(*row, fields::RANK);
            if (_filter.max_rank > 0 && rank > _filter.max_rank)
                return true;
        }
    }
    return false;
}

void NotificationFeed::push(const QString& category, const QString& message) {
    // Compares with the top entry alone, so A, B, A gives three entries. A repeat is dropped
    // before the filter and counts neither as shown nor as held back.
    if (!_entries.empty() && _entries.front().message == message)
        return;
    if (holds_back(category, message)) {
        ++_counts[category].held;
        _show_counts();
        return;
    }
    // The C locale keeps AM and PM in English whatever the system's language.
    const QString time =
        QLocale::c().toString(clock_now::local().time(), QStringLiteral("hh:mm:ss AP"));
    _entries.push_front({time, category, message});
    while (_entries.size() > static_cast<std::size_t>(LIMIT))
        _entries.pop_back();
    ++_counts[category].shown;
    _show_counts();
    // Emitted last, so a slot that reads the entries or counts already finds this one in them.
    if (category != QLatin1String("ALERT") && category != QLatin1String("SYSTEM")) {
        emit generated(category, message);
    }
}

void NotificationFeed::draw() {
    QListWidget* feed = list();
    feed->clear();
    // The three texts are filled in by one arg() call, so a "%2" inside a message stays as written
    // instead of being replaced by the time.
    for (const Entry& entry : _entries) {
        // List items show their text as it is; a message from the portal or another page is
        // never read as markup here.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1\n%2  •  %3").arg(entry.message, entry.time, entry.category));
        set_signal_tone(item, category_tone(entry.category), _theme);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        feed->addItem(item);
    }
}

void NotificationFeed::apply_theme(const Theme& theme) {
    _theme = theme;
    recolour_signal_tones(list(), _theme);
}

// ---- the filter ---------------------------------------------------------------------------

void NotificationFeed::set_filter(const FeedFilter& filter) {
    // Entries already in the feed stay; the filter is applied only as messages are pushed.
    _filter = filter;
    _show_counts();
}

void NotificationFeed::_filter_edited() {
    _show_counts();
    emit filter_changed(_filter);
}

void NotificationFeed::mute_symbol(const QString& symbol) {
    const QString clean = symbol.trimmed().toUpper();
    if (clean.isEmpty() || _filter.muted_symbols.contains(clean))
        return;
    _filter.muted_symbols.insert(clean);
    _filter_edited();
}

void NotificationFeed::unmute_symbol(const QString& symbol) {
    if (_filter.muted_symbols.remove(symbol.trimmed().toUpper()))
        _filter_edited();
}

void NotificationFeed::set_min_volume(double volume) {
    // Clamped before the comparison, so asking for -5 when no minimum is set changes nothing and
    // announces nothing.
    volume = std::max(0.0, volume);
    if (volume == _filter.min_volume)
        return;
    _filter.min_volume = volume;
    _filter_edited();
}

void NotificationFeed::set_max_rank(int rank) {
    rank = std::max(0, rank);
    if (rank == _filter.max_rank)
        return;
    _filter.max_rank = rank;
    _filter_edited();
}

void NotificationFeed::set_category_on(const QString& category, bool on) {
    // The set holds what is off, so the state already matches when `on` differs from membership.
    // With RANK in the set, on = false returns here, while on = true goes on to remove it.
    if (on != _filter.off_categories.contains(category))
        return;  // already as asked
    if (on)
        _filter.off_categories.remove(category);
    else
        _filter.off_categories.insert(category);
    _filter_edited();
}

QMenu* NotificationFeed::entry_menu(int row) {
    auto* menu = new QMenu(this);
    if (row >= 0 && row < int(_entries.size())) {
        const Entry& entry = _entries[std::size_t(row)];
        const QString symbol = symbol_of(entry.message);
        if (!symbol.isEmpty() && candidate_categories().contains(entry.category)) {
            QAction* mute = menu->addAction(QStringLiteral("Mute %1").arg(symbol));
            // The symbol is captured by value because the entry may have dropped out of the feed
            // by the time the action is chosen.
            connect(mute, &QAction::triggered, this, [this, symbol] { mute_symbol(symbol); });
            menu->addSeparator();
        }
    }
    // Refilled first so that the counts and ticks are current. The new menu only borrows these
    // actions: they belong to _menu's submenus and survive when the new menu is deleted.
    _fill_menu();
    for (QAction* action : _menu->actions())
        menu->addAction(action);
    return menu;
}

void NotificationFeed::_fill_menu() {
    _menu->clear();
    // clear() takes the submenus' actions out but leaves the submenu objects as children of _menu.
    // Without this, each refill would leave four more behind.
    qDeleteAll(_menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    QMenu* categories = _menu->addMenu(QStringLiteral("Categories"));
    for (const QString& category : candidate_categories()) {
        const Counts counts = _counts.value(category);
        QAction* action = categories->addAction(QStringLiteral("%1 (%2 shown, %3 held back)")
                                                    .arg(category)
                                                    .arg(counts.shown)
                                                    .arg(counts.held));
        action->setCheckable(true);
        // Ticked before the signal is connected, so filling the menu does not call
        // set_category_on().
        action->setChecked(!_filter.off_categories.contains(category));
        connect(action, &QAction::toggled, this,
                [this, category](bool on) { set_category_on(category, on); });
    }
    QMenu* volume = _menu->addMenu(QStringLiteral("Minimum Volume"));
    // The group makes the choices exclusive and is deleted with its submenu. A saved minimum that
    // is not one of the steps leaves none of them ticked.
    auto* volume_group = new QActionGroup(volume);
    for (double step : kVolumeSteps) {
        QAction* action = volume->addAction(step == 0 ? QStringLiteral("Any volume")
                                                      : QLocale::c().toString(qlonglong(step)));
        action->setCheckable(true);
        action->setChecked(step == _filter.min_volume);
        volume_group->addAction(action);
        // Connected to triggered, not toggled, so the choice that loses its tick does not call
        // back as well.
        connect(action, &QAction::triggered, this, [this, step] { set_min_volume(step); });
    }
    QMenu* rank = _menu->addMenu(QStringLiteral("Highest Rank"));
    auto* rank_group = new QActionGroup(rank);
    for (int step : kRankSteps) {
        QAction* action = rank->addAction(step == 0 ? QStringLiteral("Any rank")
                                                    : QStringLiteral("Top %1").arg(step));
        action->setCheckable(true);
        action->setChecked(step == _filter.max_rank);
        rank_group->addAction(action);
        connect(action, &QAction::triggered, this, [this, step] { set_max_rank(step); });
    }
    QMenu* muted = _menu->addMenu(QStringLiteral("Muted Symbols"));
    if (_filter.muted_symbols.isEmpty()) {
        muted->addAction(QStringLiteral("None (right-click an entry to mute its stock)"))
            ->setEnabled(false);
    }
    for (const QString& symbol : sorted(_filter.muted_symbols)) {
        QAction* action = muted->addAction(QStringLiteral("Unmute %1").arg(symbol));
        connect(action, &QAction::triggered, this, [this, symbol] { unmute_symbol(symbol); });
    }
}

// Categories come in the map's alphabetical order and the held-back figures are summed over them.
// BREAKOUT with 2 shown and 1 held, RANK with 0 shown and 3 held gives "BREAKOUT 2 • 4 held back".
// The text is empty before anything has been counted.
QString NotificationFeed::counts_text() const {
    QStringList parts;
    int held = 0;
    for (auto it = _counts.cbegin(); it != _counts.cend(); ++it) {
        if (it.value().shown > 0)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value().shown);
        held += it.value().held;
    }
    if (held > 0)
        parts << QStringLiteral("%1 held back").arg(held);
    return parts.join(QStringLiteral(" • "));
}

void NotificationFeed::_show_counts() {
    const QString counts = counts_text();
    setToolTip(QStringLiteral("Right-click to mute a stock or filter the scanner's notifications") +
               (counts.isEmpty() ? QString() : QStringLiteral("\n") + counts));
}

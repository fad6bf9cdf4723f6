/*
 * Lists the momentum leaders of a selected period, queried by one worker at a time. A request is
 * answered from the cache, noted as pending while a query runs, or starts a worker; the result
 * comes back through _momentum_loaded() or _momentum_failed(), and the runner's finish picks up a
 * pending wish. _replay_until is the moment on screen and _query_until the one the running query
 * was started for; comparing the two keeps a result of another moment off the list.
 */
#include "momentum_panel.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "workers/job_runner.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace {
// A NaN or infinite figure is shown as zero, as in "Vol ×0.00".
double shown_number(double value) {
    return std::isfinite(value) ? value : 0.0;
}

QString or_placeholder(const std::string& text) {
    const QString value = QString::fromStdString(text).trimmed();
    return value.isEmpty() ? QStringLiteral("--") : value;
}

QString building_text(int days) {
    return QStringLiteral("Building %1-day momentum history • keep scanner running").arg(days);
}
}  // namespace

void fill_text_list(QListWidget* list, const QStringList& texts) {
    list->clear();
    for (const QString& text : texts) {
        // The list owns an item once it is added, and clear() deletes the former ones, so no item
        // pointer may be kept across a refill.
        auto* item = new QListWidgetItem(text);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        list->addItem(item);
    }
}

QString momentum_leader_text(int number, const MomentumLeader& leader) {
    return QStringLiteral("%1. %2   %3%\n   Rank %4  •  Vol ×%5")
        .arg(number)
        .arg(or_placeholder(leader.symbol))
        .arg(QString::fromStdString(format_decimal(shown_number(leader.price_gain), 2, true)))
        .arg(or_placeholder(leader.rank_info))
        .arg(QString::fromStdString(format_decimal(shown_number(leader.volume_ratio), 2)));
}

// The text is the key throughout: buttons, cache and requests match it exactly, so "7 days" is no
// period. The list is static, so the returned reference stays valid.
const std::vector<std::pair<QString, int>>& MomentumPanel::periods() {
    static const std::vector<std::pair<QString, int>> list = {
        {QStringLiteral("3 Days"), 3},
        {QStringLiteral("7 Days"), 7},
        {QStringLiteral("2 Weeks"), 14},
        {QStringLiteral("30 Days"), 30},
    };
    return list;
}

int MomentumPanel::period_days(const QString& period) {
    for (const auto& [text, days] : periods()) {
        if (text == period)
            return days;
    }
    return 0;
}

MomentumPanel::MomentumPanel(QWidget* parent, std::filesystem::path db)
    : QFrame(parent), _db(std::move(db)), _momentum_jobs(new JobRunner(this)) {
    connect(_momentum_jobs, &JobRunner::job_finished, this, &MomentumPanel::_momentum_finished);
    setObjectName(QStringLiteral("Card"));
    setMinimumHeight(245);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(7);

    // _momentum_period already holds its default here, so title and checked button agree from the
    // start; the list stays empty until the first request.
    _title = new QLabel(QStringLiteral("⠿  %1 Momentum").arg(_momentum_period), this);
    _title->setObjectName(QStringLiteral("SectionTitle"));
    layout->addWidget(_title);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(5);
    for (const auto& [text, days] : periods()) {
        auto* button = new QPushButton(text, this);
        button->setCheckable(true);
        const bool selected = text == _momentum_period;
        button->setChecked(selected);
        button->setObjectName(selected ? QStringLiteral("PeriodActive") : QStringLiteral("Period"));
        connect(button, &QPushButton::clicked, this,
                [this, period = text] { choose_period(period); });
        buttons->addWidget(button);
        _buttons.emplace_back(text, button);
    }
    layout->addLayout(buttons);

    auto* caption = new QLabel(QStringLiteral("Top 5"), this);
    caption->setObjectName(QStringLiteral("PanelCaption"));
    layout->addWidget(caption);

    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("MomentumList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(_list, 1);
}

// A query still running is waited for (the window's close normally did that already) before
// the handlers its signals reach go away.
MomentumPanel::~MomentumPanel() {
    // Left to its parent, the runner would be deleted by the QObject destructor, after this
    // class's own members are gone.
    delete _momentum_jobs;
}

QThread* MomentumPanel::momentum_thread() const {
    return _momentum_jobs->thread();
}
bool MomentumPanel::busy() const {
    return _momentum_jobs->busy();
}

QPushButton* MomentumPanel::period_button(const QString& period) const {
    for (const auto& [text, button] : _buttons) {
        if (text == period)
            return button;
    }
    return nullptr;
}

void MomentumPanel::request_selected() {
    request(_momentum_period);
}

void MomentumPanel::choose_period(const QString& period) {
    if (period_days(period) == 0)
        return;
    _momentum_period = period;
    for (const auto& [text, button] : _buttons) {
        const bool selected = text == period;
        // A click on the selected button has just unchecked it; it stays the selected one.
        button->setChecked(selected);
        button->setObjectName(selected ? QStringLiteral("PeriodActive") : QStringLiteral("Period"));
        // The style sheet matches on the object name, which Qt reads only while polishing.
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    }
    _title->setText(QStringLiteral("⠿  %1 Momentum").arg(period));
    request(period);
}

void MomentumPanel::request(const QString& period, bool force) {
    const int days = period_days(period);
    if (days == 0)
        return;
    const auto cached = _momentum_cache.find(period);
    // An entry received at 1,000 ms is reused up to 300,999 ms and queried again from 301,000 ms.
    // The cache holds live results, so a replay skips it; `force` skips it too but still waits for
    // a running query.
    if (!force && !replaying() && cached != _momentum_cache.end() &&
        clock_now::monotonic_ms() - cached->second.received_ms < MOMENTUM_CACHE_MS) {
        _show_leaders(cached->second.leaders, days);
        return;
    }
    if (_momentum_jobs->busy()) {
        // Only the latest wish counts; it is asked for again when the running query ends.
        _pending_momentum_period = period;
        _show_loading(period);
        return;
    }
    _start_query(period);
}

void MomentumPanel::_start_query(const QString& period) {
    _pending_momentum_period.clear();
    _show_loading(period);

    auto* worker = new MomentumWorker(period, period_days(period), _db);
    // _replay_until may change before the result arrives, so the query's own moment is noted
    // before the start for the handlers to compare with.
    _query_until = _replay_until;
    if (_replay_until)
        worker->set_until(*_replay_until);
    connect(worker, &MomentumWorker::completed, this, &MomentumPanel::_momentum_loaded);
    connect(worker, &MomentumWorker::failed, this, &MomentumPanel::_momentum_failed);
    _momentum_jobs->start(worker);
}

void MomentumPanel::_momentum_loaded(const QString& period, const MomentumLeaders& leaders) {
    if (_query_until) {
        // A replayed moment's leaders: shown only while that moment is on screen.
        if (period == _momentum_period && _replay_until == _query_until)
            _show_leaders(leaders, period_days(period));
        return;
    }
    _momentum_cache[period] = CacheEntry{clock_now::monotonic_ms(), leaders};
    // A result for a period the user has left is kept for later, not shown.
    if (period == _momentum_period && !replaying())
        _show_leaders(leaders, period_days(period));
}

// Two empty optionals compare equal, so the moment test also passes for a live query while no
// replay is on. The empty list passed on brings up the "Building" text.
void MomentumPanel::_momentum_failed(const QString& period, const QString& error) {
    // Nothing is cached, so the next request queries again; the worker logged the reason.
    if (period == _momentum_period && _replay_until == _query_until)
        _show_leaders({}, period_days(period));
}

void MomentumPanel::set_replay_moment(std::optional<QDateTime> utc) {
    if (_replay_until == utc)
        return;
    // Moving to another replayed moment starts no query by itself: the caller requests one, or a
    // query still running is followed by one for the new moment when it finishes.
    _replay_until = std::move(utc);
    // Back to live: the live leaders (cached or read again) at once.
    if (!_replay_until)
        request(_momentum_period);
}

void MomentumPanel::_momentum_finished() {
    // Compared before the reset below wipes the query's moment. If a replay began while a live
    // query ran, none differs from the replayed moment, so the selected period is queried again
    // for it.
    const bool moment_moved = _query_until != _replay_until;
    _query_until.reset();
    if (moment_moved && _pending_momentum_period.isEmpty())
        _pending_momentum_period = _momentum_period;  // read again for the moment on screen
    if (!_pending_momentum_period.isEmpty()) {
        // The pending text serves as a flag here; the selected period is what gets requested. With
        // "30 Days" pending and "3 Days" since chosen from the cache, "3 Days" is asked for. The
        // flag is cleared first because a cache hit leaves it set. The runner must be idle by now,
        // or request() would just queue the wish again.
        _pending_momentum_period.clear();
        request(_momentum_period);
    }
}

void MomentumPanel::_show_loading(const QString& period) {
    fill_text_list(_list,
                   {QStringLiteral("Loading %1 momentum in background…").arg(period.toLower())});
}

void MomentumPanel::_show_leaders(const MomentumLeaders& leaders, int days) {
    // `days` matters for an empty list alone, where the text names the look-back.
    if (leaders.empty()) {
        fill_text_list(_list, {building_text(days)});
        return;
    }
    QStringList texts;
    int number = 0;
    for (const MomentumLeader& leader : leaders)
        texts << momentum_leader_text(++number, leader);
    fill_text_list(_list, texts);
}

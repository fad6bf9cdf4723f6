// The Scanner page: its widgets and their arrangement, the controls and the signals they send
// to the main window, and the refresh that hands each market frame to every part of the page.

#include "dashboard_page.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/trading_calendar.h"
#include "ui/app_settings.h"
#include "ui/widgets/dashboard_card.h"
#include "ui/widgets/kse100_card.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/placeholder_fit.h"
#include "ui/widgets/side_panels.h"
#include "workers/coalescing_file_writer.h"

#include <QComboBox>
#include <QDataStream>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The table and the side column, until the user drags the divider between them.
const QList<int> kBodySizes{1180, 360};
constexpr const char* kBodySplitterKey = "scanner_body";
constexpr const char* kSideSplitterKey = "scanner_side";
constexpr int kDefaultRefreshMs = 30000;

// The table keeps at least this many rows however far the divider above it is dragged.
constexpr int LEAST_TABLE_ROWS = 3;
// The opening of a divider state, and the version of its layout.
constexpr quint32 SPLITTER_STATE_MAGIC = 0x56534c54;  // "VSLT"
constexpr qint32 SPLITTER_STATE_VERSION = 1;

// The height a laid-out widget asks for at `width` (its hint, its wrapped text, its minimum).
int preferred_height(const QWidget* widget, int width) {
    int height = std::max(widget->sizeHint().height(), widget->minimumHeight());
    if (widget->hasHeightForWidth() && width > 0)
        height = std::max(height, widget->heightForWidth(width));
    return height;
}

// The least height a layout gives the widget at `width`: a minimum set on it wins over the one
// its contents ask for, as in the toolkit's layouts; wrapped text needs its lines.
int least_height(const QWidget* widget, int width) {
    int height =
        widget->minimumHeight() > 0 ? widget->minimumHeight() : widget->minimumSizeHint().height();
    if (widget->hasHeightForWidth() && width > 0)
        height = std::max(height, widget->heightForWidth(width));
    return height;
}

struct MiniCard {
    QFrame* frame = nullptr;
    QLabel* value = nullptr;
};

MiniCard make_mini_card(QWidget* parent, const QString& title, const QString& value) {
    MiniCard card;
    card.frame = new QFrame(parent);
    card.frame->setObjectName(QStringLiteral("MiniCard"));
    auto* layout = new QVBoxLayout(card.frame);
    layout->setContentsMargins(10, 7, 10, 7);
    // Tight lines: the "AUTO REFRESH" card stacks three of them and sets the top row's height.
    layout->setSpacing(3);
    auto* title_label = new QLabel(title, card.frame);
    title_label->setObjectName(QStringLiteral("MiniTitle"));
    title_label->setAlignment(Qt::AlignCenter);
    card.value = new QLabel(value, card.frame);
    card.value->setObjectName(QStringLiteral("MiniValue"));
    card.value->setAlignment(Qt::AlignCenter);
    card.value->setWordWrap(true);
    layout->addWidget(title_label);
    layout->addWidget(card.value);
    return card;
}

}  // namespace

DashboardPage::DashboardPage(QWidget* parent)
    : MarketPage(parent),
      _journey_writer(std::make_unique<CoalescingFileWriter>("the rank journeys")) {
    setObjectName(QStringLiteral("DashboardPage"));
    _journeys.load();
    // Every refresh changes some rank; rewriting the file must not hold up the GUI thread. A
    // save that fails (a full disk, a read-only folder) is named on screen until one works.
    _journeys.set_save_runner([this, writer = _journey_writer.get()](RankJourneySave save) {
        writer->submit([this, save = std::move(save)] {
            save();
            QMetaObject::invokeMethod(
                this, [this] { emit store_state_changed(_journey_file_name(), QString()); },
                Qt::QueuedConnection);
        });
    });
    // Emitted on the writer's thread after the failure is logged; queued to this page's.
    connect(
        _journey_writer.get(), &CoalescingFileWriter::write_failed, this,
        [this](const QString& reason) { emit store_state_changed(_journey_file_name(), reason); });
    connect(this, &DashboardPage::splitter_state_changed, this, &MarketPage::state_changed);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(7);
    setStyleSheet(dashboard_stylesheet(_theme));

    // The top row over the body, with a divider between them: on a short window the top row
    // gives up height before the table does (its brand card first), and the user can drag it.
    _page_splitter = new QSplitter(Qt::Vertical, this);
    _page_splitter->setObjectName(QStringLiteral("ScannerSplitter"));
    _page_splitter->setChildrenCollapsible(false);
    _page_splitter->setHandleWidth(7);
    _top = new QWidget(_page_splitter);
    _top->setObjectName(QStringLiteral("ScannerTop"));
    auto* grid = new QGridLayout(_top);
    grid->setContentsMargins(0, 0, 0, 0);
    _build_top(grid);
    _page_splitter->addWidget(_top);
    _body = _build_body();
    _page_splitter->addWidget(_body);
    _page_splitter->setStretchFactor(0, 0);
    _page_splitter->setStretchFactor(1, 1);
    _page_splitter->handle(1)->setToolTip(
        QStringLiteral("Drag the divider to give the table or the top row more room"));
    root->addWidget(_page_splitter, 1);
    connect(_page_splitter, &QSplitter::splitterMoved, this, &DashboardPage::_divider_moved);
    for (QSplitter* splitter : {_body, _side->splitter()})
        connect(splitter, &QSplitter::splitterMoved, this, &MarketPage::state_changed);

    // The lists' own minimum heights would hold the table to a few rows on a laptop screen;
    // there they keep what their contents need (a heading and a line or two) and scroll.
    my_table->setMinimumHeight(0);
    _feed->setMinimumHeight(0);
    _side->momentum()->setMinimumHeight(0);
}

// The writer is declared before the journeys, so it goes last and writes the newest state.
DashboardPage::~DashboardPage() = default;

void DashboardPage::_build_top(QGridLayout* grid) {
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 40);
    grid->setColumnStretch(1, 31);
    grid->setColumnStretch(2, 29);

    // Built left to right, which is also the order the keyboard focus moves in.
    _my_stocks = new MyStocksPanel(this);
    my_table = _my_stocks->table();
    connect(_my_stocks, &MyStocksPanel::portfolio_requested, this,
            &DashboardPage::portfolio_requested);
    grid->addWidget(_my_stocks, 0, 0);
    // The centre column stacks brand, mini cards and controls with the grid's row spacing; a
    // column of its own, so that a hidden brand card leaves no gap behind.
    _centre = new QWidget(this);
    _centre->setObjectName(QStringLiteral("ScannerCentre"));
    _centre_column = new QVBoxLayout(_centre);
    _centre_column->setContentsMargins(0, 0, 0, 0);
    _centre_column->setSpacing(grid->verticalSpacing());
    _brand = _build_brand_card();
    _mini_cards = _build_mini_cards();
    _controls = _build_controls_card();
    _centre_column->addWidget(_brand);
    _centre_column->addWidget(_mini_cards);
    _centre_column->addWidget(_controls);
    grid->addWidget(_centre, 0, 1);
    _feed = new NotificationFeed(this);
    connect(_feed, &NotificationFeed::generated, this, &DashboardPage::notification_generated);
    grid->addWidget(_feed, 0, 2);
}

QFrame* DashboardPage::_build_brand_card() {
    QFrame* card = make_card(this, QString(), 3);
    auto* layout = static_cast<QVBoxLayout*>(card->layout());

    _logo = new QLabel(card);
    _logo->setAlignment(Qt::AlignCenter);
    _logo->setMinimumHeight(55);
    const auto file = app_paths().RESOURCE_ROOT / "assets" / "Kestrovane_Logo.png";
    QPixmap logo;
    // The logo is optional: a missing or unreadable image leaves the brand text.
    if (std::filesystem::is_regular_file(file) &&
        logo.load(QString::fromStdString(file.string())) && !logo.isNull()) {
        _logo->setPixmap(logo.scaled(245, 66, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        _logo->setObjectName(QStringLiteral("BrandLogo"));
    } else {
        _logo->setText(QStringLiteral("Kestrovane"));
        _logo->setObjectName(QStringLiteral("BrandTitle"));
    }
    auto* title = make_style_label(card, QStringLiteral("VIRELLAN"), "PageTitle");
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = make_style_label(
        card,
        QStringLiteral("Professional Market Intelligence for PSX Traders  •  Modern Qt Edition"),
        "Muted");
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);

    layout->addWidget(_logo);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return card;
}

QWidget* DashboardPage::_build_mini_cards() {
    auto* host = new QWidget(this);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    const std::pair<const char*, const char*> cards[] = {
        {"LIVE MARKET", "Waiting"}, {"FULL PSX MARKET", "-- Symbols"}, {"AUTO REFRESH", "30 Sec"}};
    for (const auto& [title, value] : cards) {
        MiniCard card = make_mini_card(host, QString::fromUtf8(title), QString::fromUtf8(value));
        _mini_values.insert(QString::fromUtf8(title), card.value);
        row->addWidget(card.frame, 1);
        if (QLatin1String(title) == QLatin1String("AUTO REFRESH")) {
            _interval = new QComboBox(card.frame);
            _interval->setObjectName(QStringLiteral("RefreshInterval"));
            _interval->addItem(QStringLiteral("10 Sec"), 10000);
            _interval->addItem(QStringLiteral("30 Sec"), kDefaultRefreshMs);
            _interval->addItem(QStringLiteral("1 Minute"), 60000);
            _interval->setCurrentIndex(1);
            card.frame->layout()->addWidget(_interval);
        }
    }
    // Connected only now, so selecting the starting entry above announces nothing.
    connect(_interval, &QComboBox::currentIndexChanged, this, &DashboardPage::_interval_changed);
    return host;
}

QFrame* DashboardPage::_build_controls_card() {
    QFrame* card = make_card(this);
    auto* layout = static_cast<QVBoxLayout*>(card->layout());

    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    _refresh_button = new QPushButton(QStringLiteral("↻ Refresh Now"), card);
    _refresh_button->setObjectName(QStringLiteral("Primary"));
    _pause_button = new QPushButton(QStringLiteral("Ⅱ Pause Auto Refresh"), card);
    first->addWidget(_refresh_button, 1);
    first->addWidget(_pause_button, 1);
    layout->addLayout(first);

    _search_line = new QHBoxLayout();
    layout->addLayout(_search_line);
    auto* second = new QHBoxLayout();
    second->setSpacing(6);
    _search_row = second;
    _search = new QLineEdit(card);
    _search->setPlaceholderText(QStringLiteral("Search Symbol..."));
    // Room for a symbol when the window is at its narrowest; where its row leaves it less than
    // its placeholder needs, it takes a line of its own (_fit_search_row).
    _search->setMinimumWidth(84);
    _week52_button = new QPushButton(QStringLiteral("52W Update"), card);
    _week52_button->setToolTip(
        QStringLiteral("Download missing or expired 52-week ranges in the background"));
    _manual_button = new QPushButton(QStringLiteral("Manual"), card);
    _manual_button->setToolTip(QStringLiteral("Manually enter a symbol's 52-week low and high"));
    _reload_button = new QPushButton(QStringLiteral("Reload"), card);
    _reload_button->setToolTip(
        QStringLiteral("Reload the saved 52-week database and recalculate breakouts"));
    // The three share the row with the search: a narrower padding leaves it its placeholder on
    // a laptop screen.
    for (QPushButton* button : {_week52_button, _manual_button, _reload_button})
        button->setStyleSheet(QStringLiteral("padding-left: 8px; padding-right: 8px;"));
    second->addWidget(_search, 1);
    second->addWidget(_week52_button);
    second->addWidget(_manual_button);
    second->addWidget(_reload_button);
    layout->addLayout(second);

    connect(_refresh_button, &QPushButton::clicked, this, &DashboardPage::refresh_requested);
    connect(_pause_button, &QPushButton::clicked, this, &DashboardPage::_toggle_pause);
    // The table is built after this card; the search reaches it through the page.
    connect(_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { _opportunities->set_query(text); });
    connect(_week52_button, &QPushButton::clicked, this, &DashboardPage::week52_update_requested);
    connect(_manual_button, &QPushButton::clicked, this,
            [this] { emit week52_manual_requested(selected_symbol()); });
    connect(_reload_button, &QPushButton::clicked, this, &DashboardPage::week52_reload_requested);
    return card;
}

QSplitter* DashboardPage::_build_body() {
    auto* body = new QSplitter(Qt::Horizontal, this);
    body->setChildrenCollapsible(false);
    body->setHandleWidth(5);

    // Left pane: the opportunities card with the index card at the end of its header.
    _opportunities = new OpportunitiesTable(_journeys, body);
    table = _opportunities->table();
    _kse = new Kse100Card(this);
    _opportunities->add_to_header(_kse);
    // The length of "All Stocks" is kept across runs.
    connect(_opportunities, &OpportunitiesTable::all_rows_limit_changed, this,
            &MarketPage::state_changed);

    // Right pane: the side column of three resizable panels.
    _side = new SidePanels(body);

    body->addWidget(_opportunities);
    body->addWidget(_side);
    body->setStretchFactor(0, 5);
    body->setStretchFactor(1, 2);
    body->setSizes(kBodySizes);
    return body;
}

// ---- sizes ------------------------------------------------------------------------------

void DashboardPage::resizeEvent(QResizeEvent* event) {
    MarketPage::resizeEvent(event);
    _fit_to_size();
    // Once more after the layouts have followed (a brand card shown or hidden moves the rest).
    _fit_later();
}

void DashboardPage::showEvent(QShowEvent* event) {
    MarketPage::showEvent(event);
    _fit_later();
}

void DashboardPage::_fit_later() {
    if (_fit_pending)
        return;
    _fit_pending = true;
    QTimer::singleShot(0, this, &DashboardPage::_fit_to_size);
}

int DashboardPage::_full_top_height() const {
    // The centre column's width holds for the brand card too, shown or not.
    const int centre_width = _centre->width();
    const int centre = preferred_height(_brand, centre_width) +
                       preferred_height(_mini_cards, centre_width) +
                       preferred_height(_controls, centre_width) + 2 * _centre_column->spacing();
    return std::max({centre, preferred_height(_my_stocks, _my_stocks->width()),
                     preferred_height(_feed, _feed->width())});
}

int DashboardPage::_least_top_height() const {
    const int centre_width = _centre->width();
    const int centre = least_height(_mini_cards, centre_width) +
                       least_height(_controls, centre_width) + _centre_column->spacing();
    return std::max({centre, least_height(_my_stocks, _my_stocks->width()),
                     least_height(_feed, _feed->width())});
}

int DashboardPage::_body_height_for_rows(int rows) const {
    // Around the rows, in the body pane: the card's margins and header (its badges may take two
    // lines), the table's heading and its sideways scroll bar. Only the rows change with the
    // body's height.
    const int around = _body->height() - table->viewport()->height();
    const int wanted = around + rows * table->verticalHeader()->defaultSectionSize();
    return std::max(wanted, least_height(_side, _side->width()));
}

int DashboardPage::_least_body_height() const {
    return _body_height_for_rows(LEAST_TABLE_ROWS);
}

void DashboardPage::_fit_search_row() {
    const int need = placeholder_width(_search);
    if (!_search_alone) {
        if (_search->width() >= need)
            return;
        // Back beside the buttons once the card has the width the search lacked.
        _search_wide_at = _controls->width() + need - _search->width();
        _search_row->removeWidget(_search);
        _search_line->addWidget(_search);
        _search_alone = true;
    } else if (_controls->width() >= _search_wide_at) {
        _search_line->removeWidget(_search);
        _search_row->insertWidget(0, _search, 1);
        _search_alone = false;
    } else {
        return;
    }
    _controls->layout()->activate();
    _fit_later();
}

void DashboardPage::_fit_to_size() {
    _fit_pending = false;
    if (_fitting || !isVisible())
        return;
    _fit_search_row();
    // What the two panes share: the handle's height follows the style sheet, not handleWidth().
    const QList<int> sizes = _page_splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total <= 0)
        return;
    _fitting = true;
    const int full = _full_top_height();
    const int least = _least_top_height();
    const int most = std::max(least, total - _least_body_height());
    // Left to itself the top row takes its full height when the table keeps its rows in view
    // below it; otherwise it gives up what the table needs, down to its least height.
    const int wanted = _chosen_top_height
                           ? *_chosen_top_height
                           : std::min(full, total - _body_height_for_rows(TABLE_ROWS_IN_VIEW));
    const int top = std::clamp(wanted, least, most);
    const bool brand = top >= full;
    if (_brand->isHidden() == brand)
        _brand->setVisible(brand);
    // The row's least height is the one without the brand card, so the divider can be dragged
    // past the point where the card goes.
    if (_top->minimumHeight() != least)
        _top->setMinimumHeight(least);
    if (sizes.value(0) != top)
        _page_splitter->setSizes({top, total - top});
    _fitting = false;
}

void DashboardPage::_divider_moved() {
    _chosen_top_height = _page_splitter->sizes().value(0);
    _fit_to_size();
    emit splitter_state_changed();
}

QByteArray DashboardPage::splitter_state() const {
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << SPLITTER_STATE_MAGIC << SPLITTER_STATE_VERSION
        << qint32(_chosen_top_height.value_or(-1));
    return state;
}

bool DashboardPage::restore_splitter_state(const QByteArray& state) {
    QDataStream in(state);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    qint32 version = 0;
    qint32 height = 0;
    in >> magic >> version >> height;
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != SPLITTER_STATE_MAGIC ||
        version != SPLITTER_STATE_VERSION || height < -1 || height > 100000) {
        return false;
    }
    if (height < 0) {
        _chosen_top_height.reset();
    } else {
        _chosen_top_height = height;
    }
    _fit_to_size();
    return true;
}

// ---- refresh ----------------------------------------------------------------------------

const MarketFrame& DashboardPage::current_records() const {
    static const MarketFrame none;
    return _market ? *_market->rows : none;
}

struct DashboardPage::LiveStash {
    std::shared_ptr<const MarketFrame> frame;
    std::shared_ptr<const dashboard_rules::MarketView> market;
    RankJourneys journeys;
    std::deque<Notification> feed;
    QSet<QString> active_buy_zones;
    QHash<QString, int> compared_ranks;
};

void DashboardPage::update_market(const MarketFrame& frame) {
    if (replaying())
        return;  // the live refreshes are paused; the replay hands its moments to show_replay
    // Copied before anything is replaced: a replay hands in the page's own rows.
    auto rows = std::make_shared<const MarketFrame>(frame);
    _frame = rows;
    _my_stocks->set_frame(rows);
    if (rows->empty())
        return;

    const std::shared_ptr<const dashboard_rules::MarketView> previous = std::move(_market);
    _market =
        std::make_shared<const dashboard_rules::MarketView>(dashboard_rules::market_view(rows));

    _journeys.append(*rows);

    _push_all(dashboard_rules::market_notifications(previous.get(), *_market, _journeys));
    dashboard_rules::BuyZoneScan zones =
        dashboard_rules::buy_zone_notifications(*_market, _buy_zones, _active_buy_zone_alerts);
    _push_all(zones.entries);
    _active_buy_zone_alerts = std::move(zones.active);

    _draw_market();
}

void DashboardPage::_draw_market() {
    // Before the first live rows (a replay opened at once) the page is drawn empty again.
    const auto market =
        _market != nullptr
            ? _market
            : std::make_shared<const dashboard_rules::MarketView>(
                  dashboard_rules::market_view(std::make_shared<const MarketFrame>()));
    if (_market != nullptr)
        _show_live_market();
    else
        _mini_values.value(QStringLiteral("LIVE MARKET"))->setText(QStringLiteral("Waiting"));
    _mini_values.value(QStringLiteral("FULL PSX MARKET"))
        ->setText(_market != nullptr ? QStringLiteral("%1 Symbols").arg(market->rows->size())
                                     : QStringLiteral("-- Symbols"));
    if (!_paused)
        _mini_values.value(QStringLiteral("AUTO REFRESH"))->setText(_interval->currentText());

    if (_market != nullptr) {
        _side->show_market(*market, _journeys);
    } else {
        // The side panels take a market with rows only; before the first live rows they are
        // as the page began.
        hidden_gems_list()->clear();
        best_list()->clear();
    }
    _feed->draw();
    _my_stocks->redraw();
    // A replayed moment's moves are of its own session.
    _opportunities->set_moves_live(replaying() ||
                                   trading_calendar::in_live_capture_window(clock_now::utc()));
    _opportunities->show_market(market);
    // New badge counts can wrap the table's header onto another line.
    _fit_later();
}

void DashboardPage::begin_replay() {
    if (replaying())
        return;
    _live_stash = std::make_unique<LiveStash>(LiveStash{_frame, _market, _journeys,
                                                        _feed->entries(), _active_buy_zone_alerts,
                                                        _opportunities->compared_ranks()});
}

void DashboardPage::show_replay(const MarketFrame& frame, const RankJourneys& journeys,
                                const std::deque<Notification>& feed,
                                const QSet<QString>& active_buy_zones,
                                const QHash<QString, int>& previous_ranks) {
    if (!replaying())
        begin_replay();
    auto rows = std::make_shared<const MarketFrame>(frame);
    _frame = rows;
    _my_stocks->set_frame(rows);
    _market =
        std::make_shared<const dashboard_rules::MarketView>(dashboard_rules::market_view(rows));
    // The replayed journeys save nowhere; the live ones, with their writer, wait in the stash.
    _journeys = journeys;
    _journeys.set_save_runner([](RankJourneySave) {});
    _feed->set_entries(feed);
    _active_buy_zone_alerts = active_buy_zones;
    _opportunities->set_previous_ranks(previous_ranks);
    _draw_market();
}

void DashboardPage::set_replaying(bool replaying) {
    if (replaying)
        begin_replay();
    else
        end_replay();
}

void DashboardPage::end_replay() {
    if (!replaying())
        return;
    std::unique_ptr<LiveStash> live = std::move(_live_stash);
    momentum_panel()->set_replay_moment(std::nullopt);
    _frame = live->frame;
    _market = live->market;
    _journeys = live->journeys;
    _feed->set_entries(std::move(live->feed));
    _active_buy_zone_alerts = std::move(live->active_buy_zones);
    _opportunities->set_previous_ranks(std::move(live->compared_ranks));
    _my_stocks->set_frame(_frame != nullptr ? _frame : std::make_shared<const MarketFrame>());
    _draw_market();
}

void DashboardPage::set_market_delayed(bool delayed) {
    _market_delayed = delayed;
    // "Waiting" stays only while the first read runs; a read that failed says so at once.
    if (delayed || !current_records().empty())
        _show_live_market();
}

void DashboardPage::_show_live_market() {
    _mini_values.value(QStringLiteral("LIVE MARKET"))
        ->setText(replaying()       ? QStringLiteral("Replay")
                  : _market_delayed ? QStringLiteral("Market Delayed")
                                    : QStringLiteral("Market Connected"));
}

void DashboardPage::_push_all(const std::vector<dashboard_rules::FeedEntry>& entries) {
    for (const dashboard_rules::FeedEntry& entry : entries)
        _feed->push(entry.category, entry.message);
}

void DashboardPage::update_kse100(const IndexReading& data, bool online) {
    _kse->show_reading(data, online);
}

void DashboardPage::set_portfolio_holdings(const std::vector<Holding>& holdings) {
    _my_stocks->set_holdings(holdings);
}

void DashboardPage::set_portfolio_symbols(const QStringList& symbols) {
    _my_stocks->set_symbols(symbols);
}

void DashboardPage::set_previous_buy_zones(const PreviousBuyZones& zones) {
    _buy_zones = dashboard_rules::buy_zone_levels(zones);
    _opportunities->set_buy_zones(_buy_zones);
}

void DashboardPage::add_notification(const QString& message, const QString& category) {
    if (replaying())
        return;  // nothing live runs while a stored day is shown
    _feed->push(category, message);
    _feed->draw();
}

// ---- controls ---------------------------------------------------------------------------

void DashboardPage::_toggle_pause() {
    _paused = !_paused;
    _show_pause();
    emit auto_refresh_toggled(!_paused);
}

int DashboardPage::show_refresh_settings(int milliseconds, bool paused) {
    int index = _interval->findData(milliseconds);
    if (index < 0)
        index = _interval->findData(kDefaultRefreshMs);
    {
        const QSignalBlocker quiet(_interval);
        _interval->setCurrentIndex(index);
    }
    _paused = paused;
    _show_pause();
    return _interval->currentData().toInt();
}

void DashboardPage::_show_pause() {
    if (_paused) {
        _pause_button->setText(QStringLiteral("▶ Resume Auto Refresh"));
        _mini_values.value(QStringLiteral("AUTO REFRESH"))->setText(QStringLiteral("Paused"));
        _interval->setEnabled(false);
    } else {
        _pause_button->setText(QStringLiteral("Ⅱ Pause Auto Refresh"));
        _mini_values.value(QStringLiteral("AUTO REFRESH"))->setText(_interval->currentText());
        _interval->setEnabled(true);
    }
}

void DashboardPage::_interval_changed(int index) {
    bool ok = false;
    int milliseconds = _interval->itemData(index).toInt(&ok);
    if (!ok)
        milliseconds = kDefaultRefreshMs;
    if (!_paused)
        _mini_values.value(QStringLiteral("AUTO REFRESH"))->setText(_interval->itemText(index));
    emit refresh_interval_changed(milliseconds);
}

void DashboardPage::set_week52_update_state(bool active, const QString& text) {
    _week52_button->setEnabled(!active);
    _week52_button->setText(active ? QStringLiteral("Updating…") : QStringLiteral("52W Update"));
    // The text can hold a portal symbol, and Qt reads a tool tip that looks like markup as rich
    // text: always hand it over escaped inside rich text.
    if (!text.isEmpty())
        _week52_button->setToolTip(QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()));
}

QString DashboardPage::selected_symbol() const {
    // The symbol column of the main table, and column 0 of My Stocks.
    const std::pair<const QTableWidget*, int> sources[] = {
        {table, OpportunitiesTable::SYMBOL_COLUMN}, {my_table, 0}};
    for (const auto& [source, column] : sources) {
        const QString symbol = selected_table_symbol(source, column);
        if (!symbol.isEmpty())
            return symbol;
    }
    return _search->text().trimmed().toUpper();
}

void DashboardPage::apply_theme(const Theme& theme) {
    _theme = theme;
    setStyleSheet(dashboard_stylesheet(theme));
    // The widgets that colour their own texts re-colour what they show.
    _opportunities->apply_theme(theme);
    _my_stocks->apply_theme(theme);
    _feed->apply_theme(theme);
    _kse->apply_theme(theme);
    // Other fonts and paddings change what the rows need; the divider keeps the user's choice.
    _fit_later();
}

QPushButton* DashboardPage::badge(const QString& filter) const {
    return _opportunities->badge(filter);
}

QLabel* DashboardPage::mini_value(const QString& title) const {
    return _mini_values.value(title);
}

const IndexReading& DashboardPage::last_kse100() const {
    return _kse->last_reading();
}
QLineEdit* DashboardPage::symbol_input() const {
    return _my_stocks->symbol_input();
}
QLabel* DashboardPage::kse_value() const {
    return _kse->value_label();
}
QLabel* DashboardPage::kse_change() const {
    return _kse->change_label();
}
QLabel* DashboardPage::kse_mood() const {
    return _kse->mood_label();
}
QListWidget* DashboardPage::notification_list() const {
    return _feed->list();
}
QListWidget* DashboardPage::hidden_gems_list() const {
    return _side->gems_list();
}
QListWidget* DashboardPage::best_list() const {
    return _side->best_list();
}
MomentumPanel* DashboardPage::momentum_panel() const {
    return _side->momentum();
}

QThread* DashboardPage::momentum_thread() const {
    return _side->momentum()->momentum_thread();
}

// ---- what the window asks every page ------------------------------------------------------

void DashboardPage::save_state(AppSettings& settings) const {
    settings.set_scanner_split(splitter_state());
    settings.set_scanner_all_rows(_opportunities->all_rows_limit());
    settings.set_splitter_state(kBodySplitterKey, _body->saveState());
    settings.set_splitter_state(kSideSplitterKey, _side->splitter()->saveState());
}

void DashboardPage::restore_state(const AppSettings& settings) {
    // What is not saved, or was not written by this page, gives the page's own sizes.
    if (!restore_splitter_state(settings.scanner_split())) {
        _chosen_top_height.reset();
        _fit_to_size();
    }
    if (!_body->restoreState(settings.splitter_state(kBodySplitterKey)))
        _body->setSizes(kBodySizes);
    QSplitter* side = _side->splitter();
    if (!side->restoreState(settings.splitter_state(kSideSplitterKey)))
        side->setSizes(SidePanels::default_sizes());
    _opportunities->set_all_rows_limit(settings.scanner_all_rows());
}

QString DashboardPage::_journey_file_name() const {
    return QString::fromStdString(_journeys.file().filename().string());
}

QList<QThread*> DashboardPage::background_threads() const {
    QThread* momentum = momentum_thread();
    return momentum != nullptr ? QList<QThread*>{momentum} : QList<QThread*>{};
}

// The Scanner page's frame: its widgets and their arrangement, the controls and the signals
// they send to the main window, the common table set-up and the page style.

#include "dashboard_page.h"

#include "core/app_paths.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/wrap_row_layout.h"

#include <QAbstractItemView>
#include <QComboBox>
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
#include <QVBoxLayout>

namespace {

// A frame styled "Card" with its vertical layout and, when given, a section title on top.
QFrame* make_card(QWidget* parent, const QString& title = QString(), int spacing = 7) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("Card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(spacing);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, card);
        label->setObjectName(QStringLiteral("SectionTitle"));
        layout->addWidget(label);
    }
    return card;
}

// A titled card holding one list that takes all the room the card gets.
QFrame* make_list_card(QWidget* parent, const QString& title, int minimum_height,
                       QListWidget** list_out) {
    QFrame* card = make_card(parent, title);
    card->setMinimumHeight(minimum_height);
    auto* list = new QListWidget(card);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Long lines wrap inside the narrow side column rather than scrolling sideways.
    list->setWordWrap(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    static_cast<QVBoxLayout*>(card->layout())->addWidget(list, 1);
    *list_out = list;
    return card;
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

QLabel* make_label(QWidget* parent, const QString& text, const char* style_name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(style_name));
    return label;
}

}  // namespace

DashboardPage::DashboardPage(QWidget* parent) : MarketPage(parent) {
    setObjectName(QStringLiteral("DashboardPage"));
    _journeys.load();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(7);
    setStyleSheet(dashboard_stylesheet(_theme));

    auto* grid = new QGridLayout();
    _build_top(grid);
    root->addLayout(grid);
    root->addWidget(_build_body(), 1);
}

DashboardPage::~DashboardPage() = default;

void DashboardPage::_build_top(QGridLayout* grid) {
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 40);
    grid->setColumnStretch(1, 31);
    grid->setColumnStretch(2, 29);

    grid->addWidget(_build_my_stocks_card(), 0, 0, 3, 1);
    grid->addWidget(_build_brand_card(), 0, 1);
    grid->addWidget(_build_mini_cards(), 1, 1);
    grid->addWidget(_build_controls_card(), 2, 1);
    grid->addWidget(make_list_card(this, QStringLiteral("●  Live Notification Center"), 245, &_feed),
                    0, 2, 3, 1);
}

QFrame* DashboardPage::_build_my_stocks_card() {
    QFrame* card = make_card(this, QStringLiteral("★ My Stocks Monitor (Portfolio + Watchlist)"));
    auto* layout = static_cast<QVBoxLayout*>(card->layout());

    auto* tools = new QHBoxLayout();
    tools->setSpacing(8);
    _symbol_input = new QLineEdit(card);
    _symbol_input->setPlaceholderText(QStringLiteral("Enter symbol..."));
    auto* add = new QPushButton(QStringLiteral("+ Add"), card);
    auto* open_portfolio = new QPushButton(QStringLiteral("Open Portfolio"), card);
    open_portfolio->setObjectName(QStringLiteral("Primary"));
    tools->addWidget(_symbol_input, 1);
    tools->addWidget(add);
    tools->addWidget(open_portfolio);
    layout->addLayout(tools);

    my_table = new QTableWidget(0, static_cast<int>(MY_COLUMNS.size()), card);
    _set_up_table(my_table, MY_COLUMNS, MY_WIDTHS.data());
    my_table->horizontalHeader()->setToolTip(QStringLiteral(
        "Drag column borders to resize • click to sort • double-click a stock for Daily Chart Intelligence"));
    my_table->setMinimumHeight(152);
    layout->addWidget(my_table, 1);

    connect(_symbol_input, &QLineEdit::returnPressed, this, &DashboardPage::_add_my_symbol);
    connect(add, &QPushButton::clicked, this, &DashboardPage::_add_my_symbol);
    connect(open_portfolio, &QPushButton::clicked, this, &DashboardPage::portfolio_requested);
    return card;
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
    auto* title = make_label(card, QStringLiteral("VIRELLAN"), "PageTitle");
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = make_label(
        card, QStringLiteral("Professional Market Intelligence for PSX Traders  •  Modern Qt Edition"),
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
            _interval->addItem(QStringLiteral("30 Sec"), 30000);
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
    auto* refresh = new QPushButton(QStringLiteral("↻ Refresh Now"), card);
    refresh->setObjectName(QStringLiteral("Primary"));
    _pause_button = new QPushButton(QStringLiteral("Ⅱ Pause Auto Refresh"), card);
    first->addWidget(refresh, 1);
    first->addWidget(_pause_button, 1);
    layout->addLayout(first);

    auto* second = new QHBoxLayout();
    second->setSpacing(6);
    _search = new QLineEdit(card);
    _search->setPlaceholderText(QStringLiteral("Search Symbol..."));
    _week52_button = new QPushButton(QStringLiteral("52W Update"), card);
    _week52_button->setToolTip(
        QStringLiteral("Download missing or expired 52-week ranges in the background"));
    auto* manual = new QPushButton(QStringLiteral("Manual"), card);
    manual->setToolTip(QStringLiteral("Manually enter a symbol's 52-week low and high"));
    auto* reload = new QPushButton(QStringLiteral("Reload"), card);
    reload->setToolTip(
        QStringLiteral("Reload the saved 52-week database and recalculate breakouts"));
    second->addWidget(_search, 1);
    second->addWidget(_week52_button);
    second->addWidget(manual);
    second->addWidget(reload);
    layout->addLayout(second);

    connect(refresh, &QPushButton::clicked, this, &DashboardPage::refresh_requested);
    connect(_pause_button, &QPushButton::clicked, this, &DashboardPage::_toggle_pause);
    connect(_search, &QLineEdit::textChanged, this, &DashboardPage::_filter_and_search);
    connect(_week52_button, &QPushButton::clicked, this, &DashboardPage::week52_update_requested);
    connect(manual, &QPushButton::clicked, this,
            [this] { emit week52_manual_requested(selected_symbol()); });
    connect(reload, &QPushButton::clicked, this, &DashboardPage::week52_reload_requested);
    return card;
}

QSplitter* DashboardPage::_build_body() {
    auto* body = new QSplitter(Qt::Horizontal, this);
    body->setChildrenCollapsible(false);
    body->setHandleWidth(5);

    // Left pane: the opportunities card.
    QFrame* main_card = make_card(body);
    auto* main_layout = static_cast<QVBoxLayout*>(main_card->layout());
    // The header keeps to one line where the window is wide enough; on narrower windows the
    // badges and the index card continue below instead of pushing the page off the screen.
    auto* header = new WrapRowLayout(nullptr, 8);
    header->addWidget(
        make_label(main_card, QStringLiteral("Top Opportunities — Live Virellan"), "SectionTitle"));
    header->add_stretch();
    const std::pair<const char*, const char*> badges[] = {
        {"all", "▦ All Stocks"},
        {"hidden", "◆ Hidden Gems: 0"},
        {"top", "★ Top Opportunities: 0"},
        {"breakout", "⚡ Near Breakouts: 0"},
        {"buy_zone", "↩ Previous Buy Zones: 0"},
    };
    for (const auto& [filter, text] : badges) {
        auto* button = new QPushButton(QString::fromUtf8(text), main_card);
        button->setObjectName(QStringLiteral("Badge"));
        button->setCheckable(true);
        const QString name = QString::fromLatin1(filter);
        button->setChecked(name == _active_table_filter);
        connect(button, &QPushButton::clicked, this, [this, name] { _toggle_table_filter(name); });
        header->addWidget(button);
        _badges.emplace_back(name, button);
    }
    badge(QStringLiteral("buy_zone"))
        ->setToolTip(QStringLiteral(
            "Show completed-trade stocks whose live price is within ±2% of an earlier buy price"));
    header->add_stretch();
    header->addWidget(_build_kse_card());
    main_layout->addLayout(header);

    table = new QTableWidget(0, static_cast<int>(MAIN_COLUMNS.size()), main_card);
    _set_up_table(table, MAIN_COLUMNS, MAIN_WIDTHS.data());
    table->horizontalHeader()->setToolTip(
        QStringLiteral("Drag column borders to resize • click a heading to sort ascending/descending"));
    table->setToolTip(QStringLiteral(
        "Click any heading to sort • double-click a stock to open Daily Chart Intelligence"));
    main_layout->addWidget(table, 1);

    // Right pane: the side column of three resizable panels.
    auto* side = new QWidget(body);
    side->setMinimumWidth(315);
    side->setMaximumWidth(440);
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    auto* panels = new QSplitter(Qt::Vertical, side);
    panels->setChildrenCollapsible(false);
    panels->setHandleWidth(7);
    panels->setToolTip(QStringLiteral("Drag the divider to enlarge or reduce a panel"));
    panels->addWidget(make_list_card(panels, QStringLiteral("◆  Hidden Gems Panel"), 90, &_gems_list));
    panels->addWidget(
        make_list_card(panels, QStringLiteral("★  Today’s Best Opportunity"), 90, &_best_list));
    _momentum = new MomentumPanel(panels);
    // Like the other side lists: wrap instead of scrolling sideways in the narrow column.
    _momentum->list()->setWordWrap(true);
    _momentum->list()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panels->addWidget(_momentum);
    for (int i = 0; i < 3; ++i) panels->setStretchFactor(i, 1);
    panels->setSizes({155, 145, 210});
    side_layout->addWidget(panels);

    body->addWidget(main_card);
    body->addWidget(side);
    body->setStretchFactor(0, 5);
    body->setStretchFactor(1, 2);
    body->setSizes({1180, 360});
    return body;
}

QFrame* DashboardPage::_build_kse_card() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("KSECard"));
    card->setMinimumWidth(335);
    card->setMinimumHeight(52);
    card->setMaximumHeight(56);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 7, 12, 7);
    layout->setSpacing(10);
    layout->addWidget(make_label(card, QStringLiteral("▣ KSE-100"), "KSEName"));
    _kse_value = make_label(card, QStringLiteral("Connecting…"), "KSEValue");
    _kse_change = make_label(card, QString(), "KSEChange");
    layout->addWidget(_kse_value);
    layout->addWidget(_kse_change);
    layout->addStretch(1);
    _kse_mood = make_label(card, QStringLiteral("WAITING"), "KSEMoodNeutral");
    layout->addWidget(_kse_mood);
    return card;
}

void DashboardPage::_set_up_table(QTableWidget* target, const QStringList& columns,
                                  const int* widths) {
    target->setHorizontalHeaderLabels(columns);
    target->setAlternatingRowColors(true);
    target->setEditTriggers(QAbstractItemView::NoEditTriggers);
    target->setSelectionBehavior(QAbstractItemView::SelectRows);
    target->setSelectionMode(QAbstractItemView::SingleSelection);
    target->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    target->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    target->setShowGrid(true);
    // Cells hold one line each; without wrapping a cell is drawn without a full text layout,
    // which is most of the cost of repainting the table after every refresh.
    target->setWordWrap(false);
    target->verticalHeader()->setVisible(false);
    target->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    target->verticalHeader()->setDefaultSectionSize(26);
    QHeaderView* header = target->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < columns.size(); ++c) target->setColumnWidth(c, widths[c]);
    // No sort column until the user picks one: the rows keep the order they are put in (rank
    // order, or best score first for "top") rather than the toolkit's first-column default.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    target->setSortingEnabled(true);
    header->setSortIndicatorShown(true);
}

// ---- controls ---------------------------------------------------------------------------

void DashboardPage::_toggle_pause() {
    _paused = !_paused;
    if (_paused) {
        _pause_button->setText(QStringLiteral("▶ Resume Auto Refresh"));
        _mini_values.value(QStringLiteral("AUTO REFRESH"))->setText(QStringLiteral("Paused"));
        _interval->setEnabled(false);
    } else {
        _pause_button->setText(QStringLiteral("Ⅱ Pause Auto Refresh"));
        _mini_values.value(QStringLiteral("AUTO REFRESH"))->setText(_interval->currentText());
        _interval->setEnabled(true);
    }
    emit auto_refresh_toggled(!_paused);
}

void DashboardPage::_interval_changed(int index) {
    bool ok = false;
    int milliseconds = _interval->itemData(index).toInt(&ok);
    if (!ok) milliseconds = 30000;
    if (!_paused) _mini_values.value(QStringLiteral("AUTO REFRESH"))->setText(_interval->itemText(index));
    emit refresh_interval_changed(milliseconds);
}

void DashboardPage::set_week52_update_state(bool active, const QString& text) {
    _week52_button->setEnabled(!active);
    _week52_button->setText(active ? QStringLiteral("Updating…") : QStringLiteral("52W Update"));
    if (!text.isEmpty()) _week52_button->setToolTip(text);
}

QString DashboardPage::selected_symbol() const {
    // Symbol is column 1 of the main table and column 0 of My Stocks.
    const std::pair<const QTableWidget*, int> sources[] = {{table, 1}, {my_table, 0}};
    for (const auto& [source, column] : sources) {
        const int row = source->currentRow();
        if (row < 0) continue;
        const QTableWidgetItem* item = source->item(row, column);
        if (item != nullptr && !item->text().trimmed().isEmpty()) {
            return item->text().trimmed().toUpper();
        }
    }
    return _search->text().trimmed().toUpper();
}

void DashboardPage::apply_theme(const Theme& theme) {
    _theme = theme;
    setStyleSheet(dashboard_stylesheet(theme));
}

QPushButton* DashboardPage::badge(const QString& filter) const {
    for (const auto& [name, button] : _badges) {
        if (name == filter) return button;
    }
    return nullptr;
}

QLabel* DashboardPage::mini_value(const QString& title) const { return _mini_values.value(title); }

QThread* DashboardPage::momentum_thread() const { return _momentum->momentum_thread(); }

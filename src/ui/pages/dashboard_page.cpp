#include "dashboard_page.h"

#include "core/numbers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QStringList kColumns = {"Rank",  "Symbol", "Company", "Price", "Change %",
                              "Volume", "Status", "Score",  "Signal"};

QString text_of(const MarketRow& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return QStringLiteral("--");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<long long>());
    if (it->is_number()) return QString::number(it->get<double>(), 'f', 2);
    if (it->is_boolean()) return it->get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No");
    return QString::fromStdString(it->dump());
}
}  // namespace

DashboardPage::DashboardPage(QWidget* parent) : MarketPage(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* controls = new QHBoxLayout();
    auto* refresh = new QPushButton(QStringLiteral("↻ Refresh Now"), this);
    refresh->setObjectName(QStringLiteral("Primary"));
    _interval = new QComboBox(this);
    _interval->addItem(QStringLiteral("10 sec"), 10000);
    _interval->addItem(QStringLiteral("30 sec"), 30000);
    _interval->addItem(QStringLiteral("1 min"), 60000);
    _interval->setCurrentIndex(1);
    _pause_button = new QPushButton(QStringLiteral("Pause"), this);
    _week52_button = new QPushButton(QStringLiteral("52W Update"), this);
    _week52_button->setToolTip(QStringLiteral("Download missing or expired 52-week ranges"));
    auto* manual = new QPushButton(QStringLiteral("Manual"), this);
    auto* reload = new QPushButton(QStringLiteral("Reload"), this);
    for (QWidget* w : {static_cast<QWidget*>(refresh), static_cast<QWidget*>(_interval),
                       static_cast<QWidget*>(_pause_button), static_cast<QWidget*>(_week52_button),
                       static_cast<QWidget*>(manual), static_cast<QWidget*>(reload)}) {
        controls->addWidget(w);
    }
    controls->addStretch(1);
    layout->addLayout(controls);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    table = new QTableWidget(0, kColumns.size(), splitter);
    table->setHorizontalHeaderLabels(kColumns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);

    auto* side = new QWidget(splitter);
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    auto* my_title = new QLabel(QStringLiteral("My Stocks"), side);
    my_table = new QTableWidget(0, 3, side);
    my_table->setHorizontalHeaderLabels({"Symbol", "Price", "Change %"});
    my_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    my_table->verticalHeader()->setVisible(false);
    auto* feed_title = new QLabel(QStringLiteral("Live Notification Center"), side);
    _feed = new QListWidget(side);
    side_layout->addWidget(my_title);
    side_layout->addWidget(my_table, 1);
    side_layout->addWidget(feed_title);
    side_layout->addWidget(_feed, 2);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    connect(refresh, &QPushButton::clicked, this, &DashboardPage::refresh_requested);
    connect(_interval, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit refresh_interval_changed(_interval->itemData(index).toInt()); });
    connect(_pause_button, &QPushButton::clicked, this, [this] {
        _paused = !_paused;
        _pause_button->setText(_paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        emit auto_refresh_toggled(!_paused);
    });
    connect(_week52_button, &QPushButton::clicked, this, &DashboardPage::week52_update_requested);
    connect(manual, &QPushButton::clicked, this,
            [this] { emit week52_manual_requested(selected_symbol()); });
    connect(reload, &QPushButton::clicked, this, &DashboardPage::week52_reload_requested);
}

void DashboardPage::update_market(const MarketFrame& frame) {
    if (frame.empty()) return;
    _frame = frame;
    _redraw();
}

void DashboardPage::_redraw() {
    const char* keys[] = {fields::RANK,   fields::SYMBOL, fields::COMPANY_NAME,
                          fields::CURRENT, fields::CHANGE_PCT, fields::VOLUME,
                          fields::STATUS, fields::SCORE,  fields::SIGNAL};
    table->setUpdatesEnabled(false);
    table->setRowCount(static_cast<int>(_frame.size()));
    for (int r = 0; r < static_cast<int>(_frame.size()); ++r) {
        for (int c = 0; c < kColumns.size(); ++c) {
            auto* item = table->item(r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem();
                table->setItem(r, c, item);
            }
            item->setText(text_of(_frame[r], keys[c]));
        }
    }
    table->setUpdatesEnabled(true);
}

QString DashboardPage::selected_symbol() const {
    const int row = table->currentRow();
    if (row < 0) return {};
    const QTableWidgetItem* item = table->item(row, 1);
    return item == nullptr ? QString() : item->text().trimmed().toUpper();
}

void DashboardPage::add_notification(const QString& message, const QString& category) {
    _feed->insertItem(0, QStringLiteral("%1 · %2").arg(category, message));
    while (_feed->count() > 60) delete _feed->takeItem(_feed->count() - 1);
}

void DashboardPage::set_week52_update_state(bool active, const QString& text) {
    _week52_button->setEnabled(!active);
    _week52_button->setToolTip(text);
}

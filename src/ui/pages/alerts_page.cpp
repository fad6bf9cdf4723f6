/*
 * Shows the trader's alert rules and the history of triggers and scanner events, and passes each
 * market refresh to AlertStore for evaluation. The store owns the rules and history; the page
 * keeps prepared copies in _lines, which filtered_history narrows and AlertHistoryModel shows
 * through raw pointers. History drawing waits while the page is hidden, and showEvent catches up.
 * Scanner events collect in _pending and reach the store in batches, or with the next refresh if
 * that comes first. History files are written through a CoalescingFileWriter, and failed writes
 * come back through _save_failed. _build must run before anything that touches the widgets or the
 * model.
 */
#include "alerts_page.h"

#include "analysis/indicator_scan.h"
#include "core/clock.h"
#include "core/csv.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "core/row_values.h"
#include "ui/app_settings.h"
#include "ui/plain_text.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/eliding_label.h"
#include "ui/widgets/placeholder_fit.h"
#include "ui/widgets/sortable_table_item.h"
#include "ui/widgets/table_toolkit.h"
#include "ui/widgets/wrap_row_layout.h"
#include "workers/coalescing_file_writer.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The divider between the rules and the history, until the user drags it.
const QList<int> kSplitterSizes{260, 520};
// The quiet time after a scanner event before the batch is recorded; each new event starts it
// again.
constexpr int kBatchDelayMs = 180;
// The upper bound on that waiting, counted from the oldest event in the batch. Without it, events
// arriving less than 180 ms apart would put off the write for as long as they kept coming.
constexpr int kBatchLongestWaitMs = 1000;

// One list serves the rule form, the new-alert dialog and the history's type filter. The chosen
// text itself goes to the store as the rule's type, and the filter compares it with an event's
// type, so an entry must match the stored spelling exactly.
const QStringList kKinds = {QString::fromUtf8(alert_kinds::PRICE_ABOVE),
                            QString::fromUtf8(alert_kinds::PRICE_BELOW),
                            QString::fromUtf8(alert_kinds::INCREASE_ABOVE),
                            QString::fromUtf8(alert_kinds::DECREASE_BELOW),
                            QString::fromUtf8(alert_kinds::VOLUME_ABOVE),
                            QString::fromUtf8(alert_kinds::RSI_BELOW),
                            QString::fromUtf8(alert_kinds::RSI_ABOVE),
                            QString::fromUtf8(alert_kinds::ADX_ABOVE),
                            QString::fromUtf8(alert_kinds::WEEK52_BREAKOUT),
                            QString::fromUtf8(alert_kinds::KV_SCORE_ABOVE),
                            QString::fromUtf8(alert_kinds::VERDICT_CHANGES),
                            QString::fromUtf8(alert_kinds::VOLUME_RATIO_ABOVE)};
// These texts are labels and keys at once: filtered_history compares the current combo text with
// them, and save_state writes that text to the settings. After a rewording, a saved choice no
// longer matches an entry of the box.
const QString kAllTypes = QStringLiteral("All Types");
const QString kMyAlerts = QStringLiteral("My Alerts");
const QString kScannerEvents = QStringLiteral("Scanner Events");
const QString kAllDates = QStringLiteral("All Dates");
const QString kToday = QStringLiteral("Today");
const QString kLast7 = QStringLiteral("Last 7 Days");
const QString kLast30 = QStringLiteral("Last 30 Days");
const QString kNoAlertYet = QStringLiteral("No alert triggered yet");

// The length is passed along, so a text with a zero byte inside is not cut short there.
QString qtext(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A record value as text: strings as they are, numbers in their JSON spelling, missing or null
// as the default given.
QString value_text(const nlohmann::ordered_json& record, const char* key, const QString& fallback) {
    const nlohmann::ordered_json& value = record_field(record, key);
    if (value.is_null())
        return fallback;
    if (value.is_string())
        return qtext(value.get_ref<const std::string&>());
    // Dumped on one line. The replace handler puts a substitute character where a nested string
    // holds invalid UTF-8; the default handler would throw in the middle of a redraw.
    return qtext(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString grouped(double value, int decimals) {
    return decimal_text(value, {.decimals = decimals, .thousands = true});
}

// The order of the tests decides the format. The volume ratio is asked for before the general
// "Volume" test, so a ratio of 2.5 keeps its two decimals instead of being rounded to a whole
// number as a share volume is. Kinds with a percent sign get the sign back after the figure, and
// what remains is shown as a price with two decimals.
QString target_text(const QString& kind, double threshold) {
    if (alert_kinds::without_target(kind.toStdString()))
        return QStringLiteral("--");
    if (kind == QLatin1String(alert_kinds::VOLUME_RATIO_ABOVE))
        return grouped(threshold, 2);
    if (kind.contains(QLatin1String("Volume")))
        return grouped(threshold, 0);
    if (kind.contains(QLatin1Char('%')))
        return decimal_text(threshold) + QLatin1Char('%');
    return grouped(threshold, 2);
}

QString count_text(std::size_t n) {
    return grouped(double(n), 0) + QStringLiteral(" records");
}

// Fixed width with the largest unit first, so comparing two such texts as plain strings puts them
// in time order. The seen mark and the period cutoffs both depend on this.
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// The entry's time as a sortable local "YYYY-MM-DDTHH:MM:SS" key, empty when it cannot be read.
// The store's own spelling is checked by hand: converting every entry to an instant would ask
// the system for the local zone 5000 times per redraw, and text order is time order anyway.
QString local_time_key(const QString& text) {
    // Only the 19-character spelling with its separators in place takes the quick path. A trailing
    // "Z" or an offset makes the text longer and sends it to the ISO parser below.
    if (text.size() == 19 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-') &&
        text[10] == QLatin1Char('T') && text[13] == QLatin1Char(':') &&
        text[16] == QLatin1Char(':')) {
        bool ok[6];
        const int year = QStringView(text).mid(0, 4).toInt(&ok[0]);
        const int month = QStringView(text).mid(5, 2).toInt(&ok[1]);
        const int day = QStringView(text).mid(8, 2).toInt(&ok[2]);
        const int hour = QStringView(text).mid(11, 2).toInt(&ok[3]);
        const int minute = QStringView(text).mid(14, 2).toInt(&ok[4]);
        const int second = QStringView(text).mid(17, 2).toInt(&ok[5]);
        // toInt alone is too lenient: it reads "+9" as 9, which would pass as an hour but break
        // the text order. Each character must therefore be a digit or one of the separators as
        // well.
        const bool digits = std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) &&
                            std::all_of(text.begin(), text.end(), [](QChar c) {
                                return c.isDigit() || c == QLatin1Char('-') ||
                                       c == QLatin1Char('T') || c == QLatin1Char(':');
                            });
        if (digits && QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second)) {
            return text;
        }
        // The shape was right but the values were not, such as day 30 in month 02. The empty key
        // keeps the entry out of every period filter and stops it from counting as unseen.
        return {};
    }
    // Other ISO spellings (a zone offset, fractions of a second) are rare: read them properly.
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    // A time with an offset is moved to the local zone, so its key compares correctly with the
    // local times the store writes: 10:00 at +00:00 becomes 12:00 where local time is two hours
    // ahead.
    return moment.isValid() ? moment.toLocalTime().toString(kTimeFormat) : QString();
}

// The style goes into the object name, which a style sheet can select with "#name". Several labels
// may share one, so it is no use for finding a particular label.
QLabel* styled_label(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(style));
    return label;
}

// Shared by the rules table and the history view, which is why it takes the common base
// QTableView. Cells are read-only: changes to a rule go through the store and then a full redraw,
// not through the table.
void setup_table(QTableView* table) {
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(false);
}
}  // namespace

// The history table's rows: the page's prepared lines, in display order. Sorting
// compares the shown texts, as a table of plain text cells would.
class AlertHistoryModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Takes pointers, not copies: the lines belong to the page's _lines and must outlive their
    // stay here. A full reset makes the view forget its indexes into the former rows, and it
    // leaves the rows in the order given, so the caller has to apply the header's sort again.
    void set_rows(std::vector<const AlertHistoryLine*> rows) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 5;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The upper bound is checked too, since an index kept from before a reset may name a row
        // that has gone.
        if (!index.isValid() || index.row() >= int(_rows.size()))
            return {};
        const AlertHistoryLine& line = *_rows[std::size_t(index.row())];
        if (role == Qt::DisplayRole)
            return text(line, index.column());
        // A trigger the trader has not seen yet stands out until the page was looked at.
        if (line.unseen && role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        if (line.unseen && role == Qt::BackgroundRole)
            return QColor(249, 115, 22, 70);
        // A message or symbol that looks like markup is shown as typed in its tool tip too.
        if (role == Qt::ToolTipRole)
            return plain_tool_tip(text(*_rows[std::size_t(index.row())], index.column()));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QStringList titles = {QStringLiteral("Time"), QStringLiteral("Type"),
                                           QStringLiteral("Symbol"), QStringLiteral("Message"),
                                           QStringLiteral("Source")};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < 5) {
            return titles[section];
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Reorders the pointers only; the lines in _lines stay in store order, so the export and the
    // "Last:" text do not follow the table's sort. The comparison is by character code and
    // case-sensitive: "B" comes before "a", and "10" before "9".
    void sort(int column, Qt::SortOrder order) override {
        // A header with no sort column reports section -1, which leaves the rows as set_rows
        // received them.
        if (column < 0 || column >= 5)
            return;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const auto less = [column](const AlertHistoryLine* a, const AlertHistoryLine* b) {
            return text(*a, column) < text(*b, column);
        };
        // Descending order swaps the arguments rather than negating the result. A negated "less"
        // would call two equal texts smaller than each other, which std::stable_sort does not
        // permit; with the swap, equal texts keep their earlier relative order in both directions.
        if (order == Qt::AscendingOrder) {
            std::stable_sort(_rows.begin(), _rows.end(), less);
        } else {
            std::stable_sort(_rows.begin(), _rows.end(),
                             [&less](const AlertHistoryLine* a, const AlertHistoryLine* b) {
                                 return less(b, a);
                             });
        }
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // Gives null for a row outside the table, so callers can pass a view's current row, which may
    // be -1, without testing it first.
    const AlertHistoryLine* line(int row) const {
        return row >= 0 && row < int(_rows.size()) ? _rows[std::size_t(row)] : nullptr;
    }

    // Maps a column to its field for display, tool tip and sorting alike, so these cannot
    // disagree. The order has to match the titles in headerData. It returns a reference to avoid
    // copying two strings per comparison, so the line must live as long as the result is used.
    static const QString& text(const AlertHistoryLine& line, int column) {
        switch (column) {
            case 0:
                return line.time;
            case 1:
                return line.type;
            case 2:
                return line.symbol;
            case 3:
                return line.message;
            default:
                return line.source;
        }
    }

private:
    // Not owned. _rebuild_lines empties this list before it replaces the lines the pointers lead
    // to.
    std::vector<const AlertHistoryLine*> _rows;
};

AlertsPage::AlertsPage(QWidget* parent, std::filesystem::path rules_file,
                       std::filesystem::path history_file)
    : MarketPage(parent),
      _store(std::make_unique<AlertStore>(std::move(rules_file), std::move(history_file))) {
    // Single shot, because record_scanner_event starts the timer anew for each event; a repeating
    // timer would go on firing with nothing pending.
    _batch_timer.setSingleShot(true);
    connect(&_batch_timer, &QTimer::timeout, this, &AlertsPage::_flush_events);
    _history_writer = std::make_unique<CoalescingFileWriter>("the alert history");
    // The store hands over a shared, read-only copy of the history, and the job holds that copy
    // and the file path by value. Nothing the job uses on the writer's thread belongs to the live
    // store, so the page may go on changing the history during a write.
    _store->set_history_writer(
        [this, file = _store->history_file()](std::shared_ptr<const nlohmann::ordered_json> copy) {
            _history_writer->submit(
                [file, copy = std::move(copy)] { AlertStore::write_history_file(file, *copy); });
        });
    // Queued from the writer's thread: the history waits in memory for the next save.
    connect(_history_writer.get(), &CoalescingFileWriter::write_failed, this,
            [this](const QString& reason) {
                _store->history_write_failed();
                _save_failed(reason, true);
            });
    _sounds = new AlertSounds(this);
    // Has to come before the next two calls: mark_triggers_seen rebuilds the lines, which resets
    // _model, and refresh_view fills the tables.
    _build();
    // Triggers already in the file when the program starts count as seen.
    mark_triggers_seen();
    // The page is not visible yet, so this fills the rules but only marks the history as stale;
    // the first showEvent draws it.
    refresh_view();
}

AlertsPage::~AlertsPage() {
    // The last history write ends before the store it copied from goes.
    _history_writer.reset();
}

// The label may cut the text to its width, so the tool tip carries all of it. Both go through the
// plain-text helpers because messages can contain characters that Qt would otherwise read as
// markup.
void AlertsPage::_show_last_event(const QString& text) {
    set_plain_text(last_event_label, text);
    last_event_label->setToolTip(plain_tool_tip(text));
}

// Blocks the calling thread until the writer has nothing left to do. Events still in _pending have
// not reached the store and are not covered.
void AlertsPage::wait_for_history_writes() const {
    _history_writer->wait_until_idle();
}

// Creates the widgets from top to bottom and connects the history filters last. Filling the combo
// boxes changes their current text, and with the connections already made each change would cause
// a redraw and a state_changed signal during construction.
void AlertsPage::_build() {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->setContentsMargins(0, 0, 0, 0);

    column->addWidget(styled_label(QStringLiteral("Stock Alerts Center"), "PageTitle", this));
    column->addWidget(styled_label(
        QStringLiteral("Persistent price, increase/decrease percentage and volume alerts • "
                       "checked every market refresh"),
        "Muted", this));

    // A file that could not be read starts empty; say so, since the next write replaces it
    // (a copy of it is kept beside it first).
    damaged_note = plain_label(QString(), this);
    damaged_note->setObjectName(QStringLiteral("Muted"));
    damaged_note->setWordWrap(true);
    QStringList problems;
    QStringList files;
    for (const std::string& problem : _store->load_problems()) {
        problems << qtext(problem);
        // Keeps the part before the first ": ", so a problem reading "rules.json: unexpected end"
        // adds "rules.json" to the visible note, while the whole text goes to the tool tip.
        files << problems.back().section(QStringLiteral(": "), 0, 0);
    }
    if (!problems.isEmpty()) {
        set_plain_text(damaged_note,
                       QStringLiteral("⚠ %1 could not be read and starts empty; the old file is "
                                      "copied beside it before it is next saved.")
                           .arg(files.join(QStringLiteral(" and "))));
        // The reasons quote the file: shown as they are, never read as markup.
        damaged_note->setToolTip(plain_tool_tip(problems.join(QLatin1Char('\n'))));
    }
    damaged_note->setVisible(!problems.isEmpty());
    column->addWidget(damaged_note);

    // Rule form.
    auto* form = new QFrame(this);
    form->setObjectName(QStringLiteral("Card"));
    // One line where the window is wide enough; otherwise the choices and the button continue
    // on a second line, so no field is squeezed under its text.
    auto* form_lines = new WrapRowLayout(form, 8);
    form_lines->setContentsMargins(14, 12, 14, 12);
    auto* form_row = new QHBoxLayout();
    form_row->setSpacing(8);
    form_lines->add_layout(form_row, 1);  // its fields take the line's spare width
    form_row->addWidget(new QLabel(QStringLiteral("Stock"), form));
    symbol_input = new QLineEdit(form);
    symbol_input->setPlaceholderText(QStringLiteral("Symbol e.g. PSO"));
    fit_placeholder(symbol_input);
    form_row->addWidget(symbol_input, 2);
    form_row->addWidget(new QLabel(QStringLiteral("Alert when"), form));
    kind_box = new QComboBox(form);
    kind_box->addItems(kKinds);
    form_row->addWidget(kind_box, 2);
    form_row->addWidget(new QLabel(QStringLiteral("Target"), form));
    target_input = new QDoubleSpinBox(form);
    target_input->setDecimals(2);
    // The lowest value is 0.01, so this form cannot produce a zero or negative target. Kinds
    // without a target still pass the field's value on to the store.
    target_input->setRange(0.01, 10'000'000'000.0);
    target_input->setValue(1.00);
    form_row->addWidget(target_input, 1);
    form_lines->add_stretch();
    // The variable is reused: from here on, form_row means the second group of fields, which may
    // wrap onto its own line.
    form_row = new QHBoxLayout();
    form_row->setSpacing(8);
    form_lines->add_layout(form_row);
    once_box = new QCheckBox(QStringLiteral("Trigger once"), form);
    form_row->addWidget(once_box);
    daily_box = new QCheckBox(QStringLiteral("Once a day"), form);
    daily_box->setToolTip(QStringLiteral("Fire at most once per trading day"));
    form_row->addWidget(daily_box);
    // Once and once a day exclude each other, and with neither ticked the rule repeats. _add_alert
    // turns the two boxes into a single frequency on this basis.
    make_repeat_choices_exclusive(once_box, daily_box);
    expiry_box = new QCheckBox(QStringLiteral("Until"), form);
    expiry_box->setToolTip(QStringLiteral("The last day the alert is checked"));
    form_row->addWidget(expiry_box);
    expiry_input = new QDateEdit(form);
    expiry_input->setCalendarPopup(true);
    expiry_input->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The date starts 30 days ahead, but it has no effect until the box is ticked; _add_alert
    // otherwise sends an empty expiry.
    expiry_input->setDate(clock_now::local().date().addDays(30));
    expiry_input->setEnabled(false);
    form_row->addWidget(expiry_input);
    connect(expiry_box, &QCheckBox::toggled, expiry_input, &QWidget::setEnabled);
    add_button = new QPushButton(QStringLiteral("+ Add Alert"), form);
    add_button->setObjectName(QStringLiteral("Primary"));
    form_row->addWidget(add_button);
    column->addWidget(form);
    connect(add_button, &QPushButton::clicked, this, &AlertsPage::_add_alert);

    // Action row.
    auto* actions = new QHBoxLayout();
    summary_label = styled_label(QStringLiteral("0 active alerts"), "Badge", this);
    actions->addWidget(summary_label);
    // A long message ends in "…" rather than widen the page; the whole of it is in the tool tip.
    last_event_label = new ElidingLabel(this);
    last_event_label->setTextFormat(Qt::PlainText);
    last_event_label->setObjectName(QStringLiteral("Muted"));
    _show_last_event(kNoAlertYet);
    actions->addWidget(last_event_label, 1);
    toggle_button = new QPushButton(QStringLiteral("Enable / Disable Selected"), this);
    delete_button = new QPushButton(QStringLiteral("Delete Selected"), this);
    actions->addWidget(toggle_button);
    actions->addWidget(delete_button);
    column->addLayout(actions);
    connect(toggle_button, &QPushButton::clicked, this, &AlertsPage::_toggle_selected);
    connect(delete_button, &QPushButton::clicked, this, &AlertsPage::_delete_selected);

    splitter = new QSplitter(Qt::Vertical, this);

    auto* rules_card = new QFrame(splitter);
    rules_card->setObjectName(QStringLiteral("Card"));
    auto* rules_column = new QVBoxLayout(rules_card);
    rules_column->setContentsMargins(14, 12, 14, 12);
    rules_column->addWidget(
        styled_label(QStringLiteral("Configured Stock Alerts"), "SectionTitle", rules_card));
    rules_table = new QTableWidget(0, 7, rules_card);
    rules_table->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Enabled"),
                                            QStringLiteral("Symbol"), QStringLiteral("Alert Type"),
                                            QStringLiteral("Target"), QStringLiteral("Repeat"),
                                            QStringLiteral("Last Triggered")});
    setup_table(rules_table);
    rules_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // One width for each of the seven columns, in the order of the header labels; a new column
    // needs an entry here, a higher loop bound and a cell in _fill_rules.
    const int rule_widths[] = {70, 90, 120, 170, 120, 210, 180};
    for (int i = 0; i < 7; ++i)
        rules_table->setColumnWidth(i, rule_widths[i]);
    new ColumnFit(rules_table);
    rules_column->addWidget(rules_table);
    TableToolkit::install(rules_table, QStringLiteral("alerts.rules"), TableToolkitOptions(2));

    auto* history_card = new QFrame(splitter);
    history_card->setObjectName(QStringLiteral("Card"));
    auto* history_column = new QVBoxLayout(history_card);
    history_column->setContentsMargins(14, 12, 14, 12);
    history_column->addWidget(
        styled_label(QStringLiteral("Alert History — Scanner Intelligence & Stock Alerts"),
                     "SectionTitle", history_card));
    auto* tools = new QHBoxLayout();
    search_input = new QLineEdit(history_card);
    search_input->setPlaceholderText(QStringLiteral("Search any stock or message..."));
    search_input->setClearButtonEnabled(true);
    fit_placeholder(search_input);
    tools->addWidget(search_input, 3);
    type_box = new QComboBox(history_card);
    // The trader's own triggers first; the scanner's events are one choice away.
    type_box->addItems({kMyAlerts, kAllTypes, kScannerEvents, QStringLiteral("HIDDEN GEM"),
                        QStringLiteral("MOMENTUM"), QStringLiteral("SMART RSI"),
                        QStringLiteral("VOLUME"), QStringLiteral("RANK"),
                        QStringLiteral("BREAKOUT"), QStringLiteral("PRICE")});
    // The alert kinds follow the scanner categories, so a single kind can be picked too. Any
    // choice other than the first three is matched against the event's type as stored.
    type_box->addItems(kKinds);
    tools->addWidget(type_box, 1);
    period_box = new QComboBox(history_card);
    period_box->addItems({kAllDates, kToday, kLast7, kLast30});
    tools->addWidget(period_box, 1);
    count_label = styled_label(QStringLiteral("0 records"), "Badge", history_card);
    tools->addWidget(count_label);
    export_button = new QPushButton(QStringLiteral("Export CSV"), history_card);
    clear_button = new QPushButton(QStringLiteral("Clear History"), history_card);
    tools->addWidget(export_button);
    tools->addWidget(clear_button);
    history_column->addLayout(tools);

    history_table = new QTableView(history_card);
    // The model is a child of its view and is deleted with it, so _model must not be used after
    // history_table has gone.
    _model = new AlertHistoryModel(history_table);
    history_table->setModel(_model);
    setup_table(history_table);
    history_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    history_table->setWordWrap(false);
    history_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int widths[] = {165, 120, 105, 560, 135};
    for (int i = 0; i < 5; ++i)
        history_table->setColumnWidth(i, widths[i]);
    history_table->setSortingEnabled(true);
    new ColumnFit(history_table);
    history_column->addWidget(history_table);
    TableToolkit::install(history_table, QStringLiteral("alerts.history"), TableToolkitOptions(2));
    // The application sheet colours table widgets; the history is a model-backed view, so it
    // takes the colours the sheet gave the rules table (rows, alternate rows, selection).
    rules_table->installEventFilter(this);
    // Copies the colours as they are now; later changes, such as a new application sheet, arrive
    // through eventFilter.
    history_table->setPalette(rules_table->palette());

    splitter->addWidget(rules_card);
    splitter->addWidget(history_card);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes(kSplitterSizes);
    column->addWidget(splitter, 1);

    connect(search_input, &QLineEdit::textChanged, this, &AlertsPage::_redraw_history);
    connect(type_box, &QComboBox::currentTextChanged, this, &AlertsPage::_redraw_history);
    connect(period_box, &QComboBox::currentTextChanged, this, &AlertsPage::_redraw_history);
    // These signals report changes to what save_state stores: the two choices, the search text and
    // the divider.
    for (QComboBox* box : {type_box, period_box})
        connect(box, &QComboBox::currentIndexChanged, this, &MarketPage::state_changed);
    connect(search_input, &QLineEdit::textChanged, this, &MarketPage::state_changed);
    connect(splitter, &QSplitter::splitterMoved, this, &MarketPage::state_changed);
    connect(export_button, &QPushButton::clicked, this, &AlertsPage::_export_csv);
    connect(clear_button, &QPushButton::clicked, this, &AlertsPage::_ask_clear_history);
}

// ---- refresh and scanner events ------------------------------------------------------------

void AlertsPage::update_market(const MarketFrame& frame) {
    // An empty frame has no prices to test the rules against. During a replay the figures are not
    // current ones, so they must neither fire alerts nor enter the history.
    if (frame.empty() || _replaying)
        return;
    // Events of this refresh still waiting for their batch go out with the evaluation's save.
    const bool folded = !_pending.empty();
    // The timer is stopped first because its batch is taken over here. Recording without a save
    // lets the events share one write with whatever the evaluation changes.
    if (folded) {
        _batch_timer.stop();
        std::vector<ScannerEvent> pending;
        pending.swap(_pending);
        _store->record_events(pending, /*save_now=*/false);
    }

    // The scan and the Volume + Price result are optional. While a source is not set, null is
    // passed and indicator_inputs works with what is left.
    const AlertEvaluation result =
        _store->evaluate(frame, indicator_inputs(frame, _scan_source ? _scan_source() : nullptr,
                                                 _kv_source ? _kv_source() : nullptr));
    // Nothing fired, so there is no sound or announcement. A rule may still have begun or ceased
    // to wait for a scan, which shows in the "Last Triggered" column. Events recorded above
    // without saving need an explicit save here, and the history is redrawn whether or not it
    // succeeds.
    if (result.triggered.empty()) {
        if (result.waiting_changed)
            _fill_rules();
        if (folded) {
            try {
                _store->save_changes();
                _save_worked();
            } catch (const std::exception& error) {
                _save_failed(QString::fromUtf8(error.what()), true);
            }
            _redraw_history();
        }
        return;
    }

    // One sound and one announcement for each refresh, however many rules fired; the announcement
    // names the first, and the others are found in the history.
    _sound_beep();
    const AlertEvent& first = result.triggered.front();
    const QString announcement = QStringLiteral("🔔 %1: %2")
                                     .arg(value_text(first, alert_keys::SYMBOL, QString()),
                                          value_text(first, alert_keys::MESSAGE, QString()));
    _show_last_event(announcement);
    emit alert_triggered(announcement);
    // evaluate reports a failed save in its result instead of throwing, so the triggers are
    // announced even when the disk refuses them.
    if (result.save_error.empty()) {
        _save_worked();
    } else {
        _save_failed(QString::fromUtf8(result.save_error.c_str()), true);
    }
    // Comes last: on a visible page the redraw puts the "Last: …" text over the announcement,
    // while on a hidden page the announcement stays until the page is shown.
    refresh_view();
}

// Queues an event rather than recording it at once, since a scan can report many in a short time.
// Events during a replay are dropped, not kept for later.
void AlertsPage::record_scanner_event(const QString& category, const QString& message) {
    if (_replaying)
        return;
    const std::int64_t now = clock_now::monotonic_ms();
    // The age of a batch counts from its first event, so the time is taken only when the queue was
    // empty. Both takers of _pending swap it empty, which makes this test reliable.
    if (_pending.empty())
        _oldest_pending_ms = now;
    _pending.emplace_back(category.toStdString(), message.toStdString());
    // Each event restarts the short wait, but a steady stream is written once its oldest event
    // has waited a second.
    const std::int64_t left = kBatchLongestWaitMs - (now - _oldest_pending_ms);
    // With events at 0 ms and 900 ms, the first waits min(1000, 180) = 180 ms. If others in
    // between kept the timer going, the one at 900 ms has only 100 ms left, so the batch goes out
    // at about 1000 ms. Past the limit the wait is 0, meaning the next turn of the event loop,
    // never a negative interval.
    _batch_timer.start(int(std::clamp<std::int64_t>(left, 0, kBatchDelayMs)));
}

// Runs when the batch timer fires. The queue may be empty by then, because update_market can have
// taken the events.
void AlertsPage::_flush_events() {
    if (_pending.empty())
        return;
    std::vector<ScannerEvent> pending;
    // The queue is emptied before the store is called, so an exception cannot leave events behind
    // that would be recorded a second time.
    pending.swap(_pending);
    try {
        const std::size_t added = _store->record_events(pending);
        _save_worked();
        if (added > 0)
            _redraw_history();
    } catch (const std::exception& error) {
        // The count of added events was not returned, so the history is redrawn in any case. The
        // failure counts as a background one, since no action of the user led to it.
        _save_failed(QString::fromUtf8(error.what()), true);
        _redraw_history();
    }
}

void AlertsPage::_sound_beep() {
    _sounds->play(AlertSoundKind::trigger);
}

// Gathers the figures that indicator rules need, keyed by symbol in upper case so that the scan
// and the market rows meet in one entry. RSI, ADX and the verdict come only from the scan; a KV
// score is set for every row of the frame, scanned or not.
AlertIndicatorMap AlertsPage::indicator_inputs(const MarketFrame& rows,
                                               const std::vector<SharedScanResult>* scan,
                                               const VolumePriceResult* volume_price) {
    AlertIndicatorMap inputs;
    inputs.reserve(rows.size() + (scan != nullptr ? scan->size() : 0));
    // A missing or non-numeric reading becomes an empty optional instead of 0. An RSI of 0 would
    // satisfy any "RSI below" rule, whereas an empty one says that there is no reading.
    const auto reading = [](const nlohmann::ordered_json& result, const char* key) {
        const nlohmann::ordered_json& value = record_field(result, key);
        return value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt;
    };
    if (scan != nullptr) {
        for (const SharedScanResult& shared : *scan) {
            if (!shared || !shared->is_object())
                continue;
            const ScanResult& result = *shared;
            const nlohmann::ordered_json& symbol = record_field(result, fields::SYMBOL);
            if (!symbol.is_string())
                continue;
            // operator[] creates the entry on first use. Should a symbol occur twice in the scan,
            // the later result replaces RSI and ADX, while the verdict is replaced only by one
            // that is not empty.
            AlertIndicators& into = inputs[to_upper_ascii(symbol.get<std::string>())];
            into.rsi = reading(result, smart_rsi_keys::RSI_VALUE);
            into.adx = reading(result, trend_keys::ADX);
            const nlohmann::ordered_json& verdict = record_field(result, scan_keys::COMBINED);
            if (verdict.is_string() && !verdict.get_ref<const std::string&>().empty())
                into.verdict = verdict.get<std::string>();
        }
    }
    // The KV score of the Volume + Price page where it listed the stock; for the others the
    // same score from the refresh's own figures (without the time band part, which only that
    // page reads from the history).
    std::unordered_map<std::string, int> listed;
    // emplace does not overwrite, so the first row counts if a symbol is listed twice.
    if (volume_price != nullptr) {
        for (const VolumePriceRow& row : volume_price->rows)
            listed.emplace(row.symbol, row.kv_score);
    }
    for (const MarketRow& row : rows) {
        const std::string symbol =
            to_upper_ascii(row_values::_display(row_values::_field(row, fields::SYMBOL)));
        const auto found = listed.find(symbol);
        double score = 0.0;
        if (found != listed.end()) {
            score = found->second;
        } else {
            const std::string breakout =
                to_upper_ascii(row_values::_display(row_values::_field(row, fields::BREAKOUT)));
            // The final 0.0 stands for the time band part. The sum is clamped before rounding, so
            // 104.2 gives 100, -3 gives 0 and 61.5 gives 62, a whole number like the score the
            // other page lists.
            score = std::round(std::clamp(
                kv_score_sum(market_number(row, fields::CHANGE_PCT),
                             market_number(row, fields::VOLUME),
                             market_number(row, fields::VOLUME_RATIO),
                             market_number(row, fields::RANK_IMPROVEMENT), breakout, 0.0),
                0.0, 100.0));
        }
        inputs[symbol].kv_score = score;
    }
    return inputs;
}

// ---- drawing -------------------------------------------------------------------------------

void AlertsPage::refresh_view() {
    // The rules are drawn even on a hidden page; only the history is put off.
    _fill_rules();
    _redraw_history();
}

// Empties the table and builds it again from the store, so it can be called after any change to
// the rules. Entries that are not JSON objects are passed over and do not count in the total.
void AlertsPage::_fill_rules() {
    // Sorting must be off while rows are filled. Otherwise setting a cell in the sort column could
    // move the row at once, and the remaining setItem calls for that row number would write into
    // another rule's row.
    rules_table->setSortingEnabled(false);
    rules_table->clearContents();
    rules_table->setRowCount(0);
    int active = 0;
    int total = 0;
    const std::string today = clock_now::local().date().toString(Qt::ISODate).toStdString();
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    for (const AlertRule& rule : _store->rules()) {
        if (!rule.is_object())
            continue;
        const int row = total++;
        // Accepts other spellings than a plain boolean. A missing key means enabled, null means
        // disabled, a number is on unless it is 0, and text or a container is on unless it is
        // empty. The text "false" is therefore on, because it has characters in it.
        const bool enabled = [&] {
            const auto it = rule.find(alert_keys::ENABLED);
            if (it == rule.end())
                return true;
            if (it->is_boolean())
                return it->get<bool>();
            if (it->is_number())
                return it->get<double>() != 0.0;
            if (it->is_string())
                return !it->get_ref<const std::string&>().empty();
            return !it->is_null() && !it->empty();
        }();
        // An expired rule is left out of the active count and shows "Expired" in the second
        // column, whatever its enabled flag says.
        const bool expired = rule_expired(rule, today);
        if (enabled && !expired)
            ++active;
        const nlohmann::ordered_json& id = record_field(rule, alert_keys::ID);
        const QString kind = value_text(rule, alert_keys::TYPE, QString());
        const double threshold =
            clean_float(number_text(record_field(rule, alert_keys::THRESHOLD)));
        const QString last = value_text(rule, alert_keys::LAST_TRIGGERED, QString());
        QString repeat;
        switch (rule_frequency(rule)) {
            case AlertFrequency::once:
                repeat = QStringLiteral("Once");
                break;
            case AlertFrequency::daily:
                repeat = QStringLiteral("Once a day");
                break;
            default:
                repeat = QStringLiteral("Repeat");
        }
        const QString expires = value_text(rule, alert_keys::EXPIRES, QString());
        if (!expires.isEmpty())
            repeat += QStringLiteral(" • until ") + expires;
        QString last_text = last.isEmpty() ? QStringLiteral("--") : last;
        // The note appears only for rules that are live; the integer test has to stand before
        // get<long long>, because the store looks rules up by a whole-number id.
        if (enabled && !expired && id.is_number_integer() &&
            _store->waiting_for_scan(id.get<long long>())) {
            last_text = last.isEmpty() ? QStringLiteral("waiting for scan")
                                       : last + QStringLiteral(" • waiting for scan");
        }

        rules_table->insertRow(row);
        // The id sorts as a number, so 9 comes before 10.
        const QString id_text = value_text(rule, alert_keys::ID, QString());
        auto* id_item = id.is_number() ? new SortableTableItem(id_text, id.get<double>())
                                       : new SortableTableItem(id_text);
        id_item->setTextAlignment(right);
        rules_table->setItem(row, 0, id_item);
        rules_table->setItem(row, 1,
                             new QTableWidgetItem(expired   ? QStringLiteral("Expired")
                                                  : enabled ? QStringLiteral("Yes")
                                                            : QStringLiteral("No")));
        rules_table->setItem(row, 2,
                             new QTableWidgetItem(value_text(rule, alert_keys::SYMBOL, QString())));
        rules_table->setItem(row, 3, new QTableWidgetItem(kind));
        auto* target = new QTableWidgetItem(target_text(kind, threshold));
        target->setTextAlignment(right);
        rules_table->setItem(row, 4, target);
        rules_table->setItem(row, 5, new QTableWidgetItem(repeat));
        rules_table->setItem(row, 6, new QTableWidgetItem(last_text));
    }
    summary_label->setText(QStringLiteral("%1 active alerts • %2 total").arg(active).arg(total));
    // Turning sorting back on sorts the finished rows at once by the column and direction the
    // header shows.
    rules_table->setSortingEnabled(true);
}

// Follows the rules table's colours, which the style sheet may change while the program runs. The
// event is only observed and still goes on to the base class, so the table handles it as usual.
bool AlertsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rules_table && event->type() == QEvent::PaletteChange) {
        history_table->setPalette(rules_table->palette());
    }
    return MarketPage::eventFilter(watched, event);
}

// Draws the history if a redraw was asked for while the page was hidden; with nothing changed, the
// rows already there are kept.
void AlertsPage::showEvent(QShowEvent* event) {
    MarketPage::showEvent(event);
    if (_history_stale)
        _redraw_history();
}

void AlertsPage::hideEvent(QHideEvent* event) {
    MarketPage::hideEvent(event);
    // Leaving the page after it was on screen: the triggers it showed have been seen.
    mark_triggers_seen();
}

// Moves _seen_until up to the newest trigger time. Scanner events do not count, and an entry
// without a readable time cannot move the mark, since an empty key is less than or equal to any
// text. The mark never goes back, so clearing the history does not turn old triggers into unseen
// ones.
void AlertsPage::mark_triggers_seen() {
    _rebuild_lines();
    const QString before = _seen_until;
    for (const AlertHistoryLine& line : _lines) {
        if (line.trigger && line.time_key > _seen_until)
            _seen_until = line.time_key;
    }
    if (_seen_until != before)
        _redraw_history();  // waits for the next show when the page is hidden
}

// Prepares the texts once for each change of the history, so typing in the search box filters
// ready-made lines instead of reading up to thousands of JSON records at every key press.
void AlertsPage::_rebuild_lines() {
    // The store's revision number tells whether the lines are still current. If it is unchanged,
    // pointers handed out earlier by filtered_history remain valid too.
    if (_lines_revision == _store->history_revision())
        return;
    const QString dash = QStringLiteral("--");
    const QString stock = QString::fromUtf8(ALERT_SOURCE_STOCK);
    const QString blank = QStringLiteral(" ");
    std::vector<AlertHistoryLine> lines;
    lines.reserve(_store->history().size());
    for (const AlertEvent& entry : _store->history()) {
        if (!entry.is_object())
            continue;
        AlertHistoryLine line;
        // Points into the store's own history, for _write_export to read the original values. It
        // may only be followed while _lines matches the store's revision, which calling
        // filtered_history first ensures.
        line.entry = &entry;
        const QString time = value_text(entry, alert_keys::TIME, QString());
        const QString type = value_text(entry, alert_keys::TYPE, QString());
        const QString symbol = value_text(entry, alert_keys::SYMBOL, QString());
        const QString message = value_text(entry, alert_keys::MESSAGE, QString());
        const QString source = value_text(entry, alert_keys::SOURCE, QString());
        // Only a missing or null value is replaced by the dash; an empty string stays empty. The
        // plain value is kept separately because the type filter and the search must not match a
        // dash that the record does not contain.
        line.time = record_field(entry, alert_keys::TIME).is_null() ? dash : time;
        line.type = record_field(entry, alert_keys::TYPE).is_null() ? dash : type;
        line.symbol = record_field(entry, alert_keys::SYMBOL).is_null() ? dash : symbol;
        line.message = message;
        line.source = record_field(entry, alert_keys::SOURCE).is_null() ? stock : source;
        line.raw_type = type;
        // The spaces keep neighbouring fields apart, so a search cannot match the end of one
        // joined to the start of the next. Case folding here pairs with the folded search text in
        // filtered_history.
        line.haystack = (time + blank + type + blank + symbol + blank + message + blank + source)
                            .toCaseFolded();
        line.time_key = local_time_key(time);
        line.trigger = alert_is_trigger(entry);
        lines.push_back(std::move(line));
    }
    // The model still points at the old lines, so it is emptied before they are replaced; a
    // repaint would otherwise read freed memory. It stays empty until the next set_rows.
    _model->set_rows({});
    _lines = std::move(lines);
    _lines_revision = _store->history_revision();
}

// Applies the type, period and search filters together and returns the matching lines in store
// order. The pointers lead into _lines and hold until the next rebuild. It also refreshes the
// unseen flag on each line, so it is more than a query.
std::vector<const AlertHistoryLine*> AlertsPage::filtered_history() {
    _rebuild_lines();
    const QString type = type_box->currentText();
    const bool any_type = type == kAllTypes;
    const QString period = period_box->currentText();
    QString cutoff;  // the earliest local time kept, as a time key; empty: all dates
    // "Today" starts at local midnight, while the other two periods count back from this very
    // moment: at 14:00, "Last 7 Days" leaves out an entry made at 13:59 seven days ago.
    if (period != kAllDates) {
        const QDateTime now = clock_now::local();
        if (period == kToday) {
            cutoff = QDateTime(now.date(), QTime(0, 0)).toString(kTimeFormat);
        } else if (period == kLast7) {
            cutoff = now.addDays(-7).toString(kTimeFormat);
        } else {
            cutoff = now.addDays(-30).toString(kTimeFormat);
        }
    }
    // Spaces typed around the search text are ignored, and a search of spaces alone filters
    // nothing.
    const QString needle = search_input->text().trimmed().toCaseFolded();

    const bool mine = type == kMyAlerts;
    const bool scanner = type == kScannerEvents;
    std::vector<const AlertHistoryLine*> kept;
    kept.reserve(_lines.size());
    for (AlertHistoryLine& line : _lines) {
        // Set before the filters skip anything, so lines that are filtered out now carry the right
        // flag as well. The comparison is strict: the trigger that set the mark counts as seen.
        line.unseen = line.trigger && !line.time_key.isEmpty() && line.time_key > _seen_until;
        // One comparison covers both choices. With "My Alerts", mine is true and lines that are
        // not triggers go; with "Scanner Events", mine is false and the triggers go.
        if (mine || scanner) {
            if (line.trigger != mine)
                continue;
        } else if (!any_type && line.raw_type != type) {
            continue;
        }
        // A line without a readable time cannot be placed in a period, so it appears only under
        // "All Dates". An entry exactly at the cutoff is kept.
        if (!cutoff.isEmpty() && (line.time_key.isEmpty() || line.time_key < cutoff))
            continue;
        if (!needle.isEmpty() && !line.haystack.contains(needle))
            continue;
        kept.push_back(&line);
    }
    return kept;
}

void AlertsPage::_redraw_history() {
    // A hidden page only notes that it is out of date. Scanner events may arrive often, and this
    // spares filtering and sorting rows that nobody sees.
    if (!isVisible()) {
        _history_stale = true;
        return;
    }
    _history_stale = false;
    // Must run before the search for the newest trigger, because it is what brings _lines up to
    // date.
    std::vector<const AlertHistoryLine*> kept = filtered_history();
    count_label->setText(count_text(kept.size()));
    // The newest trigger stays in the line however many scanner events came after it.
    const AlertHistoryLine* pinned = nullptr;
    for (const AlertHistoryLine& line : _lines) {
        if (line.trigger) {
            pinned = &line;
            break;
        }
    }
    // With no trigger in the whole history, the first matching event is shown instead. With no
    // match either, the label keeps its text, which is why _clear_history resets it itself.
    if (pinned == nullptr && !kept.empty())
        pinned = kept.front();
    if (pinned != nullptr) {
        _show_last_event(QStringLiteral("Last: %1 • %2").arg(pinned->symbol, pinned->message));
    }
    _model->set_rows(std::move(kept));
    // set_rows has put the lines back in store order, so the column and direction the trader chose
    // in the header are applied again.
    if (history_table->isSortingEnabled()) {
        const QHeaderView* header = history_table->horizontalHeader();
        _model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
}

// ---- rules ---------------------------------------------------------------------------------

void AlertsPage::_add_alert() {
    // An empty expiry text means that the rule has no last day.
    const AlertFrequency frequency = once_box->isChecked()    ? AlertFrequency::once
                                     : daily_box->isChecked() ? AlertFrequency::daily
                                                              : AlertFrequency::repeat;
    const QString expires =
        expiry_box->isChecked() ? expiry_input->date().toString(Qt::ISODate) : QString();
    // The symbol is cleared only when the rule was accepted; after an input error it stays, ready
    // to be corrected. Kind, target and repeat choices stay either way, which helps when entering
    // several alike.
    if (_add_rule(this, {symbol_input->text(), kind_box->currentText(), target_input->value(),
                         frequency, expires})) {
        symbol_input->clear();
    }
}

// Shared by the form and the dialog; "over" is the widget an input error is shown on top of. It
// returns false only when the store refused the input. A failed save still returns true, since the
// rule is already in the list and entering it again would create a second one.
bool AlertsPage::_add_rule(QWidget* over, const NewAlertEntry& rule) {
    try {
        _store->add(rule.symbol.toStdString(), rule.kind.toStdString(), rule.threshold,
                    rule.frequency, rule.expires.toStdString());
        _save_worked();
    } catch (const AlertInputError& error) {
        open_plain_message(over, QMessageBox::Warning, QStringLiteral("Invalid Alert"),
                           QString::fromUtf8(error.what()));
        return false;
    } catch (const std::exception& error) {
        // The rule is in the list and goes to disk with the next save that works.
        _save_failed(QString::fromUtf8(error.what()), false);
    }
    refresh_view();
    return true;
}

// Opens the dialog without blocking and returns it at once. It deletes itself on closing, so a
// caller must not hold on to the pointer beyond that. The window is its parent instead of this
// page, so it can be opened from elsewhere while this page is hidden.
NewAlertDialog* AlertsPage::open_new_alert(const QString& symbol, std::optional<double> price,
                                           const QString& note) {
    auto* dialog = new NewAlertDialog(kKinds, symbol.trimmed().toUpper(), price, note, window());
    dialog->setObjectName(QStringLiteral("NewAlertDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The result goes back to the dialog, so it can tell a refused rule from an accepted one.
    // Capturing the raw pointer relies on the dialog calling this only while it exists.
    dialog->set_add([this, dialog](const NewAlertEntry& rule) { return _add_rule(dialog, rule); });
    dialog->open();
    return dialog;
}

// Reads the id back from the first column's text, so that column has to go on showing the bare id.
// With no row selected it tells the user; both callers then simply return.
std::optional<long long> AlertsPage::_selected_rule_id() {
    const int row = rules_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? rules_table->item(row, 0) : nullptr;
    if (item == nullptr) {
        open_plain_message(this, QMessageBox::Information, QStringLiteral("Select Alert"),
                           QStringLiteral("Select an alert row first."));
        return std::nullopt;
    }
    bool ok = false;
    // The whole text must be an integer: "7" gives 7, whereas an id stored as 7.0 is shown as
    // "7.0" and is not accepted.
    const long long id = item->text().toLongLong(&ok);
    if (!ok)
        return std::nullopt;  // an id the file spelt oddly names no rule the store can change
    return id;
}

void AlertsPage::_toggle_selected() {
    const auto id = _selected_rule_id();
    if (!id)
        return;
    try {
        _store->toggle(*id);
        _save_worked();
    } catch (const std::exception& error) {
        _save_failed(QString::fromUtf8(error.what()), false);
    }
    // Redrawn after a failed save as well, because the change remains in memory and the table has
    // to agree with the store.
    refresh_view();
}

// Works like _toggle_selected and asks for no confirmation. The deletion holds in memory even if
// the save fails, and reaches the disk with a later one.
void AlertsPage::_delete_selected() {
    const auto id = _selected_rule_id();
    if (!id)
        return;
    try {
        _store->delete_rule(*id);
        _save_worked();
    } catch (const std::exception& error) {
        _save_failed(QString::fromUtf8(error.what()), false);
    }
    refresh_view();
}

// ---- history -------------------------------------------------------------------------------

void AlertsPage::_ask_clear_history() {
    // The box is opened only at the end, once its buttons are set. "No" is the default, so
    // pressing Enter does not clear the history.
    QMessageBox* box = open_plain_message(
        this, QMessageBox::Question, QStringLiteral("Clear Alert History"),
        QStringLiteral("Permanently clear all saved scanner and stock-alert history?"), false);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    // The result code is ignored and the clicked button is compared instead, so nothing but "Yes"
    // clears the history; closing the box counts as a refusal.
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            _clear_history();
    });
    box->open();
}

void AlertsPage::_clear_history() {
    try {
        _store->clear_history();
        _save_worked();
    } catch (const std::exception& error) {
        _save_failed(QString::fromUtf8(error.what()), false);
    }
    // The redraw leaves the label alone when there are no lines, so without this it would go on
    // naming an event that has been cleared.
    _show_last_event(kNoAlertYet);
    refresh_view();
}

// The stamp goes down to the minute: an export at 14:05 proposes a name ending in "_1405.csv", and
// a second one within the same minute proposes the same name.
QString AlertsPage::export_file_name(const QDateTime& local_moment) {
    return QStringLiteral("Kestrovane_Alert_History_%1.csv")
        .arg(local_moment.toString(QStringLiteral("yyyyMMdd_HHmm")));
}

// Each value of an exported record passes through here on its way to the file; the fixed column
// titles do not need it.
QString AlertsPage::export_cell(const QString& text) {
    return QString::fromStdString(defused_csv_cell(text.toStdString()));
}

// Only checks that there is something to export and asks for a path. The records are gathered anew
// in _write_export, so events that arrive while the dialog is open are included if they match the
// filters.
void AlertsPage::_export_csv() {
    if (filtered_history().empty()) {
        open_plain_message(this, QMessageBox::Information, QStringLiteral("Export Alert History"),
                           QStringLiteral("There are no matching records to export."));
        return;
    }
    // A system without a documents folder reports an empty path; the home folder is proposed then.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    auto* dialog = new QFileDialog(this, QStringLiteral("Export Alert History"),
                                   QDir(folder).filePath(export_file_name(clock_now::local())),
                                   QStringLiteral("CSV Files (*.csv)"));
    dialog->setObjectName(QStringLiteral("AlertExportDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &AlertsPage::_write_export);
    dialog->open();
}

void AlertsPage::_write_export(const QString& path) {
    if (path.isEmpty())
        return;
    // The filters as they are now, in store order (newest first) whatever the table's sort.
    const std::vector<const AlertHistoryLine*> kept = filtered_history();
    std::vector<CsvRow> rows;
    rows.reserve(kept.size() + 1);
    rows.push_back({"Time", "Type", "Symbol", "Message", "Source"});
    const QString stock = QString::fromUtf8(ALERT_SOURCE_STOCK);
    for (const AlertHistoryLine* line : kept) {
        // The values come from the record rather than the shown line, so a missing time, type or
        // symbol gives an empty cell instead of "--". A missing source is written as the
        // stock-alert source, as in the table.
        const AlertEvent& entry = *line->entry;
        CsvRow row;
        row.push_back(export_cell(value_text(entry, alert_keys::TIME, QString())).toStdString());
        row.push_back(export_cell(value_text(entry, alert_keys::TYPE, QString())).toStdString());
        row.push_back(export_cell(value_text(entry, alert_keys::SYMBOL, QString())).toStdString());
        row.push_back(export_cell(value_text(entry, alert_keys::MESSAGE, QString())).toStdString());
        row.push_back(export_cell(value_text(entry, alert_keys::SOURCE, stock)).toStdString());
        rows.push_back(std::move(row));
    }
    try {
        // The byte order mark lets spreadsheet programs recognise UTF-8, and "\r\n" is the line
        // ending that CSV conventionally uses.
        write_csv_file(std::filesystem::path(path.toStdString()), rows, /*byte_order_mark=*/true,
                       "\r\n");
    } catch (const std::exception& error) {
        open_plain_message(this, QMessageBox::Warning, QStringLiteral("Export Failed"),
                           QString::fromUtf8(error.what()));
        return;
    }
    open_plain_message(
        this, QMessageBox::Information, QStringLiteral("Export Complete"),
        QStringLiteral("Saved %1 records to:\n%2").arg(grouped(double(kept.size()), 0), path));
}

// ---- failed writes -------------------------------------------------------------------------

void AlertsPage::_save_failed(const QString& reason, bool background) {
    const QString text = QStringLiteral(
                             "The alert files could not be saved: %1\n\nThe change is kept and is "
                             "saved with the next save that works.")
                             .arg(reason);
    // A write that keeps failing in the background (a read-only folder) is shown once; the
    // repeats go to the error log until a save works again.
    if (background && _background_failure_told && !_failure_box) {
        // Reached when an earlier background failure was already shown and its box is gone. The
        // first failure opens the box, later ones after it was closed end up here, and
        // _save_worked makes the next one visible again.
        append_error_log("Alert save", reason.toStdString());
        return;
    }
    if (background)
        _background_failure_told = true;
    // A box that is still open gets the newest reason instead of a second box on top of it.
    if (_failure_box) {
        _failure_box->setText(text);
        return;
    }
    _failure_box =
        open_plain_message(this, QMessageBox::Warning, QStringLiteral("Alert Save Failed"), text);
}

// A save call that returned is not enough to reset the flag: the history is written on another
// thread, or one file may have been saved while another still waits. Only when the store has
// nothing unsaved may the next background failure open a box again.
void AlertsPage::_save_worked() {
    if (!_store->has_unsaved_changes())
        _background_failure_told = false;
}

// ---- what the window asks every page ------------------------------------------------------

QString AlertsPage::selected_symbol() const {
    // Column 2 is the symbol column set up in _build; if the columns move, this index has to
    // follow. The history table's selection plays no part.
    return selected_table_symbol(rules_table, 2);
}

// ---- what the page keeps across runs ------------------------------------------------------

namespace {
// Used for the filters and for the divider, in saving and restoring alike. With another value,
// settings saved under the old one would not be found.
constexpr const char* kFiltersKey = "alerts";
}  // namespace

// Stores the filters as the texts shown, not as positions, so adding or reordering entries in the
// boxes does not change what a saved choice means.
void AlertsPage::save_state(AppSettings& settings) const {
    nlohmann::ordered_json filters = nlohmann::ordered_json::object();
    filters["search"] = search_input->text().toStdString();
    filters["type"] = type_box->currentText().toStdString();
    filters["period"] = period_box->currentText().toStdString();
    settings.set_page_filters(kFiltersKey, filters);
    settings.set_splitter_state(kFiltersKey, splitter->saveState());
}

// Copes with settings that are missing or of the wrong type: the search becomes empty and the
// boxes are given index 0 as their fallback, which is "My Alerts" and "All Dates". Changing these
// widgets fires their usual signals, so the history is redrawn or marked stale without a call
// here.
void AlertsPage::restore_state(const AppSettings& settings) {
    const nlohmann::ordered_json saved = settings.page_filters(kFiltersKey);
    const auto search = saved.value("search", nlohmann::ordered_json());
    search_input->setText(search.is_string() ? QString::fromStdString(search.get<std::string>())
                                             : QString());
    restore_choice(type_box, saved.value("type", nlohmann::ordered_json()), 0);
    restore_choice(period_box, saved.value("period", nlohmann::ordered_json()), 0);
    // restoreState returns false when the saved bytes are not a valid splitter state, as on a
    // first run; the default sizes are used then.
    if (!splitter->restoreState(settings.splitter_state(kFiltersKey)))
        splitter->setSizes(kSplitterSizes);
}

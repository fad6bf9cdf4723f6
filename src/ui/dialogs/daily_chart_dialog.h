#pragma once
// The modal daily chart of one symbol: its daily candles with support and resistance zones,
// every reading of the daily candle analysis, and the import of a historical OHLCV CSV file.
//
// The dialog is built per request and loads once at construction; "↻ Recalculate" and a
// successful import load again. It does not follow live refreshes while it is open.

#include "analysis/daily_analysis.h"
#include "core/app_paths.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

class CandleChart;
class QLabel;
class QPushButton;

// The files the dialog reads and writes; the program's own unless a caller (a test) says
// otherwise.
struct DailyChartPaths {
    std::filesystem::path market_history_db = app_paths().MARKET_HISTORY_DB_FILE;
    std::filesystem::path history_db = app_paths().HISTORY_DB_FILE;
    std::filesystem::path week52_cache = app_paths().WEEK52_CACHE_FILE;
};

// The ten metric cards in grid order, five per row; the dialog keys its value labels by them.
const QStringList& daily_metric_titles();

class DailyChartDialog : public QDialog {
    Q_OBJECT

public:
    // Asks for the CSV file to import: (parent, caption, filter) -> chosen path, or an empty
    // text when the user cancels.
    using FileChooser =
        std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;

    // symbol is trimmed and upper-cased, company_name trimmed (empty shows the symbol alone).
    // Builds the window and loads the analysis at once.
    explicit DailyChartDialog(const QString& symbol, QWidget* parent = nullptr,
                              const QString& company_name = QString(),
                              DailyChartPaths paths = DailyChartPaths());

    // Recomputes everything from the stores (the newest 220 candles). When the analysis fails,
    // a "Daily Intelligence" warning shows the error and every label keeps its text.
    void reload();

    // Asks for a CSV file, imports it and reports the counts, then reloads. Cancelling does
    // nothing; a failed import shows "CSV Import Failed" and changes nothing.
    void import_csv();

    // Fills every label and the chart from one analysis record; a missing key shows its
    // default ("BUILDING", 0, "Building", ...).
    void show_analysis(const DailyAnalysis& analysis);

    // Replaces the open-file dialog (QFileDialog::getOpenFileName by default).
    void set_file_chooser(FileChooser chooser);

    const QString& symbol() const { return _symbol; }
    const QString& company_name() const { return _company_name; }

    QLabel* title_label() const { return _title_label; }
    QLabel* status_label() const { return _status_label; }
    QLabel* trend_label() const { return _trend_label; }
    QLabel* confidence_label() const { return _confidence_label; }
    QLabel* detail_label() const { return _detail_label; }
    // The value label of one of daily_metric_titles(), or nullptr for another title.
    QLabel* metric_label(const QString& title) const { return _metric_labels.value(title); }
    QLabel* support_label() const { return _support_label; }
    QLabel* resistance_label() const { return _resistance_label; }
    QLabel* candle_label() const { return _candle_label; }
    QLabel* explanation_label() const { return _explanation_label; }
    QLabel* bullish_label() const { return _bullish_label; }
    QLabel* bearish_label() const { return _bearish_label; }
    QLabel* quality_label() const { return _quality_label; }
    QPushButton* import_button() const { return _import_button; }
    QPushButton* recalculate_button() const { return _recalculate_button; }
    CandleChart* chart() const { return _chart; }

private:
    void _build();

    QString _symbol;
    QString _company_name;
    DailyChartPaths _paths;
    FileChooser _choose_file;

    QLabel* _title_label = nullptr;
    QLabel* _status_label = nullptr;
    QLabel* _trend_label = nullptr;
    QLabel* _confidence_label = nullptr;
    QLabel* _detail_label = nullptr;
    QMap<QString, QLabel*> _metric_labels;
    QLabel* _support_label = nullptr;
    QLabel* _resistance_label = nullptr;
    QLabel* _candle_label = nullptr;
    QLabel* _explanation_label = nullptr;
    QLabel* _bullish_label = nullptr;
    QLabel* _bearish_label = nullptr;
    QLabel* _quality_label = nullptr;
    QPushButton* _import_button = nullptr;
    QPushButton* _recalculate_button = nullptr;
    CandleChart* _chart = nullptr;
};

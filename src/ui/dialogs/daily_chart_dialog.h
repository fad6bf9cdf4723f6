#pragma once
// The modal daily chart of one symbol: its daily candles with support and resistance zones,
// every reading of the daily candle analysis, and the import of a historical OHLCV CSV file.
//
// The dialog is built per request and loads once at construction; "↻ Recalculate" and a
// successful import load again. It does not follow live refreshes while it is open.
//
// The chart's toolbar picks the timeframe (daily, weekly, one trading day's snapshots), the
// price axis (linear or logarithmic) and the layers drawn; the choices are kept in the settings
// file when the dialog is given the program's settings. The trader's marks and the intraday
// snapshots are read by background jobs, so a locked ledger never stalls the window.
//
// The import runs as the program's one CSV import job (csv_import_jobs()), with its progress in
// the status line; while any import runs, the import button is disabled. Closing the dialog
// during an import lets the import finish: its candles are stored all the same, and a failure
// nobody is left to see goes to the background error log.

#include "analysis/daily_analysis.h"
#include "core/app_paths.h"
#include "ui/theme.h"
#include "ui/widgets/chart_marks.h"

#include <nlohmann/json.hpp>

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppSettings;
class CandleChart;
class JobRunner;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
enum class ChartLayer;

// The files the dialog reads and writes; the program's own unless a caller (a test) says
// otherwise.
struct DailyChartPaths {
    std::filesystem::path market_history_db = app_paths().MARKET_HISTORY_DB_FILE;
    std::filesystem::path history_db = app_paths().HISTORY_DB_FILE;
    std::filesystem::path week52_cache = app_paths().WEEK52_CACHE_FILE;
    // The trader's marks: read only, never written by the chart.
    std::filesystem::path portfolio_db = app_paths().PORTFOLIO_DB_FILE;
    std::filesystem::path group_calls = app_paths().GROUP_CALLS_FILE;
    std::filesystem::path alert_rules = app_paths().ALERT_RULES_FILE;
};

// Shown in the chart's toolbar while the portfolio ledger cannot be read.
inline const QString CHART_TRADES_UNAVAILABLE = QStringLiteral("Trades unavailable");

// The dialog's least height: it fits a screen 768 pixels high with room for the title bar
// and a panel; what does not fit scrolls.
inline constexpr int DAILY_CHART_MINIMUM_HEIGHT = 560;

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
    // `live_price` is the price of the last market refresh, when the caller has one: shown as
    // the current price while the symbol has no candle yet (else the newest stored snapshot's).
    // Builds the window and loads the analysis at once.
    explicit DailyChartDialog(const QString& symbol, QWidget* parent = nullptr,
                              const QString& company_name = QString(),
                              DailyChartPaths paths = DailyChartPaths(),
                              std::optional<double> live_price = std::nullopt,
                              AppSettings* settings = nullptr);
    ~DailyChartDialog() override;

    // Recomputes everything from the stores (the newest 220 candles). When the analysis fails,
    // a "Daily Intelligence" warning shows the error and every label keeps its text.
    void reload();

    // Asks for a CSV file and starts importing it in the background; when the import ends, a
    // box reports the counts and the dialog reloads, or "CSV Import Failed" shows the error and
    // the dialog keeps its contents. Cancelling does nothing; while an import runs (this
    // dialog's or another's) nothing is asked and nothing starts.
    void import_csv();

    // True from the start of this dialog's import until its outcome has been shown.
    bool import_running() const { return _importing; }

    // Fills every label and the chart from one analysis record; a missing key shows its
    // default ("BUILDING", 0, "Building", ...).
    void show_analysis(const DailyAnalysis& analysis);

    // Gives the chart the theme's label colours; the rest of the dialog follows the style sheet.
    void apply_theme(const Theme& theme);

    // Replaces the open-file dialog (QFileDialog::getOpenFileName by default).
    void set_file_chooser(FileChooser chooser);
    // Replaces the save-file dialog of "Save Image…" (QFileDialog::getSaveFileName by default).
    void set_save_chooser(FileChooser chooser);

    // Asks for a file and writes the chart to it as PNG at its shown size times `scale` (1 or
    // 2); ".png" is added to a name without it. Gives whether a file was written; a write that
    // fails shows "Save Image Failed". Cancelling writes nothing.
    bool save_image(double scale);

    // True while the marks or the intraday snapshots are being read.
    bool reading() const;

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
    QPushButton* reset_view_button() const { return _reset_view_button; }
    QComboBox* timeframe_box() const { return _timeframe_box; }
    QComboBox* scale_box() const { return _scale_box; }
    QDateEdit* day_edit() const { return _day_edit; }
    // The toolbar's switch of a layer.
    QToolButton* layer_button(ChartLayer layer) const;
    QToolButton* save_image_button() const { return _save_image_button; }
    // "Trades unavailable" while the ledger cannot be read, else empty.
    QLabel* marks_label() const { return _marks_label; }

private:
    void _build();
    void _import_progressed(qint64 rows_done, qint64 rows_total);
    void _import_completed(int imported, int skipped);
    void _import_failed(const QString& message);
    void _import_job_ended();
    void _build_chart_tools(QWidget* card, QVBoxLayout* layout);
    void _read_marks();
    void _marks_read();
    void _read_intraday();
    void _intraday_read();
    void _timeframe_chosen();
    void _layer_switched(ChartLayer layer, bool on);
    void _remember(const char* key, const nlohmann::ordered_json& value);

    QString _symbol;
    QString _company_name;
    DailyChartPaths _paths;
    std::optional<double> _live_price;
    FileChooser _choose_file;
    FileChooser _choose_save;
    AppSettings* _settings = nullptr;
    bool _importing = false;
    // Opened while another window's import ran: reload when it ends.
    bool _reload_after_other_import = false;
    // The status line an import replaced, shown again when the import fails.
    QString _status_before_import;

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
    QPushButton* _reset_view_button = nullptr;
    QComboBox* _timeframe_box = nullptr;
    QComboBox* _scale_box = nullptr;
    QDateEdit* _day_edit = nullptr;
    std::vector<QToolButton*> _layer_buttons;
    QToolButton* _save_image_button = nullptr;
    QLabel* _marks_label = nullptr;
    // The background reads, and what they hand back.
    JobRunner* _marks_jobs = nullptr;
    JobRunner* _intraday_jobs = nullptr;
    std::shared_ptr<ChartMarks> _marks_result;
    std::shared_ptr<std::pair<std::vector<ChartIntradayPoint>, QString>> _intraday_result;
    bool _marks_again = false;
    bool _intraday_again = false;
};

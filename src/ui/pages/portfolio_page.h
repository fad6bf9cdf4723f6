#pragma once
// The Portfolio page: records buys, sells, deposits and withdrawals, corrects past trades, and
// shows the open holdings at the latest prices with today's and lifetime results, the allocation
// pie, the gain/loss bars and the searchable trade history. It owns the program's one store of
// the ledger; every change it makes is announced with portfolio_changed.

#include "market_page.h"
#include "storage/portfolio_store.h"
#include "ui/dialogs/cash_dialog.h"
#include "ui/dialogs/trade_dialog.h"
#include "ui/theme.h"
#include "ui/widgets/portfolio_charts.h"
#include "workers/ledger_import_worker.h"
#include "workers/ledger_read_worker.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class AllocationChart;
class QAction;
class KpiCard;
class PerformanceChart;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class JobRunner;
class QTimer;
class TransactionModel;
struct HistoryRow;

class PortfolioPage : public MarketPage {
    Q_OBJECT
public:
    // Stores what a form holds: true when it was stored (the form closes), false when it was
    // refused (the reason has been shown over `form`, and the form stays open with everything
    // typed, for another try or Cancel).
    using TradeSave = std::function<bool(QWidget* form, const TradeEntry& entry)>;
    using CashSave = std::function<bool(QWidget* form, const CashEntryInput& entry)>;
    // How the page asks for a trade (title, and the trade being corrected; a new trade's
    // pre-filled fields with id 0; or none) and for a cash entry: the forms by default, run
    // modally, each Save handed to `save`.
    using TradePrompt = std::function<void(QWidget* parent, const QString& title,
                                           const Trade* trade, const TradeSave& save)>;
    using CashPrompt = std::function<void(QWidget* parent, const CashSave& save)>;

    // `busy_timeout` is how long a store call waits on a file another program holds locked.
    explicit PortfolioPage(QWidget* parent = nullptr,
                           std::filesystem::path db = app_paths().PORTFOLIO_DB_FILE,
                           std::chrono::milliseconds busy_timeout = PORTFOLIO_BUSY_TIMEOUT);
    ~PortfolioPage() override;

    // The program's single portfolio store, for the page's writes. A file that cannot be opened
    // (locked, damaged) throws here and is tried again at the next use, so the rest of the
    // program keeps running. The page's reads go through a reader of its own, off this thread.
    PortfolioStore& store();
    // The ledger file, for readers that open their own store off the GUI thread.
    const std::filesystem::path& ledger_path() const { return _db; }
    // The open holdings of the page's last read of the ledger (none before the first).
    virtual std::vector<Holding> portfolio_holdings();
    // True while a read of the ledger runs (or waits on the file).
    bool ledger_busy() const;
    // The status text for the last change the page stored: "Trade added · Portfolio, Reports
    // and Buy Zones refreshed" ("Deposit recorded", "Withdrawal recorded", "Transaction
    // corrected").
    QString change_status() const;

    // Takes the colour roles the charts paint with.
    void apply_theme(const Theme& theme) override;
    const Theme& theme() const { return _theme; }

    // Keeps the rows of a non-empty frame by upper-cased symbol, then refreshes the page. Errors
    // of the ledger pass to the caller.
    void update_market(const MarketFrame& frame) override;
    // The symbol of the selected holding.
    QString selected_symbol() const override;
    // The open tab, the performance view and the history's BUY / SELL filter (its search
    // starts empty); state_changed follows each change.
    void save_state(AppSettings& settings) const override;
    void restore_state(const AppSettings& settings) override;
    QList<QThread*> background_threads() const override;

    // Re-prices the cards, holdings and charts of the last read at the last market rows, and
    // asks off the GUI thread whether the ledger changed since (its data version); a changed
    // ledger is read there and shown when the read arrives. While a read waits on the file the
    // last figures stay, with "ledger busy" above them; a ledger that cannot be read is said
    // there too. Never throws. The transaction table is refilled only while its tab is shown;
    // opening the tab refills it when stale.
    void refresh_view();
    // Refills the transaction table from the last read with the search text and side filter,
    // keeping the chosen trade selected.
    void refill_transactions();

    // The buttons' flows. None lets an error leave it: a refused entry shows the store's
    // message, a file that cannot be read or written shows "Portfolio Error" and is logged; in
    // both cases the form stays open with what was typed.
    void add_trade();
    // The trade form as add_trade opens it, pre-filled with `symbol`, `side` ("Buy" or "Sell",
    // any case; anything else is a buy), `price` (left empty when not above zero or not finite)
    // and the present moment; saving it stores a new trade as add_trade does.
    void record_trade(const QString& symbol, const QString& side, double price);
    void manage_cash();
    void edit_selected_transaction();
    void edit_transaction_at(int row);
    // "Delete…" (the history's row action, also the Delete key): asks, naming the trade (time,
    // side, symbol, shares, price; and saying so when a later sell of its symbol then sells
    // more than is held) or the cash entry (time, kind, amount, note), then deletes it
    // through the store off the GUI thread (the store keeps a before-delete copy of the whole
    // ledger first); the page then refreshes and announces the change as after an add. A
    // locked ledger shows the lock error ("Portfolio Error") and deletes nothing. The question
    // is window-modal: the call returns at once; delete_ended follows each delete job.
    void delete_selected_transaction();
    void delete_transaction_at(int row);
    bool delete_busy() const;
    // Ctrl+Z while the page is on screen: puts the last deleted row back (rows deleted earlier
    // on later presses, newest first), with its own number and fields. False when nothing was
    // put back (none left, or the ledger refused; the row then stays to be tried again unless
    // it can never come back).
    bool undo_delete();
    // How many deleted rows Ctrl+Z can still put back. A restored backup forgets them. Nothing
    // is put back while a delete job runs.
    std::size_t deletes_to_undo() const { return _deleted.size(); }

    // Readies a trade form the page opens: the live price of the symbol typed, from the last
    // market frame, and the cash of the last read without `trade` (the row being corrected,
    // when its id is above 0) for the warning of a buy that overdraws.
    void equip_trade_form(TradeDialog& form, const Trade* trade) const;
    // The last market frame's price of `symbol` (any case); none when missing or not above 0.
    std::optional<double> live_price(const QString& symbol) const;

    // The ledger's copies (kept in the "backups" folder beside it). After the page is built the
    // ledger is checked and, when sound and changed since the newest copy, copied, off the GUI
    // thread. A copy that fails names "portfolio_v2.db backup" as a failing store and is
    // logged; a ledger that fails its check is said above the cards with the offer to restore,
    // and nothing is copied over the good copies.
    bool ledger_damaged() const { return _ledger_damaged; }
    // True while a backup or a restore runs.
    bool backup_busy() const;
    // Restores the copy `backup` into the ledger off the GUI thread (the current file is kept
    // as a "before restore" copy first); on success the page reads the ledger again and emits
    // ledger_restored, on failure it shows "Restore Failed". False when a backup job runs.
    bool restore_from(const std::filesystem::path& backup);

    // "Export Trades…" / "Export Cash…": every trade or cash entry of the last read, written off
    // the GUI thread through the one CSV writer (UTF-8 with a byte-order mark, CRLF); one export
    // or import runs at a time (import_busy). "Import Trades…": a CSV of trades or
    // of cash entries, read and judged off the GUI thread with a progress box, shown row by row
    // in the preview; only after the user confirms are the new rows stored, in one transaction,
    // also off the GUI thread. Failures are shown ("Export Failed", "Import Failed") and logged.
    void export_trades();
    void export_cash();
    void import_trades();
    bool import_busy() const;

    // How the page asks for a file (`save`: one to write); an empty answer cancels.
    using FilePrompt = std::function<QString(QWidget* parent, const QString& title, bool save)>;
    // How the page shows an import's preview; true when the user chose to import.
    using ImportPrompt = std::function<bool(QWidget* parent, const ImportPreviewResult& preview)>;
    void set_file_prompt(FilePrompt prompt) { _file_prompt = std::move(prompt); }
    void set_import_prompt(ImportPrompt prompt) { _import_prompt = std::move(prompt); }

    void set_trade_prompt(TradePrompt prompt) { _trade_prompt = std::move(prompt); }
    void set_cash_prompt(CashPrompt prompt) { _cash_prompt = std::move(prompt); }

    // The three performance views by name, rebuilt at each refresh.
    const std::map<QString, std::vector<PerformanceEntry>>& performance_sets() const {
        return _performance_sets;
    }
    // The trade id carried by row `row` of the transaction table as it is shown (0 when none,
    // or when the row is a cash entry).
    long long transaction_id_at(int row) const;
    // The cash entry's id of row `row` (0 when none, or when the row is a trade).
    long long cash_id_at(int row) const;

    // Reached by the main window, which opens the daily chart of column 0 on a double-click.
    QTableWidget* table = nullptr;
    QTableView* transactions_table = nullptr;
    QTableWidget* recent_table = nullptr;
    QTabWidget* tabs = nullptr;
    QComboBox* performance_view = nullptr;
    QLineEdit* search_edit = nullptr;
    QComboBox* side_filter = nullptr;
    QPushButton* edit_button = nullptr;
    // The history's row actions ("row_action" set, for the table's context menu) and the undo.
    QAction* edit_action = nullptr;
    QAction* delete_action = nullptr;
    QAction* undo_action = nullptr;
    QPushButton* cash_button = nullptr;
    QPushButton* trade_button = nullptr;
    QPushButton* export_trades_button = nullptr;
    QPushButton* export_cash_button = nullptr;
    QPushButton* import_button = nullptr;
    QLabel* count_label = nullptr;
    QLabel* ledger_status = nullptr;
    QFrame* ledger_notice = nullptr;  // a damaged ledger and the offer to restore
    QLabel* ledger_notice_text = nullptr;
    QPushButton* restore_button = nullptr;
    AllocationChart* allocation_chart = nullptr;
    PerformanceChart* performance_chart = nullptr;
    KpiCard* value_card = nullptr;
    KpiCard* today_card = nullptr;
    KpiCard* total_card = nullptr;
    KpiCard* cash_card = nullptr;
    KpiCard* invested_card = nullptr;

signals:
    void portfolio_changed();
    // The user asked for the list of backups (the damaged ledger's notice).
    void restore_requested();
    // A backup was restored into the ledger and the page has asked to read it again.
    void ledger_restored();
    // The backup after open (or a restore) ended, whatever its outcome.
    void backup_ended();
    // An import's preview or store job ended, whatever its outcome.
    void import_ended();
    // A delete job ended, whatever its outcome.
    void delete_ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ViewData;

    void _build();
    QWidget* _build_holdings_tab();
    QWidget* _build_performance_tab();
    QWidget* _build_history_tab();
    void _check_ledger(bool force);
    void _ledger_loaded(const LedgerReadResult& read);
    void _ledger_settled();
    void _ledger_failed(const QString& message, const QString& report);
    void _show_ledger_busy();
    ViewData _priced_view() const;
    void _show_prices();
    void _show_read();
    void _fill_holdings(const ViewData& data);
    void _fill_recent();
    void _show_transactions();
    bool _history_tab_shown() const;
    void _show_performance_view();
    // After a stored change: the ledger is read again, then the change is announced.
    void _changed(const QString& what);
    void _add_trade(const Trade* draft);
    void _delete_row(bool cash, long long id);
    // Logs `error`, then says the file could not be used (as _file_error).
    void _database_error(QWidget* over, const QString& what, const std::exception_ptr& error);
    // "Portfolio Error" over `over`: `what` was not done, the file could not be used for
    // `reason`, and the ledger is unchanged.
    void _file_error(QWidget* over, const QString& what, const QString& reason);
    void _message(QWidget* over, int icon, const QString& title, const QString& text);
    void _start_backup();
    void _show_damage(const QString& problem);

    void _export(bool trades);
    void _import_previewed(const ImportPreviewResult& preview);

    JobRunner* _backup_jobs = nullptr;
    JobRunner* _import_jobs = nullptr;
    JobRunner* _delete_jobs = nullptr;
    QPointer<QProgressDialog> _import_progress;  // gone once closed
    FilePrompt _file_prompt;
    ImportPrompt _import_prompt;
    bool _ledger_damaged = false;

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    std::filesystem::path _db;
    std::chrono::milliseconds _busy_timeout;
    std::unique_ptr<PortfolioStore> _store;
    LedgerWatch* _watch = nullptr;
    LedgerReadResult _read;
    QString _last_logged_problem;
    QString _last_change;
    std::vector<HistoryRow> _history;  // the read's trades and cash entries, newest first
    QStringList _search_texts;         // per row of _history: symbol and note, case-folded
    QHash<QString, MarketRow> _market;
    std::map<QString, std::vector<PerformanceEntry>> _performance_sets;
    TransactionModel* _transactions = nullptr;
    bool _transactions_stale = true;
    QTimer* _search_pause = nullptr;
    TradePrompt _trade_prompt;
    CashPrompt _cash_prompt;
    std::vector<std::variant<Trade, CashEntry>> _deleted;  // oldest first
};

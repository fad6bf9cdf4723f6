#pragma once
// The Portfolio and Reports pages' read of the ledger, off the GUI thread: at each refresh a
// job asks the file's data version (through the page's own LedgerReader, which keeps its
// connection between jobs) and reads both ledgers only when the file changed since the page's
// last read. What the page shows is derived from the read on the job's thread as well, so a
// market refresh only re-prices what was read.

#include "analysis/day_pl.h"
#include "analysis/period_report.h"
#include "storage/portfolio_store.h"

#include <QDate>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One read of the ledger and the figures derived from it; which figures are filled depends on
// the page that asked.
struct LedgerRead {
    LedgerSnapshot snapshot;
    // The Portfolio page's.
    std::vector<Holding> holdings;
    std::vector<RealizedPerformance> realized;  // largest P/L first
    double cash_balance = 0.0;
    std::vector<DayPosition> day;  // the positions of the PKT day `day_date`
    QDate day_date;
    // The Reports page's: one report per period prefix ("", "YYYY", "YYYY-MM").
    std::vector<std::pair<std::string, PeriodReport>> reports;
};
using LedgerReadResult = std::shared_ptr<const LedgerRead>;

Q_DECLARE_METATYPE(LedgerReadResult)

class LedgerReadWorker : public QObject {
    Q_OBJECT
public:
    // Works out a page's figures from the read, on the job's thread.
    using Derive = std::function<void(LedgerRead&)>;

    // `known` is the version of the page's last read (none: read in any case).
    LedgerReadWorker(std::shared_ptr<LedgerReader> reader, std::optional<LedgerVersion> known,
                     Derive derive, QObject* parent = nullptr);

public slots:
    // Emits unchanged when the file's version is still `known`, else loaded with a new read;
    // failed when the ledger cannot be read (locked past the reader's timeout, damaged), with
    // the reason and the full report for the error log (the page logs each distinct failure
    // once: every refresh tries again). finished always last. Never throws.
    void run();

signals:
    void loaded(const LedgerReadResult& read);
    void unchanged();
    void failed(const QString& message, const QString& report);
    void finished();

private:
    std::shared_ptr<LedgerReader> _reader;
    std::optional<LedgerVersion> _known;
    Derive _derive;
};

class JobRunner;
class QThread;
class QTimer;

// A page's watch over the ledger: one kept read-only reader, one read job at a time, and the
// version of the last read, so that a check at each refresh reads the ledger only when it
// changed. A check asked for while a read still runs is kept and asked of the page again
// (`check_again`) when that read ends.
class LedgerWatch : public QObject {
    Q_OBJECT
public:
    // `busy_timeout` is how long a read waits on a file another program has locked.
    LedgerWatch(std::filesystem::path ledger, std::chrono::milliseconds busy_timeout,
                QObject* parent = nullptr);

    // Starts a check off the GUI thread and gives true, or, while a read runs, keeps the check
    // for later (a forced one is asked again through check_again) and gives false. `force`
    // reads the ledger whatever its version; `derive` works out the page's figures on the
    // job's thread.
    bool check(bool force, LedgerReadWorker::Derive derive);
    // True while a read runs (or waits on the file).
    bool busy() const;
    // The running read's thread, nullptr when idle.
    QThread* thread() const;
    // Drops the kept connection and the version (after the file was replaced): the next check
    // opens the file afresh and reads it.
    void reopen();

signals:
    void loaded(const LedgerReadResult& read);
    // A read ended well: loaded, or the ledger had not changed.
    void settled();
    // A read waits on the file longer than a moment: the page says "ledger busy".
    void waiting();
    void failed(const QString& message, const QString& report);
    // A forced check came while a read ran; the page checks again with what it now needs.
    void check_again();

private:
    std::filesystem::path _ledger;
    std::chrono::milliseconds _busy_timeout;
    std::shared_ptr<LedgerReader> _reader;
    std::optional<LedgerVersion> _version;
    JobRunner* _jobs = nullptr;
    QTimer* _busy_pause = nullptr;
    bool _check_again = false;
};

// The Portfolio page's figures of a read: holdings, realised results, the cash balance and the
// positions of the PKT day `day`.
void derive_portfolio_figures(LedgerRead& read, const QDate& day);
// The Reports page's: a report for each of `prefixes` and the cash balance.
void derive_report_figures(LedgerRead& read, const std::vector<std::string>& prefixes);

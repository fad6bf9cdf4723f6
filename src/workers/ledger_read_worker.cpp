/*
 * Reads the ledger on a job's thread and keeps a page's knowledge of it current.
 * LedgerWatch::check() starts one LedgerReadWorker at a time, passing it the shared reader, the
 * last version seen and the page's derive function. The worker either finds the version unchanged
 * or takes a new snapshot, fills in the figures and emits the whole read. The watch then stores
 * the new version and passes the result on. A 250 ms timer, started with the job and stopped by
 * its result, decides when the page hears that the ledger is busy.
 */
#include "ledger_read_worker.h"

#include "core/error_log.h"
#include "workers/job_runner.h"
#include "workers/worker_support.h"

#include <QTimer>

LedgerReadWorker::LedgerReadWorker(std::shared_ptr<LedgerReader> reader,
                                   std::optional<LedgerVersion> known, Derive derive,
                                   QObject* parent)
    : QObject(parent), _reader(std::move(reader)), _known(known), _derive(std::move(derive)) {
    qRegisterMetaType<LedgerReadResult>("LedgerReadResult");
}

void LedgerReadWorker::run() {
    try {
        // With no known version the test stops at once and the ledger is read without asking for
        // its version; a forced check relies on this.
        if (_known && _reader->version() == _known) {
            emit unchanged();
        } else {
            auto read = std::make_shared<LedgerRead>();
            read->snapshot = _reader->read();
            if (_derive)
                _derive(*read);
            emit loaded(read);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        emit failed(exception_message(error), QString::fromStdString(describe_exception(error)));
    }
    emit finished();
}

// The results are sorted in place after they are computed, and the day is stored beside its
// positions so both describe the same date.
void derive_portfolio_figures(LedgerRead& read, const QDate& day) {
    const std::vector<Trade>& trades = read.snapshot.trades;
    read.holdings = holdings_of(trades);
    read.realized = realized_results(trades);
    sort_by_realized_pl(read.realized);
    read.cash_balance = cash_balance_of(read.snapshot.cash, trades);
    read.day_date = day;
    read.day = day_positions(trades, day);
}

// Reports are appended in the order of the prefixes, so the read should arrive with an empty list,
// as run() supplies it.
void derive_report_figures(LedgerRead& read, const std::vector<std::string>& prefixes) {
    read.cash_balance = cash_balance_of(read.snapshot.cash, read.snapshot.trades);
    for (const std::string& prefix : prefixes)
        read.reports.emplace_back(prefix, period_report(read.snapshot.trades, prefix));
}

namespace {
// How long a read may take before the page says the ledger is busy.
constexpr int kBusyNoticeMs = 250;
}  // namespace

LedgerWatch::LedgerWatch(std::filesystem::path ledger, std::chrono::milliseconds busy_timeout,
                         QObject* parent)
    : QObject(parent),
      _ledger(std::move(ledger)),
      _busy_timeout(busy_timeout),
      _reader(std::make_shared<LedgerReader>(_ledger, busy_timeout)),
      _jobs(new JobRunner(this)),
      _busy_pause(new QTimer(this)) {
    connect(_jobs, &JobRunner::job_finished, this, [this] {
        // The flag is cleared before the signal because a page may call check() from its slot, and
        // a request recorded there must not be wiped afterwards.
        if (_check_again) {
            _check_again = false;
            emit check_again();
        }
    });
    _busy_pause->setSingleShot(true);
    _busy_pause->setInterval(kBusyNoticeMs);
    connect(_busy_pause, &QTimer::timeout, this, [this] {
        if (_jobs->busy())
            emit waiting();
    });
}

bool LedgerWatch::check(bool force, LedgerReadWorker::Derive derive) {
    if (_jobs->busy()) {
        // A read still waits on the file: the page keeps its last figures and says why, at
        // once when the running read is already late; a read that only just began says so
        // itself if it turns out to wait.
        _check_again = _check_again || force;
        if (!_busy_pause->isActive())
            emit waiting();
        return false;
    }
    auto* worker =
        new LedgerReadWorker(_reader, force ? std::nullopt : _version, std::move(derive));
    // The watch is the connection's context object, so these handlers run in its thread and not
    // the job's; _version therefore needs no lock.
    connect(worker, &LedgerReadWorker::loaded, this, [this](const LedgerReadResult& read) {
        _busy_pause->stop();
        // The version moves forward only with a delivered read. After a failure the old one stays,
        // and the next unforced check compares against it again.
        _version = read->snapshot.version;
        emit settled();
        emit loaded(read);
    });
    connect(worker, &LedgerReadWorker::unchanged, this, [this] {
        _busy_pause->stop();
        emit settled();
    });
    connect(worker, &LedgerReadWorker::failed, this,
            [this](const QString& message, const QString& report) {
                _busy_pause->stop();
                emit failed(message, report);
            });
    if (!_jobs->start(worker))
        return false;
    _busy_pause->start();
    return true;
}

bool LedgerWatch::busy() const {
    return _jobs->busy();
}

QThread* LedgerWatch::thread() const {
    return _jobs->thread();
}

void LedgerWatch::reopen() {
    // A running job shares ownership of the old reader, so replacing the pointer here does not
    // destroy it under that job.
    _reader = std::make_shared<LedgerReader>(_ledger, _busy_timeout);
    _version.reset();
}

// The Volume + Price page over a real history file in a temporary folder, with the clock pinned
// to a Friday morning in Karachi while the computer's own zone is New York (still Thursday).

#include "core/app_paths.h"
#include "core/clock.h"
#include "storage/history_db.h"
#include "ui/pages/volume_price_page.h"

#include "test_support.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

QDateTime pkt_time(int h, int mi) {
    // Friday 2026-12-18.
    return QDateTime(QDate(2026, 12, 18), QTime(h, mi), pkt_zone());
}

MarketRow market_row(const std::string& symbol, double current, long long volume, double change,
                     const std::string& high = "--") {
    MarketRow row;
    row["Rank"] = 1;
    row["Symbol"] = symbol;
    row["Current"] = current;
    row["Change %"] = change;
    row["Volume"] = volume;
    row["Vol Change"] = 1000;
    row["Volume Ratio"] = 1.2;
    row["Rank Improvement"] = 2;
    row["Breakout"] = "--";
    row["52W High"] = high;
    if (high != "--")
        row["52W High"] = std::stod(high);
    return row;
}

class ExclusiveLock {
public:
    explicit ExclusiveLock(const fs::path& db) : _db(db.string(), SQLite::OPEN_READWRITE) {
        _db.exec("PRAGMA locking_mode=EXCLUSIVE");
        _db.exec("BEGIN EXCLUSIVE");
        _db.exec("INSERT INTO stock_history (snapshot_time, symbol) VALUES ('x', 'LOCK')");
    }
    ~ExclusiveLock() { _db.exec("ROLLBACK"); }

private:
    SQLite::Database _db;
};

QStringList column(const QTableWidget* table, int c) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << table->item(r, c)->text();
    return out;
}

}  // namespace

class TestVolumePricePage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    std::shared_ptr<FixedClock> _clock;
    fs::path _db;

    void snapshot(const QDateTime& at, const MarketFrame& rows) {
        _clock->set_utc(at.toUTC());
        save_history_snapshot(rows, _db);
    }

    // AAA trades in the opening band, BBB is measured but flat, CCC has no history.
    void seed_opening() {
        snapshot(pkt_time(9, 35),
                 {market_row("AAA", 10.0, 100000, 1.0), market_row("BBB", 20.0, 100000, 1.0)});
        snapshot(pkt_time(9, 45),
                 {market_row("AAA", 10.5, 600000, 5.0), market_row("BBB", 20.0, 100000, 1.0)});
        _clock->set_utc(pkt_time(9, 50).toUTC());
    }

    static MarketFrame frame() {
        return {market_row("BBB", 20.0, 3000000, 2.0, "25.5"),
                market_row("AAA", 10.5, 2000000, 5.0, "100.5"),
                market_row("CCC", 9.8, 1500000, 1.0, "9.8"), market_row("DDD", 5.0, 999999, 9.0),
                market_row("EEE", 5.0, 5000000, 0.5)};
    }

    static bool loaded(VolumePricePage& page) {
        return wait_until([&] { return !page.timing_busy(); });
    }

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = fs::path(_dir->path().toStdString()) / "database" / "psx_history.db";
        _clock = std::make_shared<FixedClock>(pkt_time(9, 50).toUTC());
        set_clock(_clock);
        fs::remove(app_paths().ERROR_LOG_FILE);
    }

    void cleanup() {
        set_history_busy_timeout(HISTORY_BUSY_TIMEOUT);
        set_clock(nullptr);
        _dir.reset();
    }

    void starts_empty_with_its_controls() {
        VolumePricePage page(nullptr, _db);
        QCOMPARE(page.market_badge()->text(), QStringLiteral("Market: 0"));
        QCOMPARE(page.time_badge()->text(), QStringLiteral("Time data: building"));
        QCOMPARE(page.volume_choice()->currentText(), QStringLiteral("1 Million+"));
        QCOMPARE(page.change_field()->value(), 0.5);
        QCOMPARE(page.band_choice()->count(), 6);
        QCOMPARE(page.table->columnCount(), 16);
        QCOMPARE(page.table->horizontalHeaderItem(11)->text(), QStringLiteral("Window ΔVol"));
        QCOMPARE(page.table->columnWidth(10), 155);
        QCOMPARE(page.table->horizontalHeader()->sortIndicatorSection(), 4);
        QCOMPARE(page.table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void ranks_liquid_rising_stocks() {
        seed_opening();
        VolumePricePage page(nullptr, _db);
        page.update_market(frame());
        QCOMPARE(page.market_badge()->text(), QStringLiteral("Market: 5"));
        page.refresh_view();
        QVERIFY(loaded(page));
        // DDD trades too little; EEE rose exactly the minimum and stays.
        QCOMPARE(column(page.table, 1), (QStringList{"AAA", "BBB", "EEE", "CCC"}));
        QCOMPARE(column(page.table, 0), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(page.time_badge()->text(), QStringLiteral("Time data: 2 stocks"));
        QCOMPARE(page.best_badge()->text().left(10), QStringLiteral("Best: AAA "));
        QCOMPARE(page.qualified_badge()->text(), QStringLiteral("Qualified: 4"));
        QCOMPARE(page.table->item(0, 10)->text(), QStringLiteral("Opening 09:30–10:30"));
        QCOMPARE(page.table->item(0, 11)->text(), QStringLiteral("500,000"));
        QCOMPARE(page.table->item(0, 12)->text(), QStringLiteral("+5.00"));
        QCOMPARE(page.table->item(0, 6)->text(), QStringLiteral("2,000,000"));
        QCOMPARE(page.table->item(0, 8)->text(), QStringLiteral("1.20×"));
        QCOMPARE(page.table->item(3, 10)->text(), QStringLiteral("Building history"));
        QCOMPARE(page.table->item(0, 3)->foreground().color(), QColor("#22c55e"));
        // Without history there is no window change: "--" in the muted grey, not a red +0.00.
        QCOMPARE(page.table->item(3, 12)->text(), QStringLiteral("--"));
        QCOMPARE(page.table->item(3, 12)->foreground().color(), QColor("#94a3b8"));
        QCOMPARE(page.table->item(0, 12)->foreground().color(), QColor("#22c55e"));
        // The KV score says why: its parts, adding up to the score shown.
        const QString tip = page.table->item(0, 4)->toolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("KV Score ") + page.table->item(0, 4)->text() +
                                QStringLiteral(", its points:\nChange +5.00% → 25\n")),
                 qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("Bands begun today: Opening ")), qPrintable(tip));

        // The opening band keeps only AAA, and the score column is named after it.
        page.band_choice()->setCurrentIndex(1);
        QCOMPARE(page.table->horizontalHeaderItem(13)->text(), QStringLiteral("Opening Score"));
        QCOMPARE(column(page.table, 1), QStringList{"AAA"});
        QCOMPARE(page.time_badge()->text(), QStringLiteral("Opening data: 2 stocks"));
        QVERIFY(page.guide_label()->text().startsWith(QStringLiteral("Opening • 09:30–10:30")));

        // A filter that keeps nothing with data present says so.
        page.search_field()->setText(QStringLiteral("zz"));
        QCOMPARE(page.table->rowCount(), 0);
        QCOMPARE(page.time_badge()->text(),
                 QStringLiteral("Opening: no stocks match the current volume/price filters"));
        QCOMPARE(page.best_badge()->text(), QStringLiteral("Best: --"));
    }

    // Once the session is over nothing is being built until the next open, and the page says
    // so; the windows of the day stay.
    void a_closed_market_says_when_history_resumes() {
        const QString closed =
            QStringLiteral("Market closed: intraday history resumes at 09:30 PKT");
        seed_opening();
        _clock->set_utc(pkt_time(17, 0).toUTC());  // Friday after the close
        VolumePricePage page(nullptr, _db);
        page.update_market(frame());
        page.refresh_view();
        QVERIFY(loaded(page));
        QCOMPARE(column(page.table, 1), (QStringList{"AAA", "BBB", "EEE", "CCC"}));
        QCOMPARE(page.table->item(0, 10)->text(), QStringLiteral("Opening 09:30–10:30"));
        QCOMPARE(page.table->item(3, 10)->text(), QStringLiteral("Market closed"));
        QCOMPARE(page.table->item(3, 10)->toolTip(), closed);
        QCOMPARE(page.time_badge()->text(), QStringLiteral("Time data: 2 stocks"));

        // Saturday: no session today at all.
        _clock->set_utc(QDateTime(QDate(2026, 12, 19), QTime(11, 0), pkt_zone()).toUTC());
        page.refresh_view();
        QVERIFY(loaded(page));
        page.refresh_view();
        QCOMPARE(page.time_badge()->text(), closed);
        QCOMPARE(column(page.table, 10), QStringList(4, QStringLiteral("Market closed")));
        page.band_choice()->setCurrentIndex(1);
        QCOMPARE(page.table->rowCount(), 0);
        QCOMPARE(page.time_badge()->text(), closed);
    }

    // A replayed moment counts the bands begun by then, whatever the computer's clock says
    // now: replayed on the Saturday, Friday's opening band still adds to the KV score.
    void a_replayed_moment_counts_its_own_bands() {
        seed_opening();
        VolumePricePage live(nullptr, _db);
        live.update_market(frame());
        live.refresh_view();
        QVERIFY(loaded(live));
        QCOMPARE(live.table->item(0, 1)->text(), QStringLiteral("AAA"));
        const QString score = live.table->item(0, 4)->text();
        const QString tip = live.table->item(0, 4)->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("Bands begun today: Opening ")), qPrintable(tip));

        _clock->set_utc(QDateTime(QDate(2026, 12, 19), QTime(11, 0), pkt_zone()).toUTC());
        VolumePricePage replayed(nullptr, _db);
        replayed.set_replay_time(pkt_time(9, 50).toUTC());
        replayed.update_market(frame());
        replayed.refresh_view();
        QVERIFY(loaded(replayed));
        replayed.refresh_view();
        QCOMPARE(replayed.table->item(0, 1)->text(), QStringLiteral("AAA"));
        QCOMPARE(replayed.table->item(0, 4)->text(), score);
        QCOMPARE(replayed.table->item(0, 4)->toolTip(), tip);
    }

    // Exact ties of the binary value go to the even digit, as on every other page.
    void figures_round_ties_to_even() {
        VolumePricePage page(nullptr, _db);
        MarketRow row = market_row("TIE", 1234.125, 2000000, 2.125);
        row["Volume Ratio"] = 1.125;
        page.update_market({row});
        page.refresh_view();
        QVERIFY(loaded(page));
        QCOMPARE(page.table->rowCount(), 1);
        QCOMPARE(page.table->item(0, 2)->text(), QStringLiteral("1,234.12"));
        QCOMPARE(page.table->item(0, 3)->text(), QStringLiteral("+2.12"));
        QCOMPARE(page.table->item(0, 8)->text(), QStringLiteral("1.12×"));
    }

    // Friday 09:50 in Karachi is Thursday evening in New York: the closing band begins at the
    // Friday time.
    void waiting_text_uses_the_exchange_weekday() {
        QCOMPARE(QDateTime::currentDateTime().timeZone().id(), QByteArray("America/New_York"));
        QCOMPARE(clock_now::local().date().dayOfWeek(), 4);
        seed_opening();
        VolumePricePage page(nullptr, _db);
        page.update_market(frame());
        page.refresh_view();
        QVERIFY(loaded(page));
        page.band_choice()->setCurrentIndex(5);
        QCOMPARE(page.table->horizontalHeaderItem(13)->text(), QStringLiteral("Close Score"));
        QCOMPARE(page.table->rowCount(), 0);
        QCOMPARE(page.time_badge()->text(),
                 QStringLiteral("Waiting for Closing data • begins 15:30 PKT"));
    }

    // The user's sort survives a refresh; KV Rank keeps the score position. 52W High sorts as
    // a number with "--" lowest.
    void sort_memory_and_numeric_high() {
        seed_opening();
        VolumePricePage page(nullptr, _db);
        page.update_market(frame());
        page.refresh_view();
        QVERIFY(loaded(page));
        page.table->horizontalHeader()->setSortIndicator(12, Qt::AscendingOrder);
        QCOMPARE(column(page.table, 14), (QStringList{"--", "9.8", "25.5", "100.5"}));

        page.table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        MarketFrame next = frame();
        next.push_back(market_row("ABC", 3.0, 9000000, 7.0));
        page.update_market(next);
        page.refresh_view();
        QCOMPARE(column(page.table, 1), (QStringList{"AAA", "ABC", "BBB", "CCC", "EEE"}));
        // AAA's opening band, already begun, lifts it above ABC.
        QCOMPARE(column(page.table, 0), (QStringList{"1", "2", "3", "5", "4"}));
    }

    void selected_symbol_is_kept_when_its_row_moves() {
        seed_opening();
        VolumePricePage page(nullptr, _db);
        page.resize(900, 600);
        page.show();
        page.update_market(frame());
        page.refresh_view();
        QVERIFY(loaded(page));
        page.table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        page.table->setCurrentCell(2, 4);  // CCC
        QCOMPARE(page.table->item(2, 1)->text(), QStringLiteral("CCC"));
        MarketFrame next = frame();
        next.push_back(market_row("ABC", 3.0, 9000000, 7.0));  // sorts in before CCC
        page.update_market(next);
        page.refresh_view();
        QCOMPARE(page.table->currentRow(), 3);
        QCOMPARE(page.table->item(3, 1)->text(), QStringLiteral("CCC"));
        QCOMPARE(page.table->currentColumn(), 4);
        QCOMPARE(page.table->selectionModel()->selectedRows().size(), 1);

        // Scrolled to the breakout, the rank and symbol are still shown, over the table's left
        // edge.
        auto* frozen = page.table->findChild<QTableView*>(QStringLiteral("FrozenColumns"));
        QVERIFY(frozen != nullptr);
        page.table->horizontalScrollBar()->setValue(page.table->horizontalScrollBar()->maximum());
        QVERIFY(frozen->isVisible());
        QVERIFY(page.table->columnViewportPosition(1) < 0);
        // It covers Rank and Symbol, and whole any column its edge would cut.
        QVERIFY(frozen->width() >= page.table->columnWidth(0) + page.table->columnWidth(1));
        for (int c = 2; c < page.table->columnCount(); ++c) {
            const int start = page.table->columnViewportPosition(c);
            if (start < frozen->width())
                QVERIFY(start + page.table->columnWidth(c) <= frozen->width());
        }
        QCOMPARE(frozen
                     ->indexAt(QPoint(page.table->columnWidth(0) + 5,
                                      page.table->rowViewportPosition(3) + 5))
                     .data()
                     .toString(),
                 QStringLiteral("CCC"));
    }

    void empty_frame_keeps_the_rows() {
        seed_opening();
        VolumePricePage page(nullptr, _db);
        page.update_market(frame());
        page.refresh_view();
        QVERIFY(loaded(page));
        page.update_market({});
        page.refresh_view();
        QCOMPARE(page.market_badge()->text(), QStringLiteral("Market: 5"));
        QCOMPARE(page.table->rowCount(), 4);
    }

    // Showing the page and the window's hand-over of the last frame make one evaluation; the
    // timing read once is reused until a history save ends.
    void showing_evaluates_once_and_saves_invalidate() {
        seed_opening();
        VolumePricePage page(nullptr, _db);
        page.update_market(frame());
        page.refresh_view();
        QVERIFY(loaded(page));
        const int before = page.evaluation_count();
        page.show();
        page.update_market(frame());
        QTest::qWait(50);
        QCOMPARE(page.evaluation_count(), before + 1);
        QVERIFY(!page.timing_busy());

        snapshot(pkt_time(9, 55), {market_row("CCC", 9.0, 100000, 1.0)});
        snapshot(pkt_time(10, 0), {market_row("CCC", 9.8, 900000, 1.0)});
        page.refresh_view();
        QVERIFY(!page.timing_busy());  // no save has ended as far as the page knows
        QCOMPARE(page.time_badge()->text(), QStringLiteral("Time data: 2 stocks"));
        page.history_changed();
        QVERIFY(page.timing_busy());
        QVERIFY(loaded(page));
        QCOMPARE(page.time_badge()->text(), QStringLiteral("Time data: 3 stocks"));
    }

    // A locked history file: the table stays as it was, the band figures are unavailable and
    // the failure is logged.
    void locked_history_keeps_the_table() {
        seed_opening();
        VolumePricePage page(nullptr, _db);
        page.update_market(frame());
        page.refresh_view();
        QVERIFY(loaded(page));
        const QStringList shown = column(page.table, 1);

        set_history_busy_timeout(std::chrono::milliseconds(100));
        auto lock = std::make_unique<ExclusiveLock>(_db);
        bool failed = false;
        connect(&page, &VolumePricePage::timing_done, this, [&](bool ok) { failed = !ok; });
        page.history_changed();
        page.refresh_view();
        QVERIFY(wait_until([&] { return failed; }));
        // Later refreshes meanwhile have nothing to score with and leave the table alone.
        page.update_market({market_row("ZZZ", 3.0, 9000000, 7.0)});
        page.refresh_view();
        QVERIFY(!page.timing_busy());
        QCOMPARE(column(page.table, 1), shown);
        QCOMPARE(page.time_badge()->text(), QStringLiteral("Time data: unavailable"));
        QVERIFY(QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE))
                    .contains(QStringLiteral("Volume + Price intraday timing failed")));

        // Once the file is free again, the next try brings the view back.
        lock.reset();
        page.apply_button()->click();
        QVERIFY(page.timing_busy());
        QVERIFY(loaded(page));
        QCOMPARE(column(page.table, 1).first(), QStringLiteral("ZZZ"));
    }
};

int main(int argc, char** argv) {
    // The computer's zone differs from the exchange's: every weekday must be read in PKT.
    qputenv("TZ", "America/New_York");
    ::tzset();
    QApplication app(argc, argv);
    TestVolumePricePage test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_volume_price_page.moc"

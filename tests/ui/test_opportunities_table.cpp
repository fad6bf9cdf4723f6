// The opportunities table explains itself: each score cell lists its points, each heading and
// badge says what it means, the breakout filter asks for 52-week highs while none are saved,
// and on the light theme every coloured cell stays readable on its row's tint.

#include "analysis/market_enrichment.h"
#include "core/row_values.h"
#include "storage/history_db.h"
#include "test_dashboard_frames.h"
#include "test_support.h"
#include "ui/theme.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/opportunities_table.h"
#include "ui/widgets/side_panels.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace dashboard_frames;
using row_values::_num;

namespace {

using enum OpportunitiesTable::Column;

int row_of_symbol(const QTableWidget* table, const QString& symbol) {
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, SYMBOL_COLUMN)->text() == symbol)
            return r;
    }
    return -1;
}

const Theme& light() {
    return theme_by_name(QStringLiteral("Signature Light"));
}
const Theme& graphite() {
    return theme_by_name(QStringLiteral("Graphite Pro"));
}

// The row tints by name, and "none" for a row without one (the table's own rows show).
QList<std::pair<QString, QColor>> tints_of(const SignalColours& c) {
    return {{"none", QColor()},           {"gain_row", c.gain_row},
            {"loss_row", c.loss_row},     {"high_row", c.high_row},
            {"strong_row", c.strong_row}, {"buy_zone_row", c.buy_zone_row}};
}

QList<std::pair<QString, QColor>> texts_of(const SignalColours& c) {
    return {{"gain", c.gain}, {"loss", c.loss}, {"caution", c.caution}, {"info", c.info}};
}

// The worst contrast of `text` on a row: the tint over the table's plain and alternate rows.
double worst_contrast(const QColor& text, const QColor& tint, const Theme& theme) {
    double worst = 21.0;
    for (const QString& under : {theme.surface, theme.row_alt}) {
        const QColor base(under);
        const QColor shown = tint.isValid() ? composite(tint, base) : base;
        worst = std::min(worst, contrast_ratio(text, shown));
    }
    return worst;
}

}  // namespace

class TestOpportunitiesTable : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;
    std::unique_ptr<RankJourneys> _journeys;
    std::unique_ptr<OpportunitiesTable> _table;

    // One refresh as the page runs it: journeys first, then the table.
    void refresh(const MarketFrame& frame) {
        _journeys->append(frame);
        _table->show_market(std::make_shared<const dashboard_rules::MarketView>(
            dashboard_rules::market_view(std::make_shared<const MarketFrame>(frame))));
    }
    QTableWidget* table() const { return _table->table(); }

    // Two refreshes that give every row tint, with gains, losses, breakouts, watches and high
    // scores on them (amber "BREAKOUT" on the at-high row among them).
    void coloured_market() {
        _table->set_buy_zones(dashboard_rules::buy_zone_levels({{"PSO", {101.0}}}));
        MarketRow high = stock(3, "LUCK", 50.0, -1.5);
        high["Breakout"] = "BREAKOUT";
        high["52W High"] = 49.0;
        high["Signal"] = "Watch";
        high["Score"] = 55;
        MarketRow strong = stock(4, "MARI", 20.0, 1.0);
        strong["Signal"] = "Strong Watch";
        strong["Score"] = 72;
        MarketRow zone = stock(5, "PSO", 100.0, -0.2);
        zone["Breakout"] = "NEAR";
        MarketRow mixed = stock(6, "SYS", 30.0, 0.4);
        refresh({stock(10, "OGDC"), stock(2, "HBL"), high, strong, zone, mixed});
        mixed["Rank"] = 4;
        refresh({stock(10, "OGDC"), stock(2, "HBL"), high, strong, zone, mixed});
        mixed["Rank"] = 6;
        MarketRow climber = stock(5, "OGDC", 10.0, 2.5);
        climber["Score"] = 64;
        refresh({climber, stock(8, "HBL", 10.0, -2.0), high, strong, zone, mixed});
    }

private slots:
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        _journeys = std::make_unique<RankJourneys>();
        _journeys->load();
        _table = std::make_unique<OpportunitiesTable>(*_journeys);
        _table->resize(1200, 600);
    }
    void cleanup() {
        _table.reset();
        _journeys.reset();
        _root.reset();
    }

    // The page's own rule: its points, the rank climb since the previous refresh and the
    // rounding to the shown whole score; the buy zone's note comes after them.
    void score_cell_lists_its_points() {
        MarketRow own = row_of({{"Rank", 3},
                                {"Symbol", "PSO"},
                                {"Current", 100.0},
                                {"Change %", 2.0},
                                {"Volume", "2,000,000"},
                                {"Breakout", "NEAR"},
                                {"Score", 0}});
        _table->set_buy_zones(dashboard_rules::buy_zone_levels({{"PSO", {100.5}}}));
        refresh({stock(1, "LUCK"), stock(2, "HBL"), own});
        own["Rank"] = 1;
        refresh({own, stock(2, "HBL"), stock(3, "LUCK")});
        const QTableWidgetItem* score = table()->item(row_of_symbol(table(), "PSO"), SCORE_COLUMN);
        QCOMPARE(score->text(), QStringLiteral("38"));
        QCOMPARE(score->toolTip(),
                 QStringLiteral("Score 38, the page's points (the row has no score):\n"
                                "Change +2.00% → 6\n"
                                "Volume 2,000,000 → 8.4\n"
                                "Rank up 2 since the last refresh → 6\n"
                                "Within 3% below the 52-week high → 18\n"
                                "Rounded to a whole number → -0.4\n\n"
                                "Previous Buy Zone • old buy PKR 100.50 • live price is "
                                "-0.50% from that level"));
        // Every other cell of the row keeps the zone's note alone.
        QCOMPARE(
            table()->item(row_of_symbol(table(), "PSO"), SIGNAL_COLUMN)->toolTip(),
            QStringLiteral(
                "Previous Buy Zone • old buy PKR 100.50 • live price is -0.50% from that level"));
    }

    // Over a whole market scored by the scanner against a real history (and a few rows the
    // page scores itself), every tool tip names its cell's score and its points as shown add up
    // to it.
    void every_score_tooltip_adds_up_to_its_cell() {
        const auto db = _root->path() / "history.db";
        const MarketFrame before = realistic_frame(150);
        save_history_snapshot(before, db);
        MarketFrame after = next_refresh(before, 11);
        for (std::size_t i = 0; i < after.size(); i += 3) {
            after[i]["Volume"] =
                format_thousands(static_cast<long long>(_num(after[i], "Volume") * 1.7));
        }
        const auto no_highs = _root->path() / "none.json";
        MarketFrame enriched = enrich_market_frame(after, db, no_highs);
        for (std::size_t i = 0; i < enriched.size(); i += 10)
            enriched[i]["Score"] = 0;
        refresh(enrich_market_frame(before, db, no_highs));
        refresh(enriched);
        QCOMPARE(table()->rowCount(), OpportunitiesTable::ALL_ROWS_LIMIT);
        int page_scored = 0;
        for (int r = 0; r < table()->rowCount(); ++r) {
            const QTableWidgetItem* score = table()->item(r, SCORE_COLUMN);
            const QString tip = score->toolTip();
            const QStringList lines = tip.split('\n');
            QVERIFY2(lines[0].startsWith("Score " + score->text() + ","), qPrintable(tip));
            QVERIFY2(!tip.contains("not in the row"), qPrintable(tip));  // every score taken apart
            if (lines[0].contains("page's"))
                ++page_scored;
            double sum = 0.0;
            for (const QString& line : lines.mid(1)) {
                const int arrow = line.lastIndexOf(" → ");
                QVERIFY2(arrow > 0, qPrintable(line));
                sum += line.mid(arrow + 3).toDouble();
            }
            QVERIFY2(std::fabs(sum - score->text().toInt()) < 1e-9, qPrintable(tip));
        }
        QVERIFY(page_scored >= 5);
    }

    void headings_badges_and_panels_explain_themselves() {
        const QHash<int, QStringList> words = {
            {STATUS_COLUMN, {"UP", "DOWN", "MIX", "NEW"}},
            {BREAKOUT_COLUMN, {"BREAKOUT", "NEAR", "AT HIGH"}},
            {SIGNAL_COLUMN, {"Strong Watch", "Watch", "Weak", "60", "45"}},
            {SCORE_COLUMN, {"0–100"}},
        };
        for (int c = 0; c < table()->columnCount(); ++c) {
            const QString tip = table()->horizontalHeaderItem(c)->toolTip();
            QVERIFY2(!tip.isEmpty(), qPrintable(table()->horizontalHeaderItem(c)->text()));
            for (const QString& word : words.value(c))
                QVERIFY2(tip.contains(word), qPrintable(word));
        }
        const QHash<QString, QString> badge_words = {{"all", "100"},
                                                     {"hidden", "Watch"},
                                                     {"top", "ten"},
                                                     {"breakout", "52-week high"},
                                                     {"buy_zone", "±2%"}};
        for (auto it = badge_words.begin(); it != badge_words.end(); ++it) {
            QVERIFY2(_table->badge(it.key())->toolTip().contains(it.value()), qPrintable(it.key()));
        }
        SidePanels panels;
        QVERIFY(panels.gems_heading()->toolTip().contains("45"));
        QVERIFY(!panels.best_heading()->toolTip().isEmpty());
        QVERIFY(panels.momentum()->title()->toolTip().contains("period"));
    }

    // While no row has a saved 52-week high, the breakout badge and its empty table say to run
    // the 52-week update; the first refresh with a high takes both back.
    void breakouts_ask_for_week52_highs_until_there_are_some() {
        QPushButton* breakout = _table->badge("breakout");
        refresh(frame_of({"HBL", "PSO"}));
        QVERIFY(breakout->toolTip().contains("run \"52W Update\""));
        QVERIFY(_table->empty_note()->isHidden());
        breakout->click();
        QCOMPARE(table()->rowCount(), 0);
        QVERIFY(!_table->empty_note()->isHidden());
        QVERIFY(_table->empty_note()->text().contains("\"52W Update\""));
        _table->badge("hidden")->click();
        QVERIFY(_table->empty_note()->isHidden());
        breakout->click();
        QVERIFY(!_table->empty_note()->isHidden());

        MarketRow far = stock(2, "PSO", 10.0);
        far["52W High"] = 12.0;  // a high, but nothing near it
        refresh({stock(1, "HBL"), far});
        QVERIFY(!breakout->toolTip().contains("52W Update"));
        QVERIFY(_table->empty_note()->isHidden());
        QCOMPARE(_table->active_filter(), QStringLiteral("breakout"));
    }

    // The colours the light theme gives every text and tint that can meet.
    void light_colours_readable_data() {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("tint");
        const SignalColours& colours = signal_colours(light());
        for (const auto& [tint_name, tint] : tints_of(colours)) {
            for (const auto& [text_name, text] : texts_of(colours)) {
                QTest::newRow(qPrintable(text_name + " on " + tint_name)) << text << tint;
            }
        }
    }
    void light_colours_readable() {
        QFETCH(QColor, text);
        QFETCH(QColor, tint);
        const double ratio = worst_contrast(text, tint, light());
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio, 'f', 2)));
    }

    // The table draws with those colours: every coloured cell of a market with every tint.
    void light_table_cells_readable() {
        _table->apply_theme(light());
        coloured_market();
        const SignalColours& colours = signal_colours(light());
        QSet<QString> met;
        for (int r = 0; r < table()->rowCount(); ++r) {
            for (int c = 0; c < table()->columnCount(); ++c) {
                const QTableWidgetItem* cell = table()->item(r, c);
                if (!cell->data(Qt::ForegroundRole).isValid())
                    continue;
                const QColor text = cell->foreground().color();
                const QColor tint = cell->data(Qt::BackgroundRole).isValid()
                                        ? cell->background().color()
                                        : QColor();
                const double ratio = worst_contrast(text, tint, light());
                QVERIFY2(
                    ratio >= 4.5,
                    qPrintable(
                        QStringLiteral("%1 %2: %3").arg(cell->text(), text.name()).arg(ratio)));
                for (const auto& [tint_name, known] : tints_of(colours)) {
                    if (known == tint)
                        met << tint_name + "/" + cell->text();
                }
            }
        }
        for (const QString& expected :
             {"high_row/BREAKOUT", "high_row/Watch", "gain_row/5  ▲5", "loss_row/8  ▼6",
              "strong_row/72", "strong_row/Strong Watch", "buy_zone_row/NEAR"}) {
            QVERIFY2(met.contains(expected), qPrintable(expected));
        }
    }

    // A theme change re-colours the rows in place: arrows and movement tints stay, and the
    // dark theme's colours come back exactly.
    void theme_change_recolours_in_place() {
        coloured_market();
        // A sort the user chose stays as it is while the colours change.
        table()->sortItems(SCORE_COLUMN, Qt::DescendingOrder);
        QStringList order;
        for (int r = 0; r < table()->rowCount(); ++r)
            order << table()->item(r, SYMBOL_COLUMN)->text();
        const int ogdc = row_of_symbol(table(), "OGDC");
        const int luck = row_of_symbol(table(), "LUCK");
        const SignalColours& bright = signal_colours(graphite());
        QCOMPARE(table()->item(luck, BREAKOUT_COLUMN)->background().color(),
                 QColor(120, 73, 10, 82));
        QCOMPARE(table()->item(luck, BREAKOUT_COLUMN)->foreground().color(), QColor("#f59e0b"));
        _table->apply_theme(light());
        const SignalColours& pale = signal_colours(light());
        QCOMPARE(table()->item(ogdc, RANK_COLUMN)->text(), QStringLiteral("5  ▲5"));
        QCOMPARE(table()->item(ogdc, RANK_COLUMN)->foreground().color(), pale.gain);
        QCOMPARE(table()->item(ogdc, HIGH_COLUMN)->background().color(), pale.gain_row);
        QCOMPARE(table()->item(luck, BREAKOUT_COLUMN)->foreground().color(), pale.caution);
        QCOMPARE(table()->item(luck, CHANGE_COLUMN)->foreground().color(), pale.loss);
        QCOMPARE(table()->item(row_of_symbol(table(), "MARI"), SCORE_COLUMN)->foreground().color(),
                 pale.info);
        _table->apply_theme(graphite());
        QCOMPARE(table()->item(ogdc, RANK_COLUMN)->foreground().color(), bright.gain);
        QCOMPARE(table()->item(ogdc, HIGH_COLUMN)->background().color(), QColor(20, 83, 45, 92));
        QCOMPARE(table()->item(luck, BREAKOUT_COLUMN)->background().color(),
                 QColor(120, 73, 10, 82));
        QCOMPARE(table()->item(row_of_symbol(table(), "PSO"), SYMBOL_COLUMN)->background().color(),
                 QColor(88, 60, 145, 115));
        for (int r = 0; r < table()->rowCount(); ++r)
            QCOMPARE(table()->item(r, SYMBOL_COLUMN)->text(), order[r]);
        // The next refresh draws with the active theme.
        _table->apply_theme(light());
        refresh(MarketFrame{stock(1, "HBL", 10.0, 1.0)});
        QCOMPARE(table()->item(0, CHANGE_COLUMN)->foreground().color(), pale.gain);
    }
};

QTEST_MAIN(TestOpportunitiesTable)
#include "test_opportunities_table.moc"

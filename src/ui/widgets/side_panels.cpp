/*
 * Builds a column of three stacked panels and fills them on each refresh. Two are plain text lists
 * whose lines dashboard_rules computes from the market passed in; the momentum panel gets no
 * market and is only told to request its own selection again. The splitter owns the layout of the
 * three, and its sizes follow the order in which they are added.
 */
#include "side_panels.h"

#include "list_card.h"
#include "momentum_panel.h"

#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Takes the first QLabel directly under the card as its heading and ignores labels nested deeper.
// The callers use the result without a null check, so a ListCard must keep its heading as a direct
// child, ahead of any other label.
QLabel* heading_of(ListCard* card) {
    return card->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

SidePanels::SidePanels(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(315);
    setMaximumWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panels = new QSplitter(Qt::Vertical, this);
    panels->setChildrenCollapsible(false);
    panels->setHandleWidth(7);
    panels->setToolTip(QStringLiteral("Drag the divider to enlarge or reduce a panel"));
    _gems = new ListCard(QStringLiteral("◆  Hidden Gems Panel"), 90, panels);
    _best = new ListCard(QStringLiteral("★  Today’s Best Opportunity"), 90, panels);
    panels->addWidget(_gems);
    panels->addWidget(_best);
    _momentum = new MomentumPanel(panels);
    // Like the other side lists: wrap instead of scrolling sideways in the narrow column.
    _momentum->list()->setWordWrap(true);
    _momentum->list()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panels->addWidget(_momentum);
    // Each heading says which stocks its list holds.
    heading_of(_gems)->setToolTip(QStringLiteral(
        "Rising stocks (Change % above 0) scoring 45 or more, best score first: the first 20, "
        "each with the reasons it stands out.\nStrong: signal Strong Watch"));
    heading_of(_best)->setToolTip(QStringLiteral(
        "The stock with the highest score in this read (of equal scores, the higher rank)"));
    _momentum->title()->setToolTip(QStringLiteral(
        "The five strongest stocks of the chosen period, from the stored snapshots: points for "
        "the price gain, the volume growth, the rank climbed and the times on watch.\n"
        "Rank: first → last of the period · Vol ×: last volume over the first"));
    // Equal factors let all three panels share in a change of the column's height.
    for (int i = 0; i < 3; ++i)
        panels->setStretchFactor(i, 1);
    // Set once all panels are in, since sizes are matched by index: 155 for the gems, 145 for the
    // best opportunity, 210 for momentum.
    panels->setSizes(default_sizes());
    _panels = panels;
    layout->addWidget(panels);
}

void SidePanels::show_market(const dashboard_rules::MarketView& market,
                             const RankJourneys& journeys) {
    _momentum->request_selected();
    fill_text_list(_gems->list(), dashboard_rules::hidden_gem_lines(market, journeys));
    fill_text_list(_best->list(), dashboard_rules::best_opportunity_lines(market));
}

QListWidget* SidePanels::gems_list() const {
    return _gems->list();
}
QListWidget* SidePanels::best_list() const {
    return _best->list();
}
QLabel* SidePanels::gems_heading() const {
    return heading_of(_gems);
}
QLabel* SidePanels::best_heading() const {
    return heading_of(_best);
}

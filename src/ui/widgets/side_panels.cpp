#include "side_panels.h"

#include "list_card.h"
#include "momentum_panel.h"

#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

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
    for (int i = 0; i < 3; ++i) panels->setStretchFactor(i, 1);
    panels->setSizes({155, 145, 210});
    layout->addWidget(panels);
}

void SidePanels::show_market(const dashboard_rules::MarketView& market,
                             const RankJourneys& journeys) {
    _momentum->request_selected();
    fill_text_list(_gems->list(), dashboard_rules::hidden_gem_lines(market, journeys));
    fill_text_list(_best->list(), dashboard_rules::best_opportunity_lines(market));
}

QListWidget* SidePanels::gems_list() const { return _gems->list(); }
QListWidget* SidePanels::best_list() const { return _best->list(); }

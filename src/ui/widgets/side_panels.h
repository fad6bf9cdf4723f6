#pragma once
// The dashboard's side column: Hidden Gems, Today's Best Opportunity and the momentum lists,
// one above the other in a splitter whose dividers the user drags.

#include "analysis/dashboard_rules.h"

#include <QWidget>

class ListCard;
class MomentumPanel;
class QLabel;
class QListWidget;
class QSplitter;

class SidePanels : public QWidget {
    Q_OBJECT
public:
    explicit SidePanels(QWidget* parent = nullptr);

    // One refresh of a non-empty market: asks the momentum lists again and fills the gems and
    // the best opportunity.
    void show_market(const dashboard_rules::MarketView& market, const RankJourneys& journeys);

    QListWidget* gems_list() const;
    QListWidget* best_list() const;
    // The cards' headings; each has a tool tip saying which stocks its list holds.
    QLabel* gems_heading() const;
    QLabel* best_heading() const;
    MomentumPanel* momentum() const { return _momentum; }
    // The splitter of the three panels, and its sizes until the user drags a divider.
    QSplitter* splitter() const { return _panels; }
    static QList<int> default_sizes() { return {155, 145, 210}; }

private:
    QSplitter* _panels = nullptr;
    ListCard* _gems = nullptr;
    ListCard* _best = nullptr;
    MomentumPanel* _momentum = nullptr;
};

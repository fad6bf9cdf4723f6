#pragma once
// The dashboard's side column: Hidden Gems, Today's Best Opportunity and the momentum lists,
// one above the other in a splitter whose dividers the user drags.

#include "analysis/dashboard_rules.h"

#include <QWidget>

class ListCard;
class MomentumPanel;
class QLabel;
class QListWidget;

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

private:
    ListCard* _gems = nullptr;
    ListCard* _best = nullptr;
    MomentumPanel* _momentum = nullptr;
};

#include "kpi_card.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The floor of a wrapped figure in a card too narrow for its longest word.
constexpr int kLeastWrappedPointSize = 6;

// The value line: takes the width the card gives it rather than asking for its text's width,
// and picks the largest type size from the style's down to the smallest step at which the text
// fits that width; when none does, the text wraps, as large as its longest word allows. Cards of
// one row share the smallest one-line size among them, so their figures read at one size. The
// size is set through the label's own style sheet, which outranks the application's rule for
// CardValue whatever the theme, so a theme switch keeps the fitted size and the label's font
// reports what is painted.
class FittingValueLabel : public QLabel {
public:
    using Peers = std::vector<QPointer<FittingValueLabel>>;

    FittingValueLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void set_value(const QString& text) {
        setText(text);
        _fit();
    }
    void set_peers(std::shared_ptr<Peers> peers) {
        _peers = std::move(peers);
        _fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        _fit();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::StyleChange && !_applying)
            _fit();
    }

private:
    void _fit() {
        if (_applying)
            return;
        _measure();
        if (!_peers) {
            _show(_own_size, _own_wrap);
            return;
        }
        // The row's one-line figures all take the smallest of their own sizes; a wrapped one
        // keeps its own.
        int shared = KpiCard::VALUE_POINT_SIZE;
        for (const auto& peer : *_peers) {
            if (peer && !peer->_own_wrap)
                shared = std::min(shared, peer->_own_size);
        }
        for (const auto& peer : *_peers) {
            if (peer)
                peer->_show(peer->_own_wrap ? peer->_own_size : shared, peer->_own_wrap);
        }
    }

    // The size this label's text needs at its present width.
    void _measure() {
        ensurePolished();
        const int room = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
        QFont trial = font();
        const auto width_at = [&trial](int size, const QString& text) {
            trial.setPointSize(size);
            return QFontMetrics(trial).horizontalAdvance(text);
        };
        // One line at the largest size that holds the whole figure...
        int size = KpiCard::VALUE_POINT_SIZE;
        while (size > KpiCard::SMALLEST_VALUE_POINT_SIZE && width_at(size, text()) > room)
            --size;
        const bool wrap = width_at(size, text()) > room;
        if (wrap) {
            // ...or else lines broken at the spaces, at the largest size that holds every word.
            const QStringList words = text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const auto widest_word = [&](int at) {
                int widest = 0;
                for (const QString& word : words)
                    widest = std::max(widest, width_at(at, word));
                return widest;
            };
            size = KpiCard::VALUE_POINT_SIZE;
            while (size > kLeastWrappedPointSize && widest_word(size) > room)
                --size;
        }
        _own_size = size;
        _own_wrap = wrap;
    }

    void _show(int size, bool wrap) {
        if (size == _size && wrap == wordWrap())
            return;
        _applying = true;
        _size = size;
        setStyleSheet(size == KpiCard::VALUE_POINT_SIZE
                          ? QString()
                          : QStringLiteral("QLabel { font-size: %1pt; }").arg(size));
        setWordWrap(wrap);
        _applying = false;
        updateGeometry();
    }

    int _size = KpiCard::VALUE_POINT_SIZE;
    int _own_size = KpiCard::VALUE_POINT_SIZE;
    bool _own_wrap = false;
    bool _applying = false;
    std::shared_ptr<Peers> _peers;
};

}  // namespace

KpiCard::KpiCard(const QString& title, const QString& value, const QString& detail, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("Card"));
    setMinimumHeight(105);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 13, 16, 13);
    layout->setSpacing(4);

    _title_label = new QLabel(title, this);
    _title_label->setObjectName(QStringLiteral("CardTitle"));
    _title_label->setWordWrap(true);
    _value_label = new FittingValueLabel(value, this);
    _value_label->setObjectName(QStringLiteral("CardValue"));
    _detail_label = new QLabel(detail, this);
    _detail_label->setObjectName(QStringLiteral("Muted"));
    _detail_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _detail_label->setWordWrap(true);

    layout->addWidget(_title_label);
    layout->addWidget(_value_label);
    layout->addWidget(_detail_label);
    // Keeps the three lines at the top when a row of cards is stretched taller.
    layout->addStretch(1);
}

void KpiCard::set_values(const QString& value, const QString& detail) {
    static_cast<FittingValueLabel*>(_value_label)->set_value(value);
    _detail_label->setText(detail);
}

void KpiCard::share_value_size(const QList<KpiCard*>& row) {
    auto peers = std::make_shared<FittingValueLabel::Peers>();
    for (KpiCard* card : row)
        peers->emplace_back(static_cast<FittingValueLabel*>(card->_value_label));
    for (KpiCard* card : row)
        static_cast<FittingValueLabel*>(card->_value_label)->set_peers(peers);
}

QString KpiCard::title() const {
    return _title_label->text();
}

QString KpiCard::value() const {
    return _value_label->text();
}

QString KpiCard::detail() const {
    return _detail_label->text();
}

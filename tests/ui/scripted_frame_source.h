#pragma once
// Frames from somewhere other than the portal, for tests of the market session: each read hands
// over `frame` from the event loop, then ends.

#include "ui/market_session.h"

#include <QTimer>

#include <utility>

class ScriptedSource : public FrameSource {
public:
    explicit ScriptedSource(MarketFrame frame) : _frame(std::move(frame)) {}
    bool start_read() override {
        if (_busy)
            return false;
        _busy = true;
        ++reads;
        QTimer::singleShot(0, this, [this] {
            if (fail)
                emit failed(QStringLiteral("scripted failure"));
            else
                emit loaded(_frame);
            _busy = false;
            emit read_ended();
        });
        return true;
    }
    bool busy() const override { return _busy; }
    QThread* read_thread() const override { return nullptr; }
    bool live() const override { return is_live; }

    bool is_live = false;
    bool fail = false;
    int reads = 0;

private:
    MarketFrame _frame;
    bool _busy = false;
};

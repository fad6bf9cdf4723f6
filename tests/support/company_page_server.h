#pragma once
// Company pages (/company/<SYMBOL>) on a loopback port for the 52-week tests; the portal address
// points at the server while it lives. Either every page is answered by a handler the test
// gives, or each symbol gets the range set for it (and any other symbol a 404).

#include "loopback_server.h"
#include "test_support.h"

#include <QStringList>
#include <QTest>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CompanyPageServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Answers every company page from the ranges set with set_range.
    CompanyPageServer() : CompanyPageServer(Handler()) {}

    // Answers every company page with `handler`.
    explicit CompanyPageServer(Handler handler) : _handler(std::move(handler)) {
        _server.server().Get(
            R"(/company/(.*))",
            [this](const httplib::Request& req, httplib::Response& res) { _answer(req, res); });
        QVERIFY(_server.start());
        _portal = std::make_unique<ScopedPortalUrl>(_server.base_url());
    }

    // The 52-week range text the page of `symbol` shows, e.g. "10.5 - 20".
    void set_range(const std::string& symbol, const std::string& range) {
        std::lock_guard lock(_mutex);
        _ranges[symbol] = range;
    }

    // How long a page with a range takes to answer; cut short when the server goes away.
    void set_delay(std::chrono::milliseconds delay) {
        std::lock_guard lock(_mutex);
        _delay = delay;
    }

    // Request targets as sent (still percent-encoded), in order.
    std::vector<std::string> targets() {
        std::lock_guard lock(_mutex);
        return _targets;
    }

    // The symbols asked for (decoded), in order.
    QStringList requested() {
        std::lock_guard lock(_mutex);
        return _requested;
    }

private:
    void _answer(const httplib::Request& req, httplib::Response& res) {
        std::string range;
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(_mutex);
            _targets.push_back(req.target);
            _requested.append(QString::fromStdString(req.matches[1]));
            if (!_handler) {
                const auto it = _ranges.find(req.matches[1]);
                if (it == _ranges.end()) {
                    res.status = 404;
                    return;
                }
                range = it->second;
                delay = _delay;
            }
        }
        if (_handler) {
            _handler(req, res);
            return;
        }
        if (delay.count() > 0)
            _server.pause(delay);
        res.set_content(
            "<html><body><div>52-WEEK RANGE</div><div>" + range + "</div></body></html>",
            "text/html; charset=utf-8");
    }

    Handler _handler;
    std::mutex _mutex;
    std::map<std::string, std::string> _ranges;
    std::chrono::milliseconds _delay{0};
    std::vector<std::string> _targets;
    QStringList _requested;
    // Declared last, so the server stops (and no handler runs) before the members above go.
    LoopbackServer _server;
    std::unique_ptr<ScopedPortalUrl> _portal;
};

#pragma once
// A tiny HTTP server on 127.0.0.1 for the tests that talk to a hand-made portal: register
// handlers, start, and it serves from its own thread until the object goes away.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return _server; }

    // Binds a free port and starts serving; returns false when no port could be bound.
    bool start() {
        _port = _server.bind_to_any_port("127.0.0.1");
        if (_port <= 0)
            return false;
        // The socket already listens; connections made before the loop runs wait in the backlog.
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // Until its loop runs the server ignores stop(), and a test that ends at once would
        // then wait for it forever.
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    void stop() {
        _stopping = true;
        if (_thread.joinable()) {
            _server.stop();
            _thread.join();
        }
    }

    int port() const { return _port; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::string url(const std::string& path) const { return base_url() + path; }

    // Sleeps in a handler for `duration`, cut short when the server is stopping, so a test that
    // ends early never waits for a slow handler.
    void pause(std::chrono::milliseconds duration) const {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (!_stopping && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    httplib::Server _server;
    std::thread _thread;
    std::atomic<bool> _stopping{false};
    int _port = 0;
};

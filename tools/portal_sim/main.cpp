// portal-sim: the stand-in for the exchange's public data portal, for tests and the offline demo.
//
//   portal-sim [--port N] [--seed N] [--symbols N] [--step-ms N] [--fault PATH:key=value,...]...
//              [--exit-with-parent]
//
// Listens on 127.0.0.1 only (port 0, the default, picks a free one) and prints first, exactly,
// "portal-sim listening on 127.0.0.1:<port>"; then one line per request. The market moves one
// step every --step-ms of wall time (default 5000, 0 stands still) and on POST /__sim/step.
// Control endpoints: POST /__sim/fault?path=P&status=..&delay_ms=..&body=..,
// POST /__sim/clear[?path=P], POST /__sim/step?n=N.
// --exit-with-parent shuts the portal down as on SIGTERM once the process that started it has
// gone, however it went (kill -9 included), so a crashed test or demo leaves no portal behind.

#include "sim_faults.h"
#include "sim_market.h"
#include "sim_pages.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/types.h>
#include <unistd.h>

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace portal_sim;
using Clock = std::chrono::steady_clock;

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json";

void log_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Options {
    int port = 0;
    std::uint64_t seed = 1;
    int symbols = 520;
    int step_ms = 5000;
    std::vector<std::string> faults;
    bool exit_with_parent = false;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "portal-sim: " << problem
              << "\nusage: portal-sim [--port N] [--seed N] [--symbols N] "
                 "[--step-ms N] [--fault PATH:key=value[,key=value...]]... [--exit-with-parent]\n";
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        if (arg == "--help" || arg == "-h")
            usage("the stand-in exchange data portal");
        if (arg == "--exit-with-parent") {
            o.exit_with_parent = true;
            continue;
        }
        if (const auto eq = arg.find('='); eq != std::string::npos) {  // --name=value
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        auto number = [&](long long lo, long long hi) {
            char* end = nullptr;
            const long long v = std::strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end || v < lo || v > hi)
                usage("bad value for " + arg + ": '" + value + "'");
            return v;
        };
        if (arg == "--port")
            o.port = static_cast<int>(number(0, 65535));
        else if (arg == "--seed")
            o.seed = static_cast<std::uint64_t>(number(0, INT64_MAX));
        else if (arg == "--symbols")
            o.symbols = static_cast<int>(number(1, 20000));
        else if (arg == "--step-ms")
            o.step_ms = static_cast<int>(number(0, 86400000));
        else if (arg == "--fault" && !value.empty())
            o.faults.push_back(value);
        else
            usage(arg == "--fault" ? "missing value for --fault" : "unknown option " + arg);
    }
    return o;
}

// The market and its clock, shared by the server's worker threads.
class Portal {
public:
    Portal(const Options& o)
        : _market(o.seed, o.symbols, std::chrono::system_clock::now()),
          _step_ms(o.step_ms),
          _start(Clock::now()) {}

    // Runs `render` on the market brought up to the clock's step.
    template <typename Render>
    auto with_market(Render&& render) {
        std::lock_guard lock(_mutex);
        _sync();
        return render(static_cast<const SimMarket&>(_market));
    }

    int add_steps(int n) {
        std::lock_guard lock(_mutex);
        _manual_steps += n;
        _sync();
        return _market.step();
    }

    // Sleeps in small slices so shutdown is never held up; false when shutting down.
    bool pause(int ms) const {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (stopping)
                return false;
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(10), until - Clock::now()));
        }
        return !stopping;
    }

    FaultTable faults;
    std::atomic<bool> stopping{false};

private:
    void _sync() {
        long long target = _manual_steps;
        if (_step_ms > 0)
            target += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - _start)
                          .count() /
                      _step_ms;
        if (target > _market.step())
            _market.advance(static_cast<int>(target - _market.step()));
    }

    std::mutex _mutex;
    SimMarket _market;
    int _step_ms;
    Clock::time_point _start;
    long long _manual_steps = 0;
};

std::string status_page(int status) {
    const char* reason = status == 404   ? "Not Found"
                         : status == 500 ? "Internal Server Error"
                         : status == 502 ? "Bad Gateway"
                         : status == 503 ? "Service Unavailable"
                         : status == 504 ? "Gateway Timeout"
                         : status == 403 ? "Forbidden"
                                         : "Error";
    const std::string title = std::to_string(status) + " " + reason;
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title +
           "</h1><p>portal-sim</p></body></html>\n";
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string{} : text.substr(b, e - b + 1);
}

// Answers one data path: applies the path's fault (delay, status, spoilt body) around `render`,
// which returns nothing for an unknown symbol (404).
void serve(Portal& portal, const httplib::Request& req, httplib::Response& res,
           const char* content_type,
           const std::function<std::optional<std::string>(const SimMarket&, PageVariant)>& render) {
    const Fault fault = portal.faults.find(req.path).value_or(Fault{});
    if (fault.delay_ms > 0 && !portal.pause(fault.delay_ms)) {
        res.status = 503;
        return;
    }
    std::optional<std::string> body;
    if (fault.status >= 400 && fault.body == BodyFault::none) {
        body = status_page(fault.status);
        content_type = kHtml;
    } else {
        body = portal.with_market(
            [&](const SimMarket& m) { return render(m, page_variant(fault.body)); });
        if (!body) {
            res.status = 404;
            res.set_content(status_page(404), kHtml);
            return;
        }
        if (fault.body == BodyFault::notjson)
            content_type = kHtml;
    }
    res.status = fault.status ? fault.status : 200;
    res.set_content(finish_body(std::move(*body), fault.body), content_type);
}

void reply_json(httplib::Response& res, int status, const std::string& json) {
    res.status = status;
    res.set_content(json + "\n", kJson);
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text)
        out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

void add_routes(httplib::Server& svr, Portal& portal) {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    auto page = [&](const char* type, auto render) {
        return [&portal, type, render](Req req, Res res) {
            serve(portal, req, res, type,
                  [&](const SimMarket& m, PageVariant v) -> std::optional<std::string> {
                      return render(req, m, v);
                  });
        };
    };
    svr.Get("/market-watch", page(kHtml, [](Req, const SimMarket& m, PageVariant v) {
                return render_market_watch(m, v);
            }));
    svr.Get("/symbols", page(kJson, [](Req, const SimMarket& m, PageVariant v) {
                return render_symbols(m, v);
            }));
    svr.Get("/indices", page(kHtml, [](Req, const SimMarket& m, PageVariant v) {
                return render_indices_page(m, v);
            }));
    svr.Get("/", page(kHtml, [](Req, const SimMarket& m, PageVariant v) {
                return render_home_page(m, v);
            }));
    // httplib has already percent-decoded the path.
    svr.Get(R"(/company/(.+))", page(kHtml, [](Req req, const SimMarket& m, PageVariant v) {
                return render_company_page(m, upper(trimmed(req.matches[1].str())), v);
            }));
    svr.Get(R"(/timeseries/eod/(.+))", page(kJson, [](Req req, const SimMarket& m, PageVariant v) {
                return render_eod_timeseries(m, upper(trimmed(req.matches[1].str())), v);
            }));
    svr.Post("/historical", page(kHtml, [](Req req, const SimMarket& m, PageVariant v) {
                 auto number = [&](const char* field) {
                     return std::atoi(req.get_param_value(field).c_str());
                 };
                 return render_historical(m, upper(trimmed(req.get_param_value("symbol"))),
                                          number("year"), number("month"), v);
             }));

    svr.Post("/__sim/fault", [&portal](Req req, Res res) {
        const std::string path = req.get_param_value("path");
        if (path.empty() || path[0] != '/')
            return reply_json(res, 400, R"({"error":"path=/... is required"})");
        Fault fault;
        std::string error;
        for (const auto& [k, v] : req.params)
            if (k != "path" && !apply_fault_setting(fault, k, v, error))
                return reply_json(res, 400, "{\"error\":" + json_text(error) + "}");
        portal.faults.set(path, fault);
        reply_json(res, 200, "{\"ok\":true,\"path\":" + json_text(path) + "}");
    });
    svr.Post("/__sim/clear", [&portal](Req req, Res res) {
        if (req.has_param("path"))
            portal.faults.clear(req.get_param_value("path"));
        else
            portal.faults.clear();
        reply_json(res, 200, R"({"ok":true})");
    });
    svr.Post("/__sim/step", [&portal](Req req, Res res) {
        const std::string n = req.has_param("n") ? req.get_param_value("n") : "1";
        char* end = nullptr;
        const long steps = std::strtol(n.c_str(), &end, 10);
        if (n.empty() || *end || steps < 0 || steps > 100000)
            return reply_json(res, 400, R"({"error":"n must be a whole number from 0 to 100000"})");
        reply_json(res, 200,
                   "{\"step\":" + std::to_string(portal.add_steps(static_cast<int>(steps))) + "}");
    });

    svr.set_error_handler([](Req, Res res) {
        if (res.body.empty())
            res.set_content(status_page(res.status), kHtml);
    });
}

// Set before routing, read by the logger; the same worker thread does both. Requests refused
// before routing (unreadable ones) have no start.
thread_local std::optional<Clock::time_point> request_start;

}  // namespace

int main(int argc, char** argv) {
    // Taken first thing: the longer the wait, the likelier the starter is already gone and this
    // is whoever inherited the orphan.
    const pid_t parent = getppid();
    const Options options = parse_options(argc, argv);
    Portal portal(options);
    for (const auto& option : options.faults) {
        std::string error;
        auto fault = parse_fault_option(option, error);
        if (!fault)
            usage("bad --fault " + option + ": " + error);
        portal.faults.set(fault->first, fault->second);
    }

    // SIGINT and SIGTERM go to one waiting thread; every other thread, the server's workers
    // included, inherits the blocked mask.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // An orphan is handed to another parent, so a changed parent id means the starter is gone.
    // Polling works whichever thread of the starter forked this process and needs nothing from
    // the starter; the death signal of prctl() would instead fire when that one thread ends.
    // The SIGTERM goes to the waiting thread below (blocked everywhere else), which shuts down
    // as for any other stop.
    if (options.exit_with_parent) {
        std::thread([parent] {
            while (getppid() == parent)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            log_line("portal-sim: the process that started it has ended");
            kill(getpid(), SIGTERM);
        }).detach();
    }

    httplib::Server svr;
    svr.new_task_queue = [] {
        return new httplib::ThreadPool(64);
    };  // delays must not starve others
    // httplib's default is SO_REUSEPORT, which lets a second portal-sim share a taken --port.
    // TCP_NODELAY (inherited by accepted sockets) keeps small answers on a kept-alive
    // connection from waiting for the client's delayed acknowledgement.
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        request_start = Clock::now();
        // The library compresses brotli at its slowest setting (about half a second for a
        // market page); offer gzip only, which is what the program's readers see in practice.
        // The request object is the server's own, so changing it here is well-defined.
        auto& headers = const_cast<httplib::Request&>(req).headers;
        auto accept = headers.find("Accept-Encoding");
        if (accept != headers.end() && accept->second.find("br") != std::string::npos) {
            const bool gzip = accept->second.find("gzip") != std::string::npos;
            headers.erase(accept);
            if (gzip)
                headers.emplace("Accept-Encoding", "gzip");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        const std::string ms =
            request_start ? std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Clock::now() - *request_start)
                                               .count())
                          : std::string("-");
        request_start.reset();
        log_line(req.method + " " + req.path + " -> " + std::to_string(res.status) + ", " +
                 std::to_string(res.body.size()) + " bytes, " + ms + " ms");
    });
    add_routes(svr, portal);

    int port = options.port;
    if (port == 0)
        port = svr.bind_to_any_port("127.0.0.1");
    else if (!svr.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::cerr << "portal-sim: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }

    std::thread([&svr, &portal, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        portal.stopping = true;
        svr.stop();
        // Idle keep-alive connections can hold a worker for a few seconds; don't wait for them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        log_line("portal-sim stopped");
        std::_Exit(0);
    }).detach();

    log_line("portal-sim listening on 127.0.0.1:" + std::to_string(port));
    log_line("portal-sim seed " + std::to_string(options.seed) + ", " +
             std::to_string(options.symbols) + " symbols, a step every " +
             std::to_string(options.step_ms) + " ms");
    svr.listen_after_bind();
    log_line("portal-sim stopped");
    return 0;
}

#pragma once
// Runs the stand-in portal (tools/portal_sim) for one test: starts the binary named by
// $VIRELLAN_PORTAL_SIM on a free loopback port, switches its faults at run time, and stops it
// when the object goes. Requests are plain blocking HTTP/1.1 over a QTcpSocket, so no event loop
// is needed and they may be sent from any thread (for example to overlap a delayed request).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PortalSimProcess {
public:
    struct Reply {
        int status = 0;  // 0: no answer (no connection, time-out, unreadable reply)
        QByteArray content_type;
        QByteArray body;
    };

    // Starts `portal-sim --port 0 --exit-with-parent <arguments>` (e.g. {"--seed", "7", "--fault",
    // "/symbols:status=500"}) and waits up to 10 s for it to print its port. Check is_running() /
    // error() afterwards.
    explicit PortalSimProcess(const QStringList& arguments = {});
    // Stops the process: SIGTERM, and SIGKILL if it has not gone within 3 s.
    ~PortalSimProcess();
    PortalSimProcess(const PortalSimProcess&) = delete;
    PortalSimProcess& operator=(const PortalSimProcess&) = delete;

    bool is_running() const;
    QString error() const { return _error; }  // why it did not start; empty when it did
    quint16 port() const { return _port; }
    QString base_url() const;  // "http://127.0.0.1:PORT", no trailing "/"

    // Control endpoint: `settings` as for --fault, e.g. "status=503", "delay_ms=800,body=short".
    // A path matches exactly; "/company/" and "/timeseries/eod/" match every path below them.
    bool set_fault(const QString& path, const QString& settings);
    bool clear_faults();
    bool clear_fault(const QString& path);
    // Moves the market on by `n` steps at once; returns the market's step after it, or -1.
    int step(int n = 1);

    Reply request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                  const QByteArray& content_type = {}, int timeout_ms = 15000) const;
    Reply get(const QByteArray& target, int timeout_ms = 15000) const;
    // POST of an application/x-www-form-urlencoded body such as "month=3&year=2026&symbol=HBL".
    Reply post_form(const QByteArray& target, const QByteArray& form, int timeout_ms = 15000) const;

    // Everything the sim printed on standard output so far: the listening line, one line per
    // request.
    QString log() const;

    // SIGTERM and wait; true when the process ended by itself with exit code 0.
    bool stop(int timeout_ms = 5000);

private:
    QTemporaryDir _dir;
    QString _log_path;
    QProcess _process;
    QString _error;
    quint16 _port = 0;
};

/*
 * Starts the portal-sim binary as a child process, finds its port by polling the log the child
 * writes, and then talks to it over a new blocking socket per request. The port is the state the
 * methods share: it stays 0 until the listening line has been found, and while it is 0 request()
 * returns an empty Reply. The fault, clear and step controls as well as the GET and form helpers
 * go through request(), so one place decides what counts as an answer.
 */
#include "portal_sim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

PortalSimProcess::PortalSimProcess(const QStringList& arguments) {
    // Each failure below records its reason in _error and returns with _port still 0, which keeps
    // is_running() false.
    const QString program = qEnvironmentVariable("VIRELLAN_PORTAL_SIM");
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        _error = "VIRELLAN_PORTAL_SIM does not name the portal-sim binary: '" + program + "'";
        return;
    }
    if (!_dir.isValid()) {
        _error = "no temporary folder for the portal-sim log";
        return;
    }
    // Standard output goes to a file, not a pipe: nobody has to drain it while a test runs.
    _log_path = _dir.filePath("portal-sim.log");
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.setStandardOutputFile(_log_path);
    // --exit-with-parent: a test killed outright (a time-out, a crash) takes its portal with it.
    _process.start(program, QStringList{"--port", "0", "--exit-with-parent"} + arguments);
    if (!_process.waitForStarted(5000)) {
        _error = "portal-sim did not start: " + _process.errorString();
        return;
    }
    static const QRegularExpression listening("^portal-sim listening on 127\\.0\\.0\\.1:(\\d+)$",
                                              QRegularExpression::MultilineOption);
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const auto match = listening.match(log());
        if (match.hasMatch()) {
            _port = static_cast<quint16>(match.captured(1).toUInt());
            return;
        }
        if (_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(10);
    }
    _error = "portal-sim reported no port; its output: " + log();
}

// _dir is declared before _process, so the folder with the log is removed only after the process
// object has gone.
PortalSimProcess::~PortalSimProcess() {
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    if (!_process.waitForFinished(3000)) {
        _process.kill();
        _process.waitForFinished(1000);
    }
}

bool PortalSimProcess::is_running() const {
    // Both tests are needed: a process that started but never reported its port may still be
    // running.
    return _port != 0 && _process.state() == QProcess::Running;
}

QString PortalSimProcess::base_url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

bool PortalSimProcess::set_fault(const QString& path, const QString& settings) {
    // "/" is left as it is, but a character such as "&" becomes %26 and so cannot end the path
    // parameter early.
    QByteArray target = "/__sim/fault?path=" + QUrl::toPercentEncoding(path, "/");
    // Commas and "&" both separate settings: "delay_ms=800,body=short" adds
    // "&delay_ms=800&body=short" to the target.
    for (const QString& item : settings.split(QRegularExpression("[,&]"), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf('=');
        // An item with no "=" (-1) or no name before it (0) fails the call before anything is
        // sent, so no part of the settings takes effect.
        if (eq <= 0)
            return false;
        target += "&" + QUrl::toPercentEncoding(item.left(eq).trimmed()) + "=" +
                  QUrl::toPercentEncoding(item.mid(eq + 1).trimmed());
    }
    return request("POST", target).status == 200;
}

bool PortalSimProcess::clear_faults() {
    return request("POST", "/__sim/clear").status == 200;
}

bool PortalSimProcess::clear_fault(const QString& path) {
    return request("POST", "/__sim/clear?path=" + QUrl::toPercentEncoding(path, "/")).status == 200;
}

int PortalSimProcess::step(int n) {
    // The step is picked out of the answer by pattern: a body holding "step": 12 gives 12. A
    // failed request has status 0 and so ends in -1.
    const Reply reply = request("POST", "/__sim/step?n=" + QByteArray::number(n));
    static const QRegularExpression step_field("\"step\"\\s*:\\s*(\\d+)");
    const auto match = step_field.match(QString::fromUtf8(reply.body));
    return reply.status == 200 && match.hasMatch() ? match.captured(1).toInt() : -1;
}

PortalSimProcess::Reply PortalSimProcess::request(const QByteArray& method,
                                                  const QByteArray& target, const QByteArray& body,
                                                  const QByteArray& content_type,
                                                  int timeout_ms) const {
    Reply reply;
    if (_port == 0)
        return reply;
    // One deadline covers connecting and reading together; each wait gets only the time that is
    // left.
    const QDeadlineTimer deadline(timeout_ms);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), _port);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return reply;

    // "Connection: close" matters to the read loop below, which ends when the connection does and
    // would otherwise run to the deadline.
    QByteArray head = method + " " + target +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(_port) +
                      "\r\nUser-Agent: PortalSimProcess\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n";
    if (!content_type.isEmpty())
        head += "Content-Type: " + content_type + "\r\n";
    // write() only queues the bytes; with no event loop they go out during the waits below.
    socket.write(head + "\r\n" + body);

    // The server closes the connection after its answer.
    QByteArray raw;
    while (!deadline.hasExpired()) {
        if (!socket.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        raw += socket.readAll();
    }
    // Picks up bytes still buffered when the last wait returned false.
    raw += socket.readAll();

    const qsizetype end_of_head = raw.indexOf("\r\n\r\n");
    if (end_of_head < 0)
        return reply;
    // Splitting at "\n" leaves a "\r" on the lines, which trimmed() removes. "HTTP/1.1 200 OK"
    // then splits into three parts, the second being the status.
    const QList<QByteArray> lines = raw.left(end_of_head).split('\n');
    const QList<QByteArray> status_line = lines.value(0).trimmed().split(' ');
    if (status_line.size() < 2 || !status_line[0].startsWith("HTTP/"))
        return reply;
    // -1 marks a reply without Content-Length, whose body is whatever came before the close.
    qsizetype length = -1;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower(),
                         value = line.mid(colon + 1).trimmed();
        if (name == "content-type")
            reply.content_type = value;
        if (name == "content-length")
            length = value.toLongLong();
    }
    reply.body = raw.mid(end_of_head + 4);
    if (length >= 0) {
        if (reply.body.size() < length)
            return reply;  // cut short: no answer
        reply.body.truncate(length);
    }
    // Set last, so each earlier return leaves status 0 even when content_type or body is already
    // filled in. Callers must test the status before using the body.
    reply.status = status_line[1].toInt();
    return reply;
}

PortalSimProcess::Reply PortalSimProcess::get(const QByteArray& target, int timeout_ms) const {
    return request("GET", target, {}, {}, timeout_ms);
}

PortalSimProcess::Reply PortalSimProcess::post_form(const QByteArray& target,
                                                    const QByteArray& form, int timeout_ms) const {
    return request("POST", target, form, "application/x-www-form-urlencoded", timeout_ms);
}

QString PortalSimProcess::log() const {
    QFile file(_log_path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool PortalSimProcess::stop(int timeout_ms) {
    // A process that had already ended counts as a failure, because it did not end in answer to
    // terminate().
    if (_process.state() == QProcess::NotRunning)
        return false;
    _process.terminate();
    // After a time-out the process is left running; the destructor still ends it.
    if (!_process.waitForFinished(timeout_ms))
        return false;
    return _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0;
}

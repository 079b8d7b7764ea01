/*
 * Runs the scripted server on a thread of its own. The constructor blocks until Run has bound a
 * port, so Port() is valid once construction returns. Run accepts one connection and walks the
 * script in order, storing received lines, DATA content and problems under mutex_. The test thread
 * reads them through Received, Data and Finish. The destructor also calls Finish, so the thread
 * ends before the members are destroyed.
 */
#include "ScriptedPeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

ScriptedPeer::ScriptedPeer(QList<QByteArray> script) : script_(std::move(script)) {
    std::promise<quint16> ready;
    auto f = ready.get_future();
    // The promise moves into the thread, and f.get() blocks until Run calls set_value.
    thread_ = std::thread([this, p = std::move(ready)]() mutable { Run(std::move(p)); });
    port_ = f.get();
}

ScriptedPeer::~ScriptedPeer() {
    Finish();
}

QStringList ScriptedPeer::Finish() {
    // A second call, such as from the destructor after an explicit Finish, finds the thread
    // already joined.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return problems_;
}

QList<QByteArray> ScriptedPeer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

QByteArray ScriptedPeer::Data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

void ScriptedPeer::Run(std::promise<quint16> ready) {
    QTcpServer server;
    // Port 0 lets the system choose a port. If listen fails, serverPort() is 0 and the wait below
    // reports "no connection".
    server.listen(QHostAddress::LocalHost, 0);
    ready.set_value(server.serverPort());
    auto problem = [this](const QString& p) {
        std::lock_guard lock(mutex_);
        problems_ << p;
    };
    if (!server.waitForNewConnection(15000)) {
        problem(QStringLiteral("no connection"));
        return;
    }
    QTcpSocket* s = server.nextPendingConnection();
    // Reads one line with its CR LF or LF removed. It fails when the socket has closed with
    // nothing left to read, or when 15 s pass with no data and no full line.
    auto readLine = [&](QByteArray& line) {
        while (!s->canReadLine()) {
            if (s->state() != QAbstractSocket::ConnectedState && s->bytesAvailable() == 0)
                return false;
            if (!s->waitForReadyRead(15000)) return s->canReadLine() ? true : false;
        }
        line = s->readLine();
        if (line.endsWith("\r\n"))
            line.chop(2);
        else if (line.endsWith('\n'))
            line.chop(1);
        return true;
    };
    for (const QByteArray& step : script_) {
        if (step.startsWith("> ")) {
            QByteArray line;
            if (!readLine(line)) {
                problem(QStringLiteral("expected ") + QString::fromLatin1(step) +
                        QStringLiteral(", connection ended"));
                break;
            }
            {
                std::lock_guard lock(mutex_);
                received_ << line;
            }
            // A prefix test, so "> EHLO" accepts "EHLO test.local".
            if (!line.startsWith(step.mid(2)))
                problem(QStringLiteral("expected ") + QString::fromLatin1(step) +
                        QStringLiteral(", got ") + QString::fromLatin1(line));
        } else if (step.startsWith("<< ")) {
            // This branch must come before the "< " one, because every "<< " step also starts with
            // "< ".
            s->write(step.mid(3));
            s->waitForBytesWritten(5000);
        } else if (step.startsWith("< ")) {
            s->write(step.mid(2) + "\r\n");
            s->waitForBytesWritten(5000);
        } else if (step == "DATA") {
            QByteArray all;
            QByteArray line;
            while (readLine(line) && line != ".") all += line + "\r\n";
            std::lock_guard lock(mutex_);
            data_ = all;
        } else if (step == "TLSHELLO") {
            if (s->bytesAvailable() == 0) s->waitForReadyRead(5000);
            const QByteArray b = s->read(1);
            // 0x16 is the TLS handshake record type, so only the first byte is needed.
            tlsHello_ = b == QByteArray(1, '\x16');
        } else if (step.startsWith("SLEEP ")) {
            QThread::msleep(step.mid(6).toULong());
        } else if (step == "HOLD") {
            // Drains input until the client disconnects or 15 s pass in silence.
            while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(15000))
                s->readAll();
        } else if (step == "CLOSE") {
            s->close();
            break;
        }
    }
    // Let the client read what was sent before the socket goes away.
    s->waitForReadyRead(200);
    // The socket is closed even after a script ends early.
    s->close();
}

/*
 * Runs an SMTP peer for tests on a free localhost port from a background thread, serving one
 * connection at a time and injecting faults chosen by Rules. The constructor blocks until the
 * thread has bound the port, so port_ is set when construction returns. Each session reads command
 * lines and replies by verb; on DATA it reads the body up to a lone dot. Accepted, deferred and
 * unanswered messages go into three lists under mutex_, which the accessors copy out. The
 * recipient, message and end counters run across all connections, so count-based rules span
 * reconnects.
 */
#include "FaultPeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <future>

FaultPeer::FaultPeer(Rules rules) : rules_(std::move(rules)) {
    std::promise<quint16> ready;
    auto f = ready.get_future();
    thread_ = std::thread([this, ready = std::move(ready)]() mutable {
        QTcpServer server;
        // Port 0 lets the system pick a free port; set_value hands it to the constructor waiting
        // on the future.
        server.listen(QHostAddress::LocalHost, 0);
        ready.set_value(server.serverPort());
        int rcpts = 0, messages = 0, ends = 0;
        while (!stop_) {
            // Connections that came in while another was served wait in the
            // server's list: a wait for a new one would pass them over.
            if (!server.hasPendingConnections() && !server.waitForNewConnection(50)) continue;
            QTcpSocket* s = server.nextPendingConnection();
            ++connections_;
            // Each reply gets CRLF appended and waits up to 5 seconds to be written before the
            // next read.
            auto send = [s](const QByteArray& line) {
                s->write(line + "\r\n");
                s->waitForBytesWritten(5000);
            };
            // Returns false without a line once stop_ is set or the client has gone. The 50 ms
            // polling lets the destructor end a blocked read.
            auto readLine = [&](QByteArray& line) {
                while (!s->canReadLine()) {
                    if (stop_ || s->state() != QAbstractSocket::ConnectedState) return false;
                    s->waitForReadyRead(50);
                }
                line = s->readLine();
                while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
                return true;
            };
            send("220 fault-peer ESMTP");
            Message current;
            QByteArray line;
            bool open = true;
            while (open && readLine(line)) {
                // The first four characters pick the command, case-insensitively, so "mail
                // FROM:<a>" matches MAIL.
                const QByteArray verb = line.left(4).toUpper();
                if (verb == "EHLO") {
                    // The multiline EHLO reply goes out in one write; PIPELINING is listed only
                    // when the rule asks for it.
                    send(rules_.pipelining ? "250-fault-peer\r\n250-PIPELINING\r\n250 8BITMIME"
                                           : "250-fault-peer\r\n250 8BITMIME");
                } else if (verb == "HELO" || verb == "NOOP") {
                    send("250 fault-peer");
                } else if (verb == "RSET") {
                    current = {};
                    send("250 2.0.0 Ok");
                } else if (verb == "MAIL") {
                    current = {};
                    // A negative busyAfterMessages disables this. Otherwise, once that many
                    // messages were accepted, MAIL gets the busy reply and the connection closes.
                    if (rules_.busyAfterMessages >= 0 && messages >= rules_.busyAfterMessages) {
                        send(kBusyReply);
                        open = false;
                    } else {
                        send(rules_.refuseSender ? "550 5.7.1 Sender rejected" : "250 2.1.0 Ok");
                    }
                } else if (verb == "RCPT") {
                    // The address is the text between the first < and the first >; "RCPT TO:<a@b>"
                    // gives "a@b".
                    const qsizetype a = line.indexOf('<'), b = line.indexOf('>');
                    const QString addr = QString::fromUtf8(line.mid(a + 1, b - a - 1));
                    // This is checked before the other rules. The closeAfterRcpt-th recipient,
                    // counted across connections, gets no reply and the connection drops.
                    if (++rcpts == rules_.closeAfterRcpt) {
                        open = false;
                    } else if (rules_.deferRcptAfterMessages >= 0 &&
                               messages >= rules_.deferRcptAfterMessages) {
                        send(kTryLaterReply);
                    } else if (rules_.refuseRcpt.contains(addr)) {
                        send("550 5.1.1 User unknown");
                    } else if (rules_.deferRcpt.contains(addr)) {
                        send(kDeferReply);
                    } else {
                        current.rcpts << addr;
                        send("250 2.1.5 Ok");
                    }
                } else if (verb == "DATA") {
                    // When busy and busyAtEnd is false, DATA itself is refused; with busyAtEnd the
                    // body is read and refused afterwards.
                    const bool busy = rules_.busyDataAfterMessages >= 0 &&
                                      messages >= rules_.busyDataAfterMessages;
                    if (busy && !rules_.busyAtEnd) {
                        ++refused_;
                        send(rules_.busyDataReply);
                        // Only a reply starting with 421 closes the connection; other busy replies
                        // keep it open.
                        open = !rules_.busyDataReply.startsWith("421");
                        current = {};
                        continue;
                    }
                    send("354 End data with <CR><LF>.<CR><LF>");
                    QByteArray body;
                    bool ended = false;
                    while (!ended && readLine(line)) {
                        // Only a line of exactly "." ends the data; other lines are kept as
                        // received, leading dots included.
                        if (line == ".")
                            ended = true;
                        else
                            body += line + "\r\n";
                    }
                    // Closed before the end of the data: no message.
                    if (!ended) break;
                    // ends counts finished bodies across connections. For listed numbers the peer
                    // waits up to 100 × 50 ms before replying. It counts a pipelined end if the
                    // client has already sent its next line.
                    if (rules_.awaitNextBeforeEnd.contains(++ends)) {
                        for (int waited = 0; !s->canReadLine() && waited < 100; ++waited)
                            s->waitForReadyRead(50);
                        if (s->canReadLine()) ++pipelinedEnds_;
                    }
                    // A scripted reply for this end number takes precedence over deferData and
                    // busy, and refuses the message.
                    if (const auto reply = rules_.endReplies.constFind(ends);
                        reply != rules_.endReplies.cend()) {
                        ++refused_;
                        send(*reply);
                        open = !reply->startsWith("421");
                        current = {};
                        continue;
                    }
                    bool deferred = false;
                    // One deferData address among the accepted recipients is enough to defer the
                    // whole message.
                    for (const QString& r : current.rcpts) deferred |= rules_.deferData.contains(r);
                    if (deferred) {
                        ++refused_;
                        {
                            std::lock_guard lock(mutex_);
                            deferred_ << current;
                        }
                        send(kQueueFullReply);
                        current = {};
                        continue;
                    }
                    if (busy) {
                        ++refused_;
                        send(rules_.busyDataReply);
                        open = !rules_.busyDataReply.startsWith("421");
                        current = {};
                        continue;
                    }
                    current.data = body;
                    ++messages;
                    // On the dropInData-th accepted message, the peer stores the message as
                    // unanswered and closes without replying; messages still advances.
                    if (messages == rules_.dropInData) {
                        std::lock_guard lock(mutex_);
                        unanswered_ << current;
                        open = false;
                    } else {
                        {
                            std::lock_guard lock(mutex_);
                            messages_ << current;
                        }
                        send("250 2.0.0 Ok: queued");
                        if (messages == rules_.closeAfterMessage) open = false;
                    }
                    current = {};
                } else if (verb == "QUIT") {
                    send("221 2.0.0 Bye");
                    open = false;
                } else {
                    send("502 5.5.2 Error: command not recognized");
                }
            }
            // The socket is closed and freed before the next pending connection is taken.
            s->close();
            delete s;
        }
    });
    // Blocks until the thread reports the bound port.
    port_ = f.get();
}

FaultPeer::~FaultPeer() {
    // The join waits for the server thread, whose loops check stop_ between their 50 ms waits.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// Returns a copy taken under the lock, so callers can read it while the peer thread keeps
// appending.
QList<FaultPeer::Message> FaultPeer::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

QList<FaultPeer::Message> FaultPeer::Deferred() const {
    std::lock_guard lock(mutex_);
    return deferred_;
}

QList<FaultPeer::Message> FaultPeer::Unanswered() const {
    std::lock_guard lock(mutex_);
    return unanswered_;
}

// An SMTP peer on 127.0.0.1 that answers by rules and injects faults: refused
// recipients, a refused sender, a connection closed after a given recipient
// or message, or closed in the middle of a message's data. It serves one
// connection after another (the run reconnects after every GroupLet) in a
// thread of its own, and records every message it accepted.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

class FaultPeer {
  public:
    // The reply to a deferred recipient; its text holds a comma and quotes.
    static constexpr const char* kDeferReply = "451 4.7.1 Greylisted, \"please\" retry later";
    // The reply of a busy server to MAIL.
    static constexpr const char* kBusyReply = "421 4.7.0 Too busy, try again later";
    // The reply after the data of a message refused for now (deferData).
    static constexpr const char* kQueueFullReply = "451 4.3.0 Queue full, try later";
    // The reply to every RCPT once the server refuses the rest (deferRcptAfterMessages).
    static constexpr const char* kTryLaterReply = "451 4.7.1 try later";

    struct Rules {
        QSet<QString> refuseRcpt;   // answered "550 5.1.1 User unknown"
        QSet<QString> deferRcpt;    // answered kDeferReply (a 4xx)
        bool refuseSender = false;  // MAIL answered "550 5.7.1 Sender rejected"
        int closeAfterRcpt = 0;     // the Nth RCPT (counted over the run) gets no answer: closed
        int closeAfterMessage = 0;  // closed right after answering 250 to the Nth message
        int dropInData = 0;         // the Nth message's data is read, then closed without answer
        // Once this many messages were accepted (over the run), MAIL is
        // answered kBusyReply and the connection closed; -1: never.
        int busyAfterMessages = -1;
        // Once this many messages were accepted (over the run), each further
        // message is refused with busyDataReply: at DATA, or with busyAtEnd
        // after its data, taking nothing. A 421 closes the connection. -1: never.
        int busyDataAfterMessages = -1;
        QByteArray busyDataReply = kBusyReply;
        bool busyAtEnd = false;
        // A message to any of these is answered kQueueFullReply after its
        // data, taking nothing.
        QSet<QString> deferData{};
        // Once this many messages were accepted (over the run), every RCPT
        // is answered kTryLaterReply; -1: never.
        int deferRcptAfterMessages = -1;
        // EHLO offers PIPELINING.
        bool pipelining = false;
        // The Nth end of data (counted over the run) is answered with this
        // reply and its message not taken; a 421 closes the connection.
        QHash<int, QByteArray> endReplies = {};
        // Before answering the Nth end of data the peer waits (up to five
        // seconds) for the client's next command: a client that pipelines
        // has sent it already (counted in PipelinedEnds()).
        QSet<int> awaitNextBeforeEnd = {};
    };
    struct Message {
        QStringList rcpts;
        QByteArray data;
    };

    explicit FaultPeer(Rules rules);
    ~FaultPeer();
    quint16 Port() const { return port_; }
    QList<Message> Messages() const;
    // Messages refused by the deferData rule, in order.
    QList<Message> Deferred() const;
    // Messages whose data arrived but whose end was never answered.
    QList<Message> Unanswered() const;
    int Connections() const { return connections_; }
    // Messages refused by the busyData or deferData rule.
    int RefusedMessages() const { return refused_; }
    // Ends of data of the awaitNextBeforeEnd rule whose next command came
    // before their reply.
    int PipelinedEnds() const { return pipelinedEnds_; }

  private:
    void Run();

    Rules rules_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> refused_{0};
    std::atomic<int> pipelinedEnds_{0};
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    QList<Message> messages_;
    QList<Message> unanswered_;
    QList<Message> deferred_;
};

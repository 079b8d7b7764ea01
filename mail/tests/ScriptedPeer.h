// A mail server that follows a script, on 127.0.0.1 with a port chosen by the
// system, in a thread of its own (the clients under test block their thread).
//
// Script entries:
//   "> PREFIX"   read one line; it must start with PREFIX
//   "< TEXT"     send TEXT and CR LF
//   "<< TEXT"    send TEXT as it is (no line end)
//   "DATA"       read the message data up to the line "."
//   "TLSHELLO"   read one byte; records whether a TLS handshake began
//   "SLEEP n"    wait n milliseconds
//   "CLOSE"      close the connection
//   "HOLD"       answer nothing until the client closes the connection
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

class ScriptedPeer {
  public:
    explicit ScriptedPeer(QList<QByteArray> script);
    ~ScriptedPeer();
    quint16 Port() const { return port_; }
    // Waits for the script to end; returns the problems found (empty: none).
    QStringList Finish();
    QList<QByteArray> Received() const;
    QByteArray Data() const;
    bool TlsHelloSeen() const { return tlsHello_; }

  private:
    void Run(std::promise<quint16> ready);

    QList<QByteArray> script_;
    std::thread thread_;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    QList<QByteArray> received_;
    QByteArray data_;
    QStringList problems_;
    std::atomic<bool> tlsHello_{false};
    bool finished_ = false;
};

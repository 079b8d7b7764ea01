// The QApplication of a test program with windows (see App.h).
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

namespace testkit {

// The test program's QApplication, made on the first call (after
// PrepareEnvironment, so offscreen unless a platform is chosen) with the
// program's version as application version, and kept until the program ends.
QApplication& WidgetsApp();

// Acts on the first modal window of type W that becomes active; the action
// runs from the event loop of whatever exec() is waiting.
template <class W>
void OnModal(std::function<void(W*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

}  // namespace testkit

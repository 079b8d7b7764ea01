// What the two sender windows give their mail clients: a pump that keeps the
// window painted (without taking clicks) and the certificates the user trusted
// before.
#pragma once

#include "core/FixedNames.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

#include "mail/MailConnection.h"

namespace support::ui {

struct WindowConnection {
    std::shared_ptr<mail::FingerprintStore> trust = std::make_shared<mail::FingerprintStore>();
    mail::ConnectionOptions options;

    explicit WindowConnection(const QString& programFolder) {
        trust->Load(programFolder + QLatin1String(core::kCertificatesFile));
        options.trust = trust.get();
        options.pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    }
};

}  // namespace support::ui

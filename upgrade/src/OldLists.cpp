/*
 * Reads the headerless old lists as runs of 100-byte records: the address in bytes 0–49 and the
 * full name in bytes 50–99. ReadOldList checks the whole file first and gives up on it when it
 * can't be read or its length is not a multiple of 100. It then decodes each record's two fields
 * with DecodeOldField, leaving out records that hold no address.
 */
#include "upgrade/OldLists.h"

#include <QFile>
#include <QStringDecoder>

namespace upgrade {

QString DecodeOldField(QByteArrayView bytes) {
    qsizetype end = bytes.size();
    while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == '\0')) --end;
    qsizetype begin = 0;
    while (begin < end && bytes[begin] == ' ') ++begin;
    const QByteArrayView text = bytes.sliced(begin, end - begin);
    // A stateless decoder reports invalid UTF-8 through hasError. The whole field is then read as
    // Latin-1 instead: "Zo\xeb" becomes "Zoë".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(text);
    if (utf8.hasError()) s = QString::fromLatin1(text);
    return s;
}

OldList ReadOldList(const QString& path) {
    OldList out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.damaged = true;
        out.problem = QStringLiteral("it can't be read (%1)").arg(file.errorString());
        return out;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.damaged = true;
        out.problem = QStringLiteral("it can't be read (%1)").arg(file.errorString());
        return out;
    }
    // Example: 150 bytes leaves 50 over, so the file is damaged and gives no recipients.
    if (bytes.size() % kOldRecordLength != 0) {
        out.damaged = true;
        out.problem = QStringLiteral(
                          "its length (%1 bytes) is not a whole number of %2-byte "
                          "records")
                          .arg(bytes.size())
                          .arg(kOldRecordLength);
        return out;
    }
    for (qsizetype at = 0; at < bytes.size(); at += kOldRecordLength) {
        const QByteArrayView record = QByteArrayView(bytes).sliced(at, kOldRecordLength);
        // A zero first byte skips the record before anything in it is decoded.
        if (record[0] == '\0') continue;
        const QString address = DecodeOldField(record.first(kOldFieldWidth));
        if (address.isEmpty()) continue;
        out.recipients.push_back({address, DecodeOldField(record.sliced(kOldFieldWidth))});
    }
    return out;
}

}  // namespace upgrade

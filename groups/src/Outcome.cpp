#include "groups/Outcome.h"

#include "core/ErrorLine.h"

#include "recbox/Errors.h"

namespace groups {

QStringList Outcome::Texts() const {
    QStringList out;
    for (const Message& m : messages) out << m.text;
    return out;
}

QString ErrorText(const QString& prefix, const recbox::RecBoxError& e) {
    return core::ErrorLine(prefix, QString::fromStdString(e.Description()), e.Number());
}

QString ErrorText(const QString& prefix, const FileError& e) {
    return core::ErrorLine(prefix, e.description, e.number);
}

QString ErrorText(const QString& prefix, const std::exception& e) {
    if (auto* rb = dynamic_cast<const recbox::RecBoxError*>(&e)) return ErrorText(prefix, *rb);
    return core::ErrorLine(prefix, QString::fromLocal8Bit(e.what()), 5);
}

}  // namespace groups

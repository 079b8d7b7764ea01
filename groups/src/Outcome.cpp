#include "groups/Outcome.h"

#include "shell/ErrorLine.h"

#include "recbox/Errors.h"

namespace groups {

QStringList Outcome::Texts() const {
    QStringList out;
    for (const Message& m : messages) out << m.text;
    return out;
}

QString ErrorText(const QString& prefix, const recbox::RecBoxError& e) {
    return shell::ErrorLine(prefix, QString::fromStdString(e.Description()), e.Number());
}

QString ErrorText(const QString& prefix, const FileError& e) {
    return shell::ErrorLine(prefix, e.description, e.number);
}

QString ErrorText(const QString& prefix, const std::exception& e) {
    if (auto* rb = dynamic_cast<const recbox::RecBoxError*>(&e)) return ErrorText(prefix, *rb);
    return shell::ErrorLine(prefix, QString::fromLocal8Bit(e.what()), 5);
}

}  // namespace groups

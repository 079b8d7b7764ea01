#include "groups/Outcome.h"

#include "recbox/Errors.h"

namespace groups {

QStringList Outcome::Texts() const {
    QStringList out;
    for (const Message& m : messages) out << m.text;
    return out;
}

QString ErrorText(const QString& prefix, const recbox::RecBoxError& e) {
    return prefix + QString::fromStdString(e.Description()) + " - " + QString::number(e.Number());
}

QString ErrorText(const QString& prefix, const FileError& e) {
    return prefix + e.description + " - " + QString::number(e.number);
}

QString ErrorText(const QString& prefix, const std::exception& e) {
    if (auto* rb = dynamic_cast<const recbox::RecBoxError*>(&e)) return ErrorText(prefix, *rb);
    return prefix + QString::fromLocal8Bit(e.what()) + " - " + QString::number(5);
}

}  // namespace groups

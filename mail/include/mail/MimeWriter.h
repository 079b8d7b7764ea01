// A MIME entity tree: headers, a body or nested parts, written out as one
// Internet message (RFC 5322 / RFC 2045-2046). Header values are written as
// given: callers encode them first.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <memory>
#include <vector>

namespace mail {

class MimePart {
  public:
    // Sets a header, replacing one of the same name (case-insensitive) in
    // place; an empty value removes it.
    void SetHeader(const QByteArray& name, const QByteArray& value);
    // The same for a name that is a string literal (kept without a copy).
    template <qsizetype N>
    void SetHeader(const char (&name)[N], const QByteArray& value) {
        SetHeader(QByteArray::fromRawData(name, N - 1), value);
    }
    QByteArray Header(const QByteArray& name) const;
    const QList<QPair<QByteArray, QByteArray>>& Headers() const { return headers_; }

    // Content of a leaf part, written verbatim (already transfer-encoded).
    void SetBody(QByteArray body) { body_ = std::move(body); }
    const QByteArray& Body() const { return body_; }

    // Multipart: the boundary (without quotes) and the preamble written before
    // the first delimiter. Parts are written in the order they were added.
    void SetBoundary(QByteArray b) { boundary_ = std::move(b); }
    const QByteArray& Boundary() const { return boundary_; }
    void SetPreamble(QByteArray p) { preamble_ = std::move(p); }
    MimePart& AddPart();
    const std::vector<std::unique_ptr<MimePart>>& Parts() const { return parts_; }
    bool IsMultipart() const { return !boundary_.isEmpty(); }

    // Appends the entity (headers, blank line, body) to out. Lines end in CR LF.
    void WriteTo(QByteArray& out) const;
    QByteArray ToBytes() const;
    // An upper bound of the written size, for reserving the buffer.
    qsizetype SizeEstimate() const;

  private:
    QList<QPair<QByteArray, QByteArray>> headers_;
    QByteArray body_;
    QByteArray boundary_;
    QByteArray preamble_;
    std::vector<std::unique_ptr<MimePart>> parts_;
};

}  // namespace mail

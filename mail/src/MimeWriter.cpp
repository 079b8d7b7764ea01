/*
 * Builds a tree of MIME parts in memory and turns it into bytes. Each MimePart holds ordered
 * headers and a body; a multipart part also holds a preamble, a boundary and the child parts it
 * owns. ToBytes reserves an estimated size, then WriteTo recurses depth-first: it writes the
 * headers, a blank line, and then either the body or the children with boundary delimiters.
 */
#include "mail/MimeWriter.h"

namespace mail {

void MimePart::SetHeader(const QByteArray& name, const QByteArray& value) {
    for (qsizetype i = 0; i < headers_.size(); ++i) {
        if (headers_[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            // An empty value removes the header. Only the first case-insensitive match is changed.
            if (value.isEmpty())
                headers_.removeAt(i);
            else
                headers_[i].second = value;
            return;
        }
    }
    // An empty value for a header that is not present adds nothing.
    if (!value.isEmpty()) headers_.append({name, value});
}

QByteArray MimePart::Header(const QByteArray& name) const {
    for (const auto& h : headers_)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

MimePart& MimePart::AddPart() {
    parts_.push_back(std::make_unique<MimePart>());
    return *parts_.back();
}

void MimePart::WriteTo(QByteArray& out) const {
    for (const auto& h : headers_) {
        out.append(h.first);
        out.append(": ", 2);
        out.append(h.second);
        out.append("\r\n", 2);
    }
    out.append("\r\n", 2);
    if (!IsMultipart()) {
        out.append(body_);
        return;
    }
    if (!preamble_.isEmpty()) {
        out.append(preamble_);
        out.append("\r\n", 2);
    }
    for (const auto& part : parts_) {
        // CRLF and the dash-boundary come before each child, so the CRLF before a delimiter
        // belongs to the delimiter and not to the previous part's content.
        out.append("\r\n--", 4);
        out.append(boundary_);
        out.append("\r\n", 2);
        part->WriteTo(out);
    }
    out.append("\r\n--", 4);
    out.append(boundary_);
    out.append("--\r\n", 4);
}

qsizetype MimePart::SizeEstimate() const {
    // The fixed 64 bytes, 4 per header (": " and CRLF) and 8 per child cover the separators. The
    // total only sizes the reserve, so an undercount just causes reallocation.
    qsizetype n = body_.size() + preamble_.size() + 64;
    for (const auto& h : headers_) n += h.first.size() + h.second.size() + 4;
    for (const auto& part : parts_) n += part->SizeEstimate() + boundary_.size() + 8;
    return n;
}

QByteArray MimePart::ToBytes() const {
    QByteArray out;
    out.reserve(SizeEstimate());
    WriteTo(out);
    return out;
}

}  // namespace mail

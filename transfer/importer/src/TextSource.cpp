/*
 * Supplies UTF-8 text, read in chunks from a file or held whole in memory. Fill reads the next
 * chunk. On the first chunk it strips a UTF-8 mark, or picks a decoder from a UTF-16 mark, from a
 * NUL pattern or from the named encoding; without a decoder, bytes go straight into buf_. NextLine
 * and NextBlock return views into buf_ starting at pos_, calling Compact and Fill when they need
 * more data. A view stays valid only until the next call, because Compact and Fill change buf_.
 */
#include "transfer/importer/TextSource.h"

#include <QStringList>
#include <cstring>
#include <optional>

namespace transfer::importer {

namespace {

// Reads are at most a mebibyte and at least 64 KiB.
constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kMinChunk = 64 << 10;

bool IsUtf8Name(const QString& name) {
    const QString n = name.trimmed().toLower();
    // An empty name counts as UTF-8, the default.
    return n.isEmpty() || n == QLatin1String("utf-8") || n == QLatin1String("utf8");
}

// UTF-16 without a byte-order mark, told by its NUL bytes: text of mostly
// Latin letters has a NUL in every other byte, which text in UTF-8 or a
// single-byte code never has.
std::optional<QStringConverter::Encoding> Utf16WithoutMark(const QByteArray& start) {
    // Looks at no more than 4096 bytes, rounded down to an even count so every pair is complete:
    // 4095 bytes become 4094.
    const qsizetype n = std::min<qsizetype>(start.size(), 4096) & ~qsizetype(1);
    if (n < 4) return std::nullopt;
    qsizetype evenNul = 0, oddNul = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenNul += start[i] == '\0';
        oddNul += start[i + 1] == '\0';
    }
    const qsizetype pairs = n / 2;
    // With 100 pairs, LE needs at least 50 odd-byte NULs and fewer than 10 even-byte NULs; "ab" in
    // UTF-16LE is 61 00 62 00.
    if (oddNul * 2 >= pairs && evenNul * 10 < pairs) return QStringConverter::Utf16LE;
    if (evenNul * 2 >= pairs && oddNul * 10 < pairs) return QStringConverter::Utf16BE;
    return std::nullopt;
}

}  // namespace

QStringList AvailableEncodings() {
    // Built once, on the first call; keeps, in this order, only the names EncodingAvailable
    // accepts.
    static const QStringList names = [] {
        QStringList out;
        for (const char* n : {"UTF-8", "UTF-16LE", "UTF-16BE", "ISO-8859-1", "ISO-8859-15",
                              "windows-1252", "windows-1250", "windows-1251", "KOI8-R", "Shift_JIS",
                              "EUC-JP", "GB18030", "Big5", "EUC-KR"}) {
            if (EncodingAvailable(QString::fromLatin1(n))) out << QString::fromLatin1(n);
        }
        return out;
    }();
    return names;
}

bool EncodingAvailable(const QString& name) {
    // UTF-8 names pass without asking Qt; any other name is valid only if QStringDecoder can be
    // built from it.
    if (IsUtf8Name(name)) return true;
    const QByteArray n = name.toLatin1();
    QStringDecoder d(n.constData());
    return d.isValid();
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // The mask tests the top bit of all eight bytes; memcpy avoids an unaligned read.
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = uchar(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            // A continuation byte 80–BF, or F8–FF, can't start a sequence.
            return false;
        }
        if (i + size_t(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            const unsigned char cc = uchar(s[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms, surrogates and values above U+10FFFF: C0 80 decodes to 0 with
        // two bytes and fails the first test.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += size_t(len);
    }
    return true;
}

std::string RepairUtf8(std::string_view s) {
    // Qt's UTF-8 decoding puts U+FFFD in place of each invalid sequence.
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toStdString();
}

std::unique_ptr<TextSource> TextSource::OpenFile(const QString& path, const QString& encoding,
                                                 QString* error) {
    std::unique_ptr<TextSource> t(new TextSource);
    // The encoding is checked before the file is opened; on either failure the result is null,
    // with the message in *error when error isn't null.
    if (!EncodingAvailable(encoding)) {
        if (error) *error = QStringLiteral("Unknown encoding: ") + encoding;
        return nullptr;
    }
    t->file_ = std::make_unique<QFile>(path);
    if (!t->file_->open(QIODevice::ReadOnly)) {
        if (error) *error = t->file_->errorString();
        return nullptr;
    }
    // size_ sizes the reads and caps consumed_.
    t->size_ = t->file_->size();
    t->encoding_ = encoding;
    return t;
}

std::unique_ptr<TextSource> TextSource::FromText(const QString& text) {
    std::unique_ptr<TextSource> t(new TextSource);
    // The whole text is in buf_ already and eof_ is set, so Fill never reads; read_ equals size_,
    // so consumed_ reaches size_ at the end.
    t->buf_ = text.toStdString();
    t->size_ = qint64(t->buf_.size());
    t->read_ = t->size_;
    t->started_ = true;
    t->eof_ = true;
    return t;
}

bool TextSource::Fill() {
    if (eof_ || !file_) {
        eof_ = true;
        return false;
    }
    // Bytes go straight into the text buffer unless they need decoding.
    QByteArray chunk;
    qint64 got = 0;
    const size_t old = buf_.size();
    // No bigger than what is left of the file (a small file costs no
    // megabyte buffer), but never small: a file may still grow.
    const qint64 want = std::clamp<qint64>(size_ - read_ + 1, kMinChunk, kChunk);
    // The first chunk always goes through a QByteArray so that its marks can be checked.
    if (started_ && !decoder_) {
        buf_.resize(old + size_t(want));
        got = file_->read(buf_.data() + old, want);
        // A failed read returns a negative count, which counts as nothing read.
        buf_.resize(old + size_t(std::max<qint64>(got, 0)));
    } else {
        chunk = file_->read(want);
        got = chunk.size();
    }
    if (got <= 0) {
        // An error is kept only when the file is not at its end.
        if (file_->error() != QFileDevice::NoError && !file_->atEnd())
            error_ = file_->errorString();
        eof_ = true;
        if (decoder_) {
            // Flush an incomplete sequence at the end as a replacement character.
            const QString tail = highSurrogate_ + (*decoder_)(QByteArrayView());
            highSurrogate_.clear();
            if (!tail.isEmpty()) buf_ += tail.toStdString();
        }
        return false;
    }
    // An empty chunk with a positive count means the bytes were read straight into buf_.
    if (chunk.isEmpty()) {
        read_ += got;
        return true;
    }
    read_ += chunk.size();
    if (!started_) {
        started_ = true;
        // A UTF-8 mark is dropped and the bytes pass through as they are; a UTF-16 mark chooses
        // its decoder whatever encoding_ names.
        if (chunk.startsWith("\xEF\xBB\xBF")) {
            chunk.remove(0, 3);
        } else if (chunk.startsWith("\xFF\xFE")) {
            chunk.remove(0, 2);
            decoder_.emplace(QStringConverter::Utf16LE);
        } else if (chunk.startsWith("\xFE\xFF")) {
            chunk.remove(0, 2);
            decoder_.emplace(QStringConverter::Utf16BE);
        } else if (auto utf16 = Utf16WithoutMark(chunk); utf16 && IsUtf8Name(encoding_)) {
            decoder_.emplace(*utf16);
        } else if (!IsUtf8Name(encoding_)) {
            const QByteArray n = encoding_.toLatin1();
            decoder_.emplace(n.constData());
        }
    }
    if (decoder_) {
        // A character outside the BMP whose two halves lie in two blocks:
        // the first half waits for the second.
        QString text = highSurrogate_ + (*decoder_)(chunk);
        highSurrogate_.clear();
        // Keeping the half back means toStdString never converts half a pair; Fill joins it to the
        // next block or flushes it at the end.
        if (!text.isEmpty() && text.back().isHighSurrogate()) {
            highSurrogate_ = text.back();
            text.chop(1);
        }
        buf_ += text.toStdString();
    } else {
        buf_.append(chunk.constData(), size_t(chunk.size()));
    }
    return true;
}

// Drops the bytes before pos_, so views handed out earlier no longer hold.
void TextSource::Compact() {
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
}

// LF, CRLF and a lone CR all end a line: "a\rb\r\nc" gives "a", "b" and then "c" with no line end.
bool TextSource::NextLine(std::string_view& line) {
    for (;;) {
        // The first LF, then the first CR before it.
        size_t i = std::string::npos;
        {
            const char* base = buf_.data() + pos_;
            const size_t n = buf_.size() - pos_;
            const void* lf = std::memchr(base, '\n', n);
            const size_t upto = lf ? size_t(static_cast<const char*>(lf) - base) : n;
            // Searching for CR only before the first LF finds whichever line end comes first.
            const void* cr = std::memchr(base, '\r', upto);
            if (cr)
                i = pos_ + size_t(static_cast<const char*>(cr) - base);
            else if (lf)
                i = pos_ + upto;
        }
        if (i != std::string::npos) {
            // A CR as the last byte may still be the first half of a CRLF; after Compact and Fill,
            // the search starts again from pos_ 0.
            if (buf_[i] == '\r' && i + 1 == buf_.size() && !eof_) {
                Compact();
                Fill();
                continue;  // find out whether LF follows the CR
            }
            const size_t step =
                (buf_[i] == '\r' && i + 1 < buf_.size() && buf_[i + 1] == '\n') ? 2 : 1;
            line = std::string_view(buf_).substr(pos_, i - pos_);
            lineEnd_ = step == 2 ? "\r\n" : buf_[i] == '\r' ? "\r" : "\n";
            pos_ = i + step;
            break;
        }
        if (!eof_) {
            Compact();
            Fill();
            continue;
        }
        // Once the source is at its end, the text left over is a last line without a line end;
        // when nothing is left, there are no more lines.
        if (pos_ >= buf_.size()) return false;
        line = std::string_view(buf_).substr(pos_);
        lineEnd_ = "";
        pos_ = buf_.size();
        break;
    }
    // The unread part of buf_ is taken off read_, and the result is held between 0 and the file
    // size.
    consumed_ = std::clamp(read_ - qint64(buf_.size() - pos_), qint64(0), size_);
    if (!IsValidUtf8(line)) {
        // The repaired copy lives in line_ so that the returned view stays valid.
        line_ = RepairUtf8(line);
        line = line_;
    }
    return true;
}

bool TextSource::NextBlock(std::string_view& block, size_t maxBytes) {
    Compact();
    while (buf_.size() < maxBytes && !eof_) Fill();
    if (buf_.empty()) return false;
    size_t n = std::min(maxBytes, buf_.size());
    // Never end a block inside a character.
    if (n < buf_.size()) {
        size_t back = n;
        while (back > 0 && (uchar(buf_[back]) & 0xC0) == 0x80 && n - back < 4) --back;
        if (back > 0) n = back;
    }
    // The block is copied into line_; setting pos_ lets the next call's Compact drop it from buf_.
    line_.assign(buf_, 0, n);
    pos_ = n;
    consumed_ = std::clamp(read_ - qint64(buf_.size() - pos_), qint64(0), size_);
    if (!IsValidUtf8(line_)) line_ = RepairUtf8(line_);
    block = line_;
    return true;
}

}  // namespace transfer::importer

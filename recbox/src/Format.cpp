#include "Format.h"

#include <cfloat>
#include <cmath>
#include <unordered_set>

#include "Failure.h"
#include "Text.h"

namespace recbox::detail {

int FixedWidth(int16_t type, int16_t givenLength) {
    switch (type) {
        case kText:
            return givenLength;
        case kShort:
            return 2;
        case kLong:
        case kSingle:
            return 4;
        case kDouble:
        case kCurrency:
        case kDate:
            return 8;
        case kByte:
            return 1;
        case kEmpty8:
        case kEmpty9:
            return 0;
        default:
            return -1;
    }
}

namespace {

int64_t ToWhole(double d, double low, double high) {
    double r = std::nearbyint(d);  // rounds half to even
    if (!(r >= low && r <= high)) Fail(err::kOverflow, "value out of the field's range");
    return static_cast<int64_t>(r);
}

template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

void EncodeText(int16_t width, std::string_view text, unsigned char* out) {
    text = CutUtf8(TrimSpaces(text), static_cast<size_t>(width));
    std::memcpy(out, text.data(), text.size());
    std::memset(out + text.size(), ' ', static_cast<size_t>(width) - text.size());
}

void EncodeField(int16_t type, int16_t width, const Value& value, unsigned char* out) {
    switch (type) {
        case kText: {
            std::string converted;
            std::string_view text;
            if (const auto* s = std::get_if<std::string>(&value.Stored())) {
                text = *s;
            } else {
                converted = value.ToText();
                text = converted;
            }
            EncodeText(width, text, out);
            return;
        }
        case kShort: {
            int64_t v;
            if (const auto* n = std::get_if<int16_t>(&value.Stored())) {
                v = *n;
            } else {
                v = ToWhole(value.ToDouble(), INT16_MIN, INT16_MAX);
            }
            StoreU16(out, static_cast<uint16_t>(v));
            return;
        }
        case kLong: {
            int64_t v = ToWhole(value.ToDouble(), INT32_MIN, INT32_MAX);
            StoreU32(out, static_cast<uint32_t>(v));
            return;
        }
        case kSingle: {
            double d = value.ToDouble();
            if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
                Fail(err::kOverflow, "value out of the field's range");
            float f = static_cast<float>(d);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            StoreU32(out, u);
            return;
        }
        case kDouble:
        case kDate: {
            double d = type == kDate ? value.ToDate().days : value.ToDouble();
            uint64_t u;
            std::memcpy(&u, &d, 8);
            StoreU64(out, u);
            return;
        }
        case kCurrency: {
            int64_t scaled;
            if (const auto* c = std::get_if<Currency>(&value.Stored())) {
                scaled = c->scaled;
            } else {
                scaled = ToWhole(value.ToDouble() * 10000.0, -9.2e18, 9.2e18);
            }
            StoreU64(out, static_cast<uint64_t>(scaled));
            return;
        }
        case kByte:
            out[0] = static_cast<unsigned char>(ToWhole(value.ToDouble(), 0, 255));
            return;
        default:
            return;
    }
}

Value DecodeField(int16_t type, int16_t width, const unsigned char* p) {
    switch (type) {
        case kText:
            return Value(std::string(TrimSpaces(
                std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(width)))));
        case kShort:
            return Value(LoadI16(p));
        case kLong:
            return Value(static_cast<int32_t>(LoadU32(p)));
        case kSingle:
            return Value(LoadF32(p));
        case kDouble:
            return Value(LoadF64(p));
        case kCurrency:
            return Value(Currency{static_cast<int64_t>(LoadU64(p))});
        case kDate:
            return Value(OleDate{LoadF64(p)});
        case kByte:
            return Value(static_cast<uint8_t>(p[0]));
        default:
            return Value();
    }
}

int CompareStored(int16_t type, const unsigned char* a, const unsigned char* b) {
    switch (type) {
        case kShort:
            return Order(LoadI16(a), LoadI16(b));
        case kLong:
            return Order(static_cast<int32_t>(LoadU32(a)), static_cast<int32_t>(LoadU32(b)));
        case kSingle:
            return Order(LoadF32(a), LoadF32(b));
        case kDouble:
        case kDate:
            return Order(LoadF64(a), LoadF64(b));
        case kCurrency:
            return Order(static_cast<int64_t>(LoadU64(a)), static_cast<int64_t>(LoadU64(b)));
        case kByte:
            return Order(a[0], b[0]);
        default:
            return 0;
    }
}

namespace {
void AppendDescriptor(std::string& out, std::string_view name, int16_t type, int16_t length) {
    std::string_view cut = CutUtf8(name, kNameWidth);
    out.append(cut);
    out.append(kNameWidth - cut.size(), ' ');
    unsigned char tail[4];
    StoreU16(tail, static_cast<uint16_t>(type));
    StoreU16(tail + 2, static_cast<uint16_t>(length));
    out.append(reinterpret_cast<const char*>(tail), 4);
}
}  // namespace

std::string EncodeHeader(const std::vector<Fieldtype>& fields) {
    std::string out;
    const size_t d = fields.size() + 1;
    out.reserve(kPrefixSize + kDescriptorSize * d);
    unsigned char prefix[kPrefixSize];
    StoreU32(prefix, 0);
    StoreU16(prefix + 4, static_cast<uint16_t>(d));
    out.append(reinterpret_cast<const char*>(prefix), kPrefixSize);
    AppendDescriptor(out, kSignature, 0, 0);
    for (const Fieldtype& f : fields) AppendDescriptor(out, f.Name, f.Fieldtype, f.Length);
    return out;
}

Layout DecodeHeader(const unsigned char* bytes, int64_t fileLength) {
    if (fileLength < kPrefixSize + kDescriptorSize)
        Fail(err::kInvalidFileFormat, "the file is too short to be a table");
    const int16_t d = LoadI16(bytes + 4);
    auto name = [&](int i) {
        return TrimSpaces(std::string_view(
            reinterpret_cast<const char*>(bytes + kPrefixSize + kDescriptorSize * i), kNameWidth));
    };
    if (name(0) != kSignature) Fail(err::kInvalidFileFormat, "the table signature is missing");
    if (d < 2) Fail(err::kInvalidFileFormat, "the header lists no deletion flag");
    Layout layout;
    layout.headerLength = kPrefixSize + int64_t{kDescriptorSize} * d;
    if (layout.headerLength > fileLength)
        Fail(err::kInvalidFileFormat, "the header runs past the end of the file");
    std::unordered_set<std::string> seen;
    int64_t offset = 0;
    for (int i = 1; i < d; ++i) {
        const unsigned char* desc = bytes + kPrefixSize + kDescriptorSize * i;
        Fieldtype f;
        f.Name = Upper(name(i));
        f.Fieldtype = LoadI16(desc + kNameWidth);
        f.Length = LoadI16(desc + kNameWidth + 2);
        const int width = FixedWidth(f.Fieldtype, f.Length);
        if (width < 0 || f.Length < 0 || (f.Fieldtype != kText && f.Length != width))
            Fail(err::kInvalidFileFormat, "field " + f.Name + " has a damaged type or length");
        if (i == 1 && (f.Fieldtype != kByte || f.Name != "DELETED"))
            Fail(err::kInvalidFileFormat, "the deletion flag is missing");
        if (!seen.insert(f.Name).second) FailDuplicateField(f.Name);
        f.Offset = static_cast<int32_t>(offset);
        offset += f.Length;
        layout.fields.push_back(std::move(f));
    }
    layout.recordLength = offset;
    if (offset > kMaxFileLength) Fail(err::kInvalidFileFormat, "the record length is too large");
    return layout;
}

}  // namespace recbox::detail

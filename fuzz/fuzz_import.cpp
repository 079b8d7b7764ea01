// The import line parser and the address extractor: decoding (byte-order
// marks, UTF-16 without one, repair of bad UTF-8), splitting into lines and
// fields, cleaning fields, and every address found in free text.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "MemFile.h"
#include "transfer/importer/Parsing.h"
#include "transfer/importer/TextSource.h"

using namespace transfer::importer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the delimiter, the field count and the decoding.
    const char delimiters[] = {',', '\t', ' ', ';'};
    const char delimiter = delimiters[data[0] & 3];
    const int fieldCount = 1 + (data[0] >> 2 & 15);
    const QString encoding = data[0] & 0x40 ? QStringLiteral("ISO-8859-1") : QString();
    MemFile file(data + 1, size - 1);
    if (!file.Ok()) return 0;
    QString error;
    auto source = TextSource::OpenFile(QString::fromStdString(file.Path()), encoding, &error);
    if (!source) return 0;
    std::vector<std::string_view> fields;
    std::string_view line;
    std::string cleaned;
    int lines = 0;
    while (source->NextLine(line) && ++lines < 1000) {
        ProbeLine probe;
        probe.present = true;
        probe.text = std::string(line);
        (void)CountFields(probe, delimiter);
        (void)FindAddress(probe, delimiter);
        LoadFields(line, delimiter, fieldCount, fields);
        for (std::string_view f : fields) FieldCleanerInto(f, cleaned);
    }
    // Free text: every address, the input cut into small blocks.
    auto text = TextSource::OpenFile(QString::fromStdString(file.Path()), encoding, &error);
    if (!text) return 0;
    AddressScanner scanner([](std::string_view candidate, bool) {
        (void)JudgeCandidate(candidate);
        return true;
    });
    std::string_view block;
    while (text->NextBlock(block, 97)) {
        if (!scanner.Feed(block)) break;
    }
    scanner.Finish();
    return 0;
}

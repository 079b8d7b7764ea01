/*
 * Scans a file or clipboard text for e-mail addresses with AddressScanner, feeding it blocks from
 * a TextSource. Each candidate that is legal and shorter than kMaxExclusionAddress is looked up in
 * the exclusion list for the upper-cased group; a hit counts as a duplicate, otherwise the
 * compiled filters decide whether it is ignored or added with the group. The observer gets status
 * text only when it changes, messages for errors and the row limit, and a Pump after each
 * candidate and each block. The scanner's sink returns false once an error or stop is set, which
 * ends the scan; the result ranks Errors over Stopped over Completed.
 */
#include "transfer/importer/ExclusionImport.h"

#include "core/ErrorLine.h"

#include "transfer/FilterEvaluator.h"
#include "transfer/importer/TextSource.h"

namespace transfer::importer {

namespace {

// Block size for file reads; it is also the step by which the file progress value advances.
constexpr size_t kExclusionBlock = 32000;

// The filter record for one address: Value ignores the field number, so every rule compares the
// address.
class AddressRecord : public transfer::FilterRecord {
  public:
    std::string_view address;
    transfer::FieldText Value(int) const override { return transfer::FieldText(address); }
};

}  // namespace

ExclusionImportRun::ExclusionImportRun(ExclusionImportSettings settings,
                                       groups::ExclusionList& list, ImportObserver& observer)
    : s_(std::move(settings)), list_(list), observer_(observer) {}

QString ExclusionImportRun::SourceText() const {
    return s_.source == ImportSettings::Source::Clipboard ? QStringLiteral("From Clipboard")
                                                          : s_.filePath;
}

// True when the list already holds the address for the group (counted as a duplicate); false for a
// new address. Both strings are upper-cased, so the lookup ignores letter case.
bool ExclusionImportRun::AddExclusion(std::string_view address) {
    const QString a = QString::fromUtf8(address.data(), qsizetype(address.size()));
    auto setStatus = [this](const QString& t) {
        if (t != status_) {
            status_ = t;
            observer_.Status(t);
        }
    };
    setStatus(QStringLiteral("Checking for duplicates"));
    if (list_.Searchlist(a.toUpper(), upperGroup_)) {
        ++counters_.duplicates;
        return true;
    }
    return false;
}

RunEnd ExclusionImportRun::Run() {
    // A second call returns the first run's result without scanning again.
    if (ran_) return end_;
    ran_ = true;
    upperGroup_ = s_.group.toUpper();
    // Every rule compares the address, whatever field name it gives.
    const transfer::CompiledFilter filter =
        transfer::CompiledFilter::Compile(s_.filters, [](QStringView) { return 0; });
    AddressRecord record;

    std::unique_ptr<TextSource> source;
    const bool clipboard = s_.source == ImportSettings::Source::Clipboard;
    if (clipboard) {
        // Blank clipboard text ends the run before any scanning and asks the window to close.
        if (s_.clipboardText.trimmed().isEmpty()) {
            observer_.Message(MessageIcon::Error,
                              QStringLiteral("Please copy the data you intend to import to the "
                                             "clip board and try again.\r\n\r\nNo data was found "
                                             "on the clipboard!"));
            closeWindow_ = true;
            error_ = true;
        } else {
            source = TextSource::FromText(s_.clipboardText);
        }
    } else {
        QString why;
        // A file that can't be opened, or an unknown encoding, gives an error line with code 53
        // and no source.
        source = TextSource::OpenFile(s_.filePath, s_.encoding, &why);
        if (!source) {
            observer_.Message(
                MessageIcon::Error,
                core::ErrorLine(QStringLiteral("Exclusion RAWImport Error: "), why, 53));
            error_ = true;
        }
    }
    if (source) {
        maximum_ = source->Size();
        // Clipboard text is fed as one block, so its bar is full from the start.
        if (clipboard) progress_ = maximum_;
        AddressScanner scanner([&](std::string_view candidate, bool legal) {
            // Illegal or overlong candidates are skipped without being counted, but still pump the
            // observer.
            if (legal && candidate.size() < kMaxExclusionAddress) {
                if (!AddExclusion(candidate)) {
                    record.address = candidate;
                    if (!filter.IsEmpty()) {
                        if (status_ != QLatin1String("Applying filters")) {
                            status_ = QStringLiteral("Applying filters");
                            observer_.Status(status_);
                        }
                    }
                    const transfer::FilterVerdict v = filter.Evaluate(record);
                    // A rule that fails to evaluate sets error_, so the sink's false return ends
                    // the scan after this candidate.
                    if (v.Failed()) {
                        observer_.Message(MessageIcon::Warning,
                                          transfer::FilterErrorMessage(
                                              transfer::FilterHost::ExclusionImport, filter, v));
                        error_ = true;
                    } else if (v.Dropped()) {
                        ++counters_.ignored;
                    } else {
                        status_ = QStringLiteral("Adding Recipient information");
                        observer_.Status(status_);
                        list_.Add({QString::fromUtf8(candidate.data(), qsizetype(candidate.size())),
                                   s_.group});
                        ++counters_.added;
                        // The run stops once the list reaches groups::kMaxExclusionRows entries.
                        if (list_.Count() > groups::kMaxExclusionRows - 1) {
                            observer_.Message(MessageIcon::Warning,
                                              QStringLiteral("The maximum size of the Exclusion "
                                                             "List (32,000 recipients) has been "
                                                             "reached."));
                            stop_ = true;
                        }
                    }
                }
            }
            observer_.Pump(counters_, progress_, maximum_);
            return !error_ && !stop_;
        });
        std::string_view block;
        bool going = true;
        bool any = false;
        while (going && !error_ && !stop_ &&
               source->NextBlock(block, clipboard ? size_t(-1) / 2 : kExclusionBlock)) {
            any = any || !block.empty();
            // Progress adds a whole block size per block whatever the block's real length, capped
            // at the file size.
            if (!clipboard) progress_ = std::min(progress_ + qint64(kExclusionBlock), maximum_);
            going = scanner.Feed(block);
            observer_.Pump(counters_, progress_, maximum_);
        }
        // Finish scans text still carried after the last block; it is skipped when the scan was
        // cut short.
        if (going && !error_ && !stop_) scanner.Finish();
        // A read error takes precedence over the empty-data check and is reported with code 57.
        if (!source->Error().isEmpty()) {
            observer_.Message(MessageIcon::Error,
                              core::ErrorLine(QStringLiteral("Exclusion RAWImport Error: "),
                                              source->Error(), 57));
            error_ = true;
        } else if (!any && !error_) {
            observer_.Message(
                MessageIcon::Error,
                QStringLiteral("The import data holds nothing to import: ") + SourceText());
            error_ = true;
        }
    }
    // Errors outrank Stopped, so a filter failure after the row limit still ends as Errors.
    end_ = error_ ? RunEnd::Errors : stop_ ? RunEnd::Stopped : RunEnd::Completed;
    observer_.Pump(counters_, progress_, maximum_);
    return end_;
}

}  // namespace transfer::importer

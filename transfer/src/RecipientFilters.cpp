/*
 * Resolves rule labels to group-table columns by passing each label, as UTF-8, to CleanName.
 */
#include "transfer/RecipientFilters.h"

#include "groups/layout/RecipientLayout.h"

namespace transfer {

TableBinding RecipientTableBinding() {
    return BindTableFields([](QStringView label) {
        const QByteArray utf8 = label.toUtf8();
        return groups::layout::CleanName(std::string_view(utf8.constData(), size_t(utf8.size())));
    });
}

}  // namespace transfer

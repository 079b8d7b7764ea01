#include "transfer/ui/FilterEditorDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/ui/ButtonRow.h"
#include "transfer/ui/MessageCaption.h"

namespace transfer::ui {

FilterEditorDialog::FilterEditorDialog(EditorContext context, const QStringList& fields,
                                       FilterList& target, core::ui::Prompter& prompter,
                                       QWidget* parent, int modifyIndex)
    : QDialog(parent),
      context_(context),
      target_(target),
      prompter_(prompter),
      modifyIndex_(modifyIndex >= 0 && modifyIndex < target.Size() ? modifyIndex : -1) {
    setWindowTitle(EditorCaption(context));
    setModal(true);

    optInclude_ = new QRadioButton(EditorIncludeOption(context), this);
    optInclude_->setObjectName(QStringLiteral("optInclude"));
    optIgnore_ = new QRadioButton(QString::fromLatin1(texts::kIgnoreOption), this);
    optIgnore_->setObjectName(QStringLiteral("optIgnore"));
    include_ = MakeRow(1, fields);
    ignore_ = MakeRow(2, fields);
    chkCase_ = new QCheckBox(QString::fromLatin1(texts::kCaseSensitive), this);
    chkCase_->setObjectName(QStringLiteral("chkCaseSensitive"));
    QHBoxLayout* buttons = core::ui::OkCancelRow(this, QStringLiteral("OK"), cmdOK_, cmdCancel_);

    auto* layout = new QVBoxLayout(this);
    auto addRow = [&](QRadioButton* option, const Row& row) {
        layout->addWidget(option);
        auto* line = new QHBoxLayout;
        line->addSpacing(16);
        line->addWidget(row.where);
        line->addWidget(row.field, 2);
        line->addWidget(row.dash1);
        line->addWidget(row.comparison, 1);
        line->addWidget(row.dash2);
        line->addWidget(row.value, 2);
        layout->addLayout(line);
    };
    addRow(optInclude_, include_);
    addRow(optIgnore_, ignore_);
    layout->addWidget(chkCase_);
    layout->addLayout(buttons);

    connect(optInclude_, &QRadioButton::toggled, this, &FilterEditorDialog::UpdateRows);
    connect(optIgnore_, &QRadioButton::toggled, this, &FilterEditorDialog::UpdateRows);
    connect(cmdOK_, &QPushButton::clicked, this, &FilterEditorDialog::accept);
    connect(cmdCancel_, &QPushButton::clicked, this, &FilterEditorDialog::reject);

    optInclude_->setChecked(true);
    if (modifyIndex_ >= 0) ReadBack(target_.At(modifyIndex_));
    UpdateRows();
}

FilterEditorDialog::Row FilterEditorDialog::MakeRow(int n, const QStringList& fields) {
    const QString suffix = QString::number(n);
    Row row;
    row.where = new QLabel(QString::fromLatin1(texts::kWhere), this);
    row.field = new QComboBox(this);
    row.field->setObjectName(QStringLiteral("cboField") + suffix);
    row.field->addItems(fields);
    row.dash1 = new QLabel(QStringLiteral("-"), this);
    row.comparison = new QComboBox(this);
    row.comparison->setObjectName(QStringLiteral("cboComparison") + suffix);
    row.comparison->addItems(ComparisonWords());
    row.dash2 = new QLabel(QStringLiteral("-"), this);
    row.value = new QLineEdit(this);
    row.value->setObjectName(QStringLiteral("txtValue") + suffix);
    return row;
}

void FilterEditorDialog::SetRowEnabled(const Row& row, bool on) {
    for (QWidget* w : {static_cast<QWidget*>(row.where), static_cast<QWidget*>(row.field),
                       static_cast<QWidget*>(row.dash1), static_cast<QWidget*>(row.comparison),
                       static_cast<QWidget*>(row.dash2), static_cast<QWidget*>(row.value)}) {
        w->setEnabled(on);
    }
}

void FilterEditorDialog::UpdateRows() {
    const bool ignore = optIgnore_->isChecked();
    SetRowEnabled(include_, !ignore);
    SetRowEnabled(ignore_, ignore);
}

const FilterEditorDialog::Row& FilterEditorDialog::ActiveRow() const {
    return optIgnore_->isChecked() ? ignore_ : include_;
}

void FilterEditorDialog::ReadBack(const QString& rule) {
    const std::optional<RuleParts> parts = ParseRuleText(rule);
    if (!parts) return;  // not a rule: the dialog starts from its defaults
    QRadioButton* option = parts->kind == RuleKind::Ignore ? optIgnore_ : optInclude_;
    option->setChecked(true);
    const Row& row = parts->kind == RuleKind::Ignore ? ignore_ : include_;
    // A name or word the lists do not offer is added, so OK keeps it as it was.
    auto choose = [](QComboBox* box, const QString& text) {
        int i = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (i < 0) {
            box->addItem(text);
            i = box->count() - 1;
        }
        box->setCurrentIndex(i);
    };
    choose(row.field, parts->field);
    choose(row.comparison, parts->comparison);
    row.value->setText(parts->value);
    chkCase_->setChecked(parts->caseSensitive);
}

void FilterEditorDialog::accept() {
    const Row& row = ActiveRow();
    const EditorChoice choice{optIgnore_->isChecked() ? RuleKind::Ignore : RuleKind::Include,
                              row.field->currentText(), row.comparison->currentText(),
                              row.value->text(), chkCase_->isChecked()};
    const EditorCheck check = CheckEditorChoice(PurposeOf(context_), choice, target_, modifyIndex_);
    switch (check.outcome) {
        case EditorCheck::NeedValue:
            prompter_.Warning(this, QString::fromLatin1(texts::kNeedValue), MessageCaption());
            row.value->setFocus();
            return;
        case EditorCheck::Duplicate:
            prompter_.Information(this, QString::fromLatin1(texts::kDuplicate), MessageCaption());
            return;
        case EditorCheck::Accepted:
            storedIndex_ = StoreEditorRule(target_, check.rule, modifyIndex_);
            QDialog::accept();
            return;
    }
}

namespace {

QStringList FieldsFor(EditorContext context, const QStringList& importFields) {
    switch (context) {
        case EditorContext::SendFilters:
            return SendFilterFields();
        case EditorContext::ExclusionImport:
            return ExclusionImportFilterFields();
        default:
            return importFields.isEmpty() ? ImportFilterFields(false) : importFields;
    }
}

}  // namespace

frmImportFilters::frmImportFilters(EditorContext context, FilterList& target,
                                   core::ui::Prompter& prompter, QWidget* parent,
                                   const QStringList& importFields, int modifyIndex)
    : FilterEditorDialog(context, FieldsFor(context, importFields), target, prompter, parent,
                         modifyIndex) {
    setObjectName(QStringLiteral("frmImportFilters"));
}

frmExportFilter::frmExportFilter(const QStringList& fields, FilterList& target,
                                 core::ui::Prompter& prompter, QWidget* parent)
    : FilterEditorDialog(EditorContext::Export, fields, target, prompter, parent) {
    setObjectName(QStringLiteral("frmExportFilter"));
}

}  // namespace transfer::ui

// The printout of a draft: a page header (subject, program and version, page
// number) over a rule, then the message's lines in Arial 10 points, 57 lines
// on the first page and 58 on every further one.
#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <stdexcept>

#include "messages/Draft.h"
#include "messages/PrintLayout.h"

namespace messages::ui {

namespace {

class PagePrinter {
  public:
    PagePrinter(QPrinter& printer, QPainter& p) : printer_(printer), p_(p) {
        const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
        const QRectF page = printer.pageRect(QPrinter::DevicePixel);
        width_ = page.width();
        left_ = (paper.width() - page.width()) / 2;
        top_ = (paper.height() - page.height()) / 2;
        // Keep the text inside the printable area.
        left_ = qMin(left_, width_ / 10);
        top_ = qMin(top_, page.height() / 20);
    }

    void SetFont(const QString& name, double points, bool bold, bool italic, bool underline) {
        QFont f(name);
        f.setPointSizeF(points);
        f.setBold(bold);
        f.setItalic(italic);
        f.setUnderline(underline);
        p_.setFont(f);
    }
    void SetFontSize(double points) {
        QFont f = p_.font();
        f.setPointSizeF(points);
        p_.setFont(f);
    }
    void Line(const QString& text) {
        const QFontMetricsF fm(p_.font(), p_.device());
        y_ += fm.ascent();
        p_.drawText(QPointF(left_, y_), text);
        y_ += fm.descent() + fm.leading();
    }
    void Rule() {
        const QFontMetricsF fm(p_.font(), p_.device());
        const double at = y_ - fm.height() / 4;
        QPen pen = p_.pen();
        pen.setWidthF(5 * p_.device()->logicalDpiY() / 1440.0);
        p_.setPen(pen);
        p_.drawLine(QPointF(left_, at), QPointF(left_ + width_ - 2 * left_, at));
    }
    void Header(const QString& subject, int page) {
        y_ = top_;
        Line(QString());
        SetFont(QStringLiteral("Arial"), 7, true, true, false);
        QString text = PageHeaderText(subject,
                                      QCoreApplication::applicationVersion().isEmpty()
                                          ? QStringLiteral("0.1.0")
                                          : QCoreApplication::applicationVersion(),
                                      page);
        const QFontMetricsF fm(p_.font(), p_.device());
        const double target = width_ - 5 * left_;
        for (int i = 0; i < 2000 && fm.horizontalAdvance(text) < target; ++i) text.prepend(u' ');
        Line(text);
        SetFontSize(2);
        Line(QString());
        Rule();
        Line(QString());
    }

  private:
    QPrinter& printer_;
    QPainter& p_;
    double width_ = 0, left_ = 0, top_ = 0, y_ = 0;
};

}  // namespace

void PrintDraft(const Draft& draft, QPrinter& printer) {
    const QStringList lines =
        PrintLines(draft.Group(), draft.Subject(), draft.Body(), draft.Attachments());
    const QString subject = draft.Subject();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(subject.isEmpty() ? QStringLiteral("Corvane Flockpost") : subject);
    QPainter p;
    if (!p.begin(&printer)) {
        QApplication::restoreOverrideCursor();
        throw std::runtime_error("The printer could not be started.");
    }
    PagePrinter pp(printer, p);
    int page = 1;
    pp.Header(subject, page);
    pp.SetFont(QStringLiteral("Arial"), 10, false, false, false);
    int counter = 0;
    for (const QString& l : lines) {
        ++counter;
        if (counter > 57) {
            printer.newPage();
            pp.Header(subject, ++page);
            pp.SetFont(QStringLiteral("Arial"), 10, false, false, false);
            counter = 0;
        }
        pp.Line(l);
        QCoreApplication::processEvents();
    }
    p.end();
    QApplication::restoreOverrideCursor();
}

}  // namespace messages::ui

/*
 * Makes the coloured capsules for files, mentions and the transcript. Three static functions
 * choose symbol, text and colour and pass them to the private constructor, which lays out the
 * optional icon, the label and the remove button. The colour is fixed when a chip is made, and the
 * same colour, thinned, fills the background on painting. Pressing remove only emits a signal; the
 * chip stays until its owner takes it away.
 */
#include "app/sidebar/ReferenceChips.h"

#include "app/sidebar/SidebarStyle.h"
#include "app/suggestions/CardStyle.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace SidebarStyle;

namespace {
/// The glyph drawn for an icon's name: each kind of file has its own, so a PDF and a note differ at a glance.
QString glyph(const QString &symbol)
{
    // The names compared here must stay equal to those from fileSymbol and transcript(); one that
    // matches nothing, such as "doc.fill", gets the plain square at the end.
    if (symbol == QStringLiteral("waveform"))
        return QStringLiteral("\u223F");
    if (symbol == QStringLiteral("doc.text.fill"))
        return QStringLiteral("\u25A4");
    if (symbol == QStringLiteral("doc.richtext.fill"))
        return QStringLiteral("\u25A6");
    if (symbol == QStringLiteral("doc.plaintext.fill"))
        return QStringLiteral("\u25A5");
    return QStringLiteral("\u25A0");
}
} // namespace

ReferenceChip::ReferenceChip(Kind kind, const QString &symbol, const QString &text, const QColor &color,
                             QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_text(text)
    , m_color(color)
{
    QHBoxLayout *layout = row(4, this);
    layout->setContentsMargins(8, 4, 8, 4);
    const QString foreground = QStringLiteral("color: %1;").arg(css(color));
    if (!symbol.isEmpty()) {
        QLabel *icon = plainLabel(glyph(symbol), korvexFont(KorvexTextStyle::caption2));
        icon->setObjectName(QStringLiteral("icon"));
        icon->setAccessibleName(symbol);
        icon->setStyleSheet(foreground);
        layout->addWidget(icon);
    }
    QLabel *label = plainLabel(text, caption(QFont::Medium));
    label->setObjectName(QStringLiteral("chipText"));
    label->setStyleSheet(foreground);
    layout->addWidget(label);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("remove"));
    remove->setText(QStringLiteral("\u2715"));
    remove->setFont(korvexFont(KorvexTextStyle::caption2));
    remove->setAutoRaise(true);
    // Without focus on the button, a click on it leaves the keyboard focus where it was.
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setAccessibleName(tr("Remove"));
    remove->setStyleSheet(foreground + QStringLiteral(" border: none;"));
    connect(remove, &QToolButton::clicked, this, &ReferenceChip::removeRequested);
    layout->addWidget(remove);
}

ReferenceChip *ReferenceChip::file(const QString &fileName, FileExtractionService::ProcessingStatus status)
{
    // The suffix becomes part of text(): a summarized "notes.md" reads "notes.md (summarized)", so
    // text() is not always the bare file name. The chip has no parent yet, so the caller must give
    // it one or delete it.
    return new ReferenceChip(Kind::file, fileSymbol(fileName), fileName + statusSuffix(status),
                             QGuiApplication::palette().color(QPalette::PlaceholderText));
}

ReferenceChip *ReferenceChip::mention(const QString &title)
{
    return new ReferenceChip(Kind::mention, QString(), QStringLiteral("@") + title, CardStyle::blue);
}

ReferenceChip *ReferenceChip::transcript()
{
    return new ReferenceChip(Kind::transcript, QStringLiteral("waveform"), QStringLiteral("@transcript"),
                             CardStyle::orange);
}

QString ReferenceChip::fileSymbol(const QString &fileName)
{
    // Only the part after the last dot counts, in lower case: "plan.v2.PDF" gives "pdf", and a
    // name without a dot falls through to "doc.fill".
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == QStringLiteral("pdf"))
        return QStringLiteral("doc.text.fill");
    if (extension == QStringLiteral("docx"))
        return QStringLiteral("doc.richtext.fill");
    if (extension == QStringLiteral("txt") || extension == QStringLiteral("md"))
        return QStringLiteral("doc.plaintext.fill");
    return QStringLiteral("doc.fill");
}

QString ReferenceChip::statusSuffix(FileExtractionService::ProcessingStatus status)
{
    switch (status) {
    case FileExtractionService::ProcessingStatus::fullText:
        return {};
    case FileExtractionService::ProcessingStatus::summarized:
        return QStringLiteral(" (summarized)");
    case FileExtractionService::ProcessingStatus::chunkedSummary:
        return QStringLiteral(" (chunked)");
    }
    // Reached only by a value outside the listed cases, which then shows no suffix.
    return {};
}

void ReferenceChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF bounds(rect());
    // A radius of half the height makes the ends half circles: a chip 24 high gets a radius of 12.
    shape.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    QColor fill = m_color;
    fill.setAlphaF(0.15);
    painter.fillPath(shape, fill);
}

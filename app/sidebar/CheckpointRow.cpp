/*
 * Shows one checkpoint as a tinted, rounded row. The constructor takes its own copy of the
 * checkpoint, derives both texts from that copy and sets them once, so a changed checkpoint needs
 * a new row. A press of the button only leaves as restoreRequested(); the restoring is up to
 * whoever listens.
 */
#include "app/sidebar/CheckpointRow.h"

#include "app/sidebar/SidebarDates.h"
#include "app/sidebar/SidebarStyle.h"
#include "app/sidebar/SidebarTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SidebarStyle;

namespace {
/// One line of text; what does not fit is cut with an ellipsis.
class ElidedLine : public QWidget
{
public:
    ElidedLine(const QString &text, const QFont &font) : m_text(text)
    {
        setFont(font);
        // The width hint is ignored so that a long preview cannot force the row wider; the line
        // takes whatever width it is given.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setToolTip(text);
    }

    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Cut on each paint to the current width, so a resize needs no bookkeeping; the tooltip
        // still holds the full text.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};
} // namespace

// m_checkpoint is declared before m_preview and so is set first: previewText() reads it while
// m_preview is being built.
CheckpointRow::CheckpointRow(const DocumentCheckpoint &checkpoint, QWidget *parent)
    : QWidget(parent)
    , m_checkpoint(checkpoint)
    , m_preview(new ElidedLine(previewText(), caption(QFont::Medium)))
{
    QHBoxLayout *layout = row(8, this);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *texts = new QWidget;
    QVBoxLayout *lines = column(2, texts);
    m_preview->setObjectName(QStringLiteral("preview"));
    lines->addWidget(m_preview);
    QLabel *time = plainLabel(timeText(), korvexFont(KorvexTextStyle::caption2));
    time->setObjectName(QStringLiteral("time"));
    time->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary(*this))));
    lines->addWidget(time);
    layout->addWidget(texts, 1);
    auto *restore = new QPushButton(tr("Restore"));
    restore->setObjectName(QStringLiteral("restore"));
    restore->setAutoDefault(false);
    restore->setFont(caption());
    connect(restore, &QPushButton::clicked, this, &CheckpointRow::restoreRequested);
    layout->addWidget(restore);
}

QString CheckpointRow::previewText() const
{
    return SidebarTexts::checkpointPreview(m_checkpoint.promptPreview);
}

QString CheckpointRow::timeText() const
{
    return SidebarDates::shortTime(m_checkpoint.createdAt);
}

void CheckpointRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = secondary(*this);
    // Replaces the colour's own alpha rather than scaling it, so the tint is 8% whatever alpha
    // secondary() returns.
    fill.setAlphaF(0.08);
    painter.fillPath(shape, fill);
}

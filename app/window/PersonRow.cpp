/*
 * Lays out one person as an avatar, two lines of text and an optional widget at the right end. The
 * avatar paints itself from the colour it was given, while the text labels come from the share
 * sheet's common style. The layout is kept as a member so that setRightEnd can add to it after
 * construction.
 */
#include "app/window/PersonRow.h"

#include "app/window/ShareSheetStyle.h"

#include "Components/KorvexTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal avatarFillOpacity = 0.15;

/// The initials in the colour over a circle of the colour at 15 %.
class Avatar : public QLabel
{
public:
    Avatar(const QString &initials, const QColor &color, QWidget *parent)
        : QLabel(initials, parent)
        , m_color(color)
    {
        setTextFormat(Qt::PlainText);
        setFont(korvexFont(KorvexTextStyle::subheadline, QFont::Medium));
        setFixedSize(PersonRow::avatarSize, PersonRow::avatarSize);
        setAlignment(Qt::AlignCenter);
    }

protected:
    // Replaces the label's own painting entirely; the base class serves as the holder of text and
    // font.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        // Scales the colour's own alpha instead of replacing it: an alpha of 0.5 becomes 0.075.
        fill.setAlphaF(fill.alphaF() * avatarFillOpacity);
        // Without this the circle would get an outline; the pen is set again for the initials.
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(m_color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
};
} // namespace

PersonRow::PersonRow(const QString &initials, const QString &name, const QString &detail, const QColor &avatarColor,
                     QWidget *parent)
    : QWidget(parent)
    , m_avatarColor(avatarColor)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 8, 0, 8);
    m_layout->setSpacing(16);
    m_layout->addWidget(new Avatar(initials, avatarColor, this));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addStretch(); // the two lines stay together, centred beside the avatar
    lines->addWidget(
        ShareSheetStyle::plainLabel(name, korvexFont(KorvexTextStyle::body, QFont::Medium), QColor(), this));
    m_detail = ShareSheetStyle::plainLabel(detail, korvexFont(KorvexTextStyle::footnote),
                                           ShareSheetStyle::secondary(palette()), this);
    lines->addWidget(m_detail);
    lines->addStretch();
    // The stretch factor of 1 gives the lines the spare width, which pushes a later right end to
    // the edge.
    m_layout->addLayout(lines, 1);
}

void PersonRow::setRightEnd(QWidget *rightEnd)
{
    rightEnd->setParent(this);
    // Adds after what is there: a second call puts another widget beside the first and does not
    // replace it.
    m_layout->addWidget(rightEnd, 0, Qt::AlignVCenter);
}

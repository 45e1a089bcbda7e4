/*
 * Lays out a row of person badges and, when the list is longer than the limit, a grey count badge
 * at its end. The constructor and setPresenceList both go through rebuild, which deletes all
 * badges and makes them anew from the stored list. The bar then fixes its own size to fit the row,
 * so whatever holds it sees its width change with the number of people.
 */
#include "app/collaboration/views/PresenceIndicatorsBar.h"

#include "Components/KorvexTokens.h"
#include "app/collaboration/views/PresenceIndicator.h"

#include <QPainter>

namespace {
/// The platform's standard grey.
const QColor standardGrey(142, 142, 147);
const qreal outlineWidth = 2;

/// The grey "+N" badge after the first five people; drawn like a person's badge, with the same room around it.
class OverflowBadge : public QWidget
{
public:
    OverflowBadge(QString text, QWidget *parent)
        : QWidget(parent)
        , m_text(std::move(text))
    {
        const int side = int(PresenceIndicator::badgeSize) + 2 * PresenceIndicator::margin;
        setFixedSize(side, side);
        setFont(korvexFont(KorvexTextStyle::caption2, QFont::Medium));
    }

    const QString &text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal m = PresenceIndicator::margin;
        const QRectF badge(m, m, PresenceIndicator::badgeSize, PresenceIndicator::badgeSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(standardGrey);
        painter.drawEllipse(badge);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, m_text);
        painter.setPen(QPen(Qt::white, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = outlineWidth / 2;
        painter.drawEllipse(badge.adjusted(inset, inset, -inset, -inset));
    }

private:
    QString m_text;
};
} // namespace

PresenceIndicatorsBar::PresenceIndicatorsBar(QList<CollaboratorPresence> presenceList, QWidget *parent)
    : QWidget(parent)
    , m_presenceList(std::move(presenceList))
{
    rebuild();
}

void PresenceIndicatorsBar::setPresenceList(QList<CollaboratorPresence> presenceList)
{
    // Returning early keeps the present badges, and with them any running pulse, which a rebuild
    // would start over.
    if (presenceList == m_presenceList)
        return;
    m_presenceList = std::move(presenceList);
    rebuild();
}

QString PresenceIndicatorsBar::overflowText() const
{
    // The cast relies on rebuild being the one place that sets m_overflow, and on it storing
    // nothing but an OverflowBadge. The member is a plain QWidget because that class is local to
    // this file.
    return m_overflow ? static_cast<OverflowBadge *>(m_overflow)->text() : QString();
}

// Badges are placed by hand: a layout cannot overlap its items. Each is made after the one before it, so it
// lies on top of it.
void PresenceIndicatorsBar::rebuild()
{
    // The old badges are destroyed at once, so pointers taken earlier from badges() do not outlive
    // a rebuild.
    qDeleteAll(m_badges);
    m_badges.clear();
    delete m_overflow;
    m_overflow = nullptr;

    QList<QWidget *> row;
    // first() requires a count no larger than the list, hence the minimum.
    for (const CollaboratorPresence &presence : m_presenceList.first(qMin(m_presenceList.size(), shownBadges))) {
        auto *badge = new PresenceIndicator(presence, this);
        m_badges.append(badge);
        row.append(badge);
    }
    if (m_presenceList.size() > shownBadges) {
        m_overflow = new OverflowBadge(QStringLiteral("+%1").arg(qint64(m_presenceList.size() - shownBadges)), this);
        row.append(m_overflow);
    }

    const int side = int(PresenceIndicator::badgeSize) + 2 * PresenceIndicator::margin;
    // Each badge starts 24 - 8 = 16 points after the one before. The widgets are 36 wide, so their
    // empty margins overlap as well as the circles.
    const int step = int(PresenceIndicator::badgeSize) - overlap;
    for (int i = 0; i < row.size(); ++i) {
        row[i]->move(i * step, 0);
        // A child added to a parent that is already visible stays hidden until it is shown, which
        // is the case when setPresenceList changes a bar on screen.
        row[i]->show();
    }
    // Five people and a count badge take 5 * 16 + 36 = 116 points. An empty row is handled apart,
    // as the formula would give it 20; it keeps its height.
    setFixedSize(row.isEmpty() ? QSize(0, side) : QSize((int(row.size()) - 1) * step + side, side));
}

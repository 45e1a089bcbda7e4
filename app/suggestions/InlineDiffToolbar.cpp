/*
 * Builds a one-row card with a glyph, a count label and two buttons, and keeps the label in step
 * with the number it is given. Clicks are relayed signal to signal, so the count changes only when
 * the owner calls setPendingCount; the constructor uses the same method for the first text.
 */
#include "app/suggestions/InlineDiffToolbar.h"

#include "app/suggestions/CardStyle.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

using namespace CardStyle;

InlineDiffToolbar::InlineDiffToolbar(qint64 pendingCount, QWidget *parent)
    : QWidget(parent)
    , m_pendingCount(pendingCount)
    , m_count(new QLabel)
{
    setAccessibleName(tr("Pending changes toolbar"));
    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(16, 8, 16, 8);
    bar->setSpacing(16);

    auto *icon = new QLabel(QStringLiteral("\u21BB"));
    icon->setFont(scaled(font(), 0.95, QFont::DemiBold));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(orange)));
    bar->addWidget(icon);
    m_count->setFont(scaled(font(), 0.95, QFont::Medium));
    m_count->setObjectName(QStringLiteral("count"));
    bar->addWidget(m_count);
    bar->addStretch();

    // Both buttons come from here so that they differ only in text, icon, tint and accessible
    // name. They are made without a parent; adding them to the row hands them to this widget.
    const auto button = [this](const QString &text, const QString &icon, const QString &accessibleName,
                               const QColor &tint) {
        // When the icon theme lacks the name, the icon is null and the button shows its text
        // alone.
        auto *made = new QPushButton(QIcon::fromTheme(icon), text);
        made->setAccessibleName(accessibleName);
        made->setFont(scaled(font(), 0.95, QFont::Medium));
        made->setFixedHeight(32);
        made->setAutoDefault(false);
        // A click leaves the keyboard focus where it was.
        made->setFocusPolicy(Qt::NoFocus);
        made->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 0 8px; }").arg(colorName(tint)));
        return made;
    };
    QPushButton *rejectAll = button(tr("Reject All"), QStringLiteral("dialog-cancel"), tr("Reject all changes"), red);
    QPushButton *acceptAll =
        button(tr("Accept All"), QStringLiteral("dialog-ok-apply"), tr("Accept all changes"), green);
    connect(rejectAll, &QPushButton::clicked, this, &InlineDiffToolbar::rejectAllRequested);
    connect(acceptAll, &QPushButton::clicked, this, &InlineDiffToolbar::acceptAllRequested);
    bar->addWidget(rejectAll);
    bar->addWidget(acceptAll);
    setPendingCount(pendingCount);
}

void InlineDiffToolbar::setPendingCount(qint64 count)
{
    m_pendingCount = count;
    m_count->setText(countText(count));
    // The count is read as one phrase; the icon is left out.
    m_count->setAccessibleName(countText(count));
}

QString InlineDiffToolbar::countText(qint64 count)
{
    // Zero takes the plural: 0 gives "0 pending changes".
    return count == 1 ? QStringLiteral("1 pending change")
                      : QString::number(count) + QStringLiteral(" pending changes");
}

void InlineDiffToolbar::paintEvent(QPaintEvent *)
{
    paintCard(*this, 16);
}

/*
 * Stacks an icon and a title, both centred horizontally. The title label holds the only copy of
 * the text, which title() reads back.
 */
#include "Components/AuthHeaderView.h"

#include "Components/KorvexTokens.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

AuthHeaderView::AuthHeaderView(const QString &title, QWidget *parent) : QWidget(parent), m_title(new QLabel(title))
{
    auto *icon = new QLabel;
    icon->setPixmap(QIcon(QStringLiteral(":/components/folivo-icon.svg")).pixmap(iconSize, iconSize));
    // The label keeps its 88 by 88 place even if the pixmap comes out smaller or empty.
    icon->setFixedSize(iconSize, iconSize);
    icon->setAlignment(Qt::AlignCenter);

    QFont font = korvexFont(KorvexTextStyle::largeTitle, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    m_title->setFont(font);
    // Keeps markup in a title from being interpreted.
    m_title->setTextFormat(Qt::PlainText);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
}

QString AuthHeaderView::title() const
{
    return m_title->text();
}

/*
 * Builds the labels, layouts, colours and fonts that sidebar widgets share. The functions keep no
 * state: colours are read from the widget's palette at each call, so a caller must ask again after
 * a palette change.
 */
#include "app/sidebar/SidebarStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace SidebarStyle {
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so that QLabel never guesses whether it is markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

QVBoxLayout *column(int spacing, QWidget *owner)
{
    // With an owner the layout is installed on it; without one the caller must place it in another
    // layout or widget.
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout *row(int spacing, QWidget *owner)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QColor secondary(const QWidget &widget)
{
    return widget.palette().color(QPalette::PlaceholderText);
}

QColor primary(const QWidget &widget, qreal alpha)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    // Replaces the palette colour's own alpha rather than scaling it.
    color.setAlphaF(alpha);
    return color;
}

QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

QFont caption(QFont::Weight weight)
{
    QFont font = korvexFont(KorvexTextStyle::footnote, weight);
    font.setPointSizeF(font.pointSizeF() * 0.95);
    return font;
}

QFont monospacedCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(caption().pointSizeF());
    return font;
}
} // namespace SidebarStyle

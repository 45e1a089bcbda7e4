#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class LaTeXRenderer;

/// The view of one inline equation: the formula typeset at a font size in the palette's text colour, the view fixed at
/// the formula's size. It stays empty while the formula is being typeset; TeX the typesetter rejects shows as its
/// source text.
class InlineEquationView : public QWidget
{
    Q_OBJECT

public:
    /// A view of the TeX (without dollar signs) at the font size in points, rendering through the renderer.
    InlineEquationView(const QString &latex, qreal fontSize, LaTeXRenderer *renderer, QWidget *parent = nullptr);

    const QString &latex() const { return m_latex; }
    qreal fontSize() const { return m_fontSize; }
    /// The formula's size in points; empty while it is being typeset.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString m_latex;
    qreal m_fontSize;
    QPointer<LaTeXRenderer> m_renderer;
    std::optional<QImage> m_image;
};

#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

/// Where the editor's inline formulas get their images. The UI thread never waits: image() answers at once, with the
/// image when it is at hand or nothing while it is being made; imageReady tells the caller to ask again.
class InlineMathRenderer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// The renderer of the whole process: the shared LaTeXRenderer, made on first use.
    static InlineMathRenderer *shared();

    /// The image of the TeX (without dollar signs) at the font size in points in the colour, drawn at twice its size
    /// in points (its device pixel ratio says so); nothing while it renders or when rendering fails.
    virtual std::optional<QImage> image(const QString &latex, qreal fontSize, const QColor &color) = 0;

Q_SIGNALS:
    /// An image of the TeX is ready: image() now gives it.
    void imageReady(const QString &latex);
};

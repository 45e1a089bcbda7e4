#pragma once

#include <QTextDocument>
#include <QTextObjectInterface>

/// Lays out image objects in place of Qt's image handler, which reads the file when no resource is given: they
/// take no room and draw nothing.
class EmptyImageHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &) override { return {}; }
    void drawObject(QPainter *, const QRectF &, QTextDocument *, int, const QTextFormat &) override {}
};

/// A text document that loads no resource: Qt's HTML import and layout would otherwise read the local files that
/// an <img src> names, so rich text from a file or a paste never makes the program open another file. Its images
/// take no room and draw nothing.
class ResourcelessDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit ResourcelessDocument(QObject *parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    EmptyImageHandler m_images;
};

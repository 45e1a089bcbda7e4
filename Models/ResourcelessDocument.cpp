/*
 * Puts its own image handler into the layout at construction and answers every resource request
 * with an empty value.
 */
#include "Models/ResourcelessDocument.h"

#include <QAbstractTextDocumentLayout>

ResourcelessDocument::ResourcelessDocument(QObject *parent) : QTextDocument(parent)
{
    documentLayout()->registerHandler(QTextFormat::ImageObject, &m_images);
}

QVariant ResourcelessDocument::loadResource(int, const QUrl &)
{
    return {};
}

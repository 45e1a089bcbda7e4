/*
 * Wraps one Document, setting the local version and the suggestions switch after construction
 * because the constructor call takes neither.
 */
#include "TestDocument.h"

#include "Models/Document.h"

TestDocument::TestDocument(const QUuid &id, const QString &title, const QString &folderPath, const QUuid &folderId,
                           qint64 localVersion, const std::optional<QString> &context, bool suggestionsDisabled)
    : m_document(std::make_unique<Document>(id, QUuid::createUuid(), title, folderPath, folderId, 1, context))
{
    m_document->setLocalVersion(localVersion);
    m_document->setSuggestionsDisabled(suggestionsDisabled);
}

// Defined where Document is complete, as unique_ptr needs the whole type to delete it.
TestDocument::~TestDocument() = default;

// Going from local version 3 to 4 leaves the cloud version at 3, so the old local version must be
// read before it is overwritten.
void TestDocument::edit(const QString &title, qint64 localVersion)
{
    // Made on the version uploaded before it, which the backend confirmed.
    m_document->setCloudVersion(m_document->localVersion());
    m_document->setTitle(title);
    m_document->setLocalVersion(localVersion);
}

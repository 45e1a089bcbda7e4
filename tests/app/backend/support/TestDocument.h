#pragma once

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class Document;

/// A Document made and edited in a file of its own: Models/Document.h and platform/AsyncStream.h cannot
/// be included in the same file (both declare the global name `detail`).
class TestDocument
{
public:
    TestDocument(const QUuid &id, const QString &title, const QString &folderPath, const QUuid &folderId,
                 qint64 localVersion, const std::optional<QString> &context, bool suggestionsDisabled);
    ~TestDocument();

    const Document &document() const { return *m_document; }
    /// A later local save, made on the version uploaded before: a new title and local version.
    void edit(const QString &title, qint64 localVersion);

private:
    std::unique_ptr<Document> m_document;
};

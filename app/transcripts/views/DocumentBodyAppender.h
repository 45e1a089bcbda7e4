#pragma once

#include "app/transcripts/TranscriptBodyAppender.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class AppState;

/// Appends a processed transcript to a document's body: through an editor that shows the document (one undo
/// step there, saved as every edit is), else into the body file through the local sync, announcing the change
/// ("DocumentDidUpdateExternally" with the document). A body file that is not UTF-8 text, or a shared document
/// the user may only read, gets nothing. One lives with the application state, so that runs outlive their sheet.
class DocumentBodyAppender : public QObject, public TranscriptBodyAppender
{
    Q_OBJECT

public:
    /// The application state's appender, made on first use.
    static DocumentBodyAppender &of(AppState &appState);

    /// Appends the processed text's block in an editor; false when the editor does not show the document or may
    /// not change it.
    using EditorRoad = std::function<bool(Document &document, const QString &processedText)>;

    /// Offers an editor's road for as long as the owner lives.
    void addEditorRoad(QObject *owner, EditorRoad road);

    void append(Document &document, const QString &processedText) override;

private:
    explicit DocumentBodyAppender(AppState &appState);

    AppState &m_appState;
    QList<QPair<QPointer<QObject>, EditorRoad>> m_editorRoads;
};

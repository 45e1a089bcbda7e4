#pragma once

#include "app/transcripts/TranscriptBodyAppender.h"

#include <QObject>

class AppState;

/// Appends a processed transcript to a document's body file through the local sync, and announces the change
/// ("DocumentDidUpdateExternally" with the document). A body file that is not UTF-8 text, or a shared document
/// the user may only read, gets nothing. One lives with the application state, so that runs outlive their sheet.
class DocumentBodyAppender : public QObject, public TranscriptBodyAppender
{
    Q_OBJECT

public:
    /// The application state's appender, made on first use.
    static DocumentBodyAppender &of(AppState &appState);

    void append(Document &document, const QString &processedText) override;

private:
    explicit DocumentBodyAppender(AppState &appState);

    AppState &m_appState;
};

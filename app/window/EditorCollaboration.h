#pragma once

#include "Models/TextRange.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class AppState;
class CollaborationService;
class Document;
class DocumentEditorView;
class PresenceIndicatorsBar;

/// The editor screen's side of live collaboration on a shared document: while the screen shows one it is
/// present in it, fetches its text once, takes the texts others write into the editor and hands the
/// user's edits to the collaboration service instead of the upload. Texts the screen puts in itself (the
/// first fetch, someone else's text) are marked while they are applied: they are neither sent back nor
/// reported as typing. Texts meant for another document than the shown one are dropped.
class EditorCollaboration : public QObject
{
    Q_OBJECT

public:
    EditorCollaboration(AppState &appState, DocumentEditorView &screen);
    ~EditorCollaboration() override;

    /// Leaves the previous document, then, for a shared document, joins the new one.
    void documentShown(Document *document);
    /// Leaves the shown document.
    void documentGone();
    /// The shown document's id while its edits go to the collaboration service; empty otherwise.
    const QString &sharedDocumentId() const { return m_documentId; }
    /// Whether the shown text's edits are sent to the collaboration service rather than uploaded: while the
    /// document is shared, online or not.
    bool takesEdits() const;
    /// True while the screen puts a text in itself.
    bool isApplyingOwnText() const { return m_applyingOwnText; }

    /// Hands the edit road's text and title to the service (nothing for a text the screen puts in itself).
    void send(const QString &text, const QString &title);
    /// The user typed: reported while presence runs.
    void userDidType();
    /// Reports the caret, or the selection's ends, while presence runs.
    void selectionChanged(const TextRange &range);

    /// Places the presence bar in the top trailing corner of the area (the editor's, below the banner).
    void layout(const QRect &area);

private:
    CollaborationService *service() const;
    void applyRemoteContent(const QString &documentId, const QString &text, qint64 version);
    QCoro::Task<void> fetchSharedDocument(QString documentId);
    /// Puts the text in the editor as the screen's own change, then the document's versions.
    void applyOwnText(const QString &text, qint64 version);
    void showPresence();
    void followSharing();

    AppState &m_appState;
    DocumentEditorView &m_screen;
    PresenceIndicatorsBar *m_bar;
    QString m_documentId;
    bool m_applyingOwnText = false;
    /// Where the bar was last placed in.
    QRect m_area;
};

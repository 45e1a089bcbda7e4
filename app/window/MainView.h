#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class Document;
class DocumentEditorView;
class DocumentNavigator;
class QStackedWidget;

/// The main window's content once a user is signed in: the document navigator beside the editor screen of the
/// selected document, or a placeholder while none is selected.
class MainView : public QWidget
{
    Q_OBJECT

public:
    explicit MainView(AppState &appState, QWidget *parent = nullptr);

    DocumentNavigator *navigator() const { return m_navigator; }
    DocumentEditorView *editor() const { return m_editor; }
    /// Opens the document with the id when the library holds it.
    void openDocument(const QUuid &id);

private:
    void showDocument(Document *document);
    void observeApplicationState();
    void observeNotifications();

    AppState &m_appState;
    DocumentNavigator *m_navigator;
    QPointer<Document> m_shownDocument;
    DocumentEditorView *m_editor;
    QStackedWidget *m_detail;
};

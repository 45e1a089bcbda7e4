#pragma once

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class Document;
class QVBoxLayout;

/// The list that opens above the composer while an @-word is typed: the focused document's voice transcript,
/// when it has one and the search fits the word "transcript", and up to ten matching documents. It reports the
/// choice and changes nothing itself.
class MentionPickerView : public QWidget
{
    Q_OBJECT

public:
    explicit MentionPickerView(QWidget *parent = nullptr);

    /// Shows the picker for the search over the library and the focused document.
    void showFor(const QString &searchText, const QList<Document *> &documents,
                 const std::optional<QUuid> &activeDocumentId);

    QString searchText() const { return m_searchText; }
    /// The documents listed, in order.
    QList<Document *> shownDocuments() const;
    bool showsTranscriptRow() const { return m_showsTranscript; }
    /// Whether "No matching items" is shown.
    bool showsNoMatch() const { return m_showsNoMatch; }

    /// Whether the focused document has a transcript file.
    static bool hasTranscript(const std::optional<QUuid> &activeDocumentId);

Q_SIGNALS:
    void documentSelected(Document *document);
    void transcriptSelected();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeRow(const QString &title, const QString &detail, const QString &symbol, const QColor &symbolColor);

    QString m_searchText;
    QList<QPointer<Document>> m_documents;
    bool m_showsTranscript = false;
    bool m_showsNoMatch = false;
    QVBoxLayout *m_rows;
};

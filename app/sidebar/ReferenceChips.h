#pragma once

#include "app/import-export/FileExtractionService.h"

#include <QWidget>

/// A removable capsule of the composer that shows what the next message carries: an attached file, a mentioned
/// document, or the transcript. Only its remove button acts.
class ReferenceChip : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { file, mention, transcript };

    /// A file's chip: its icon by extension, its name and the status suffix.
    static ReferenceChip *file(const QString &fileName, FileExtractionService::ProcessingStatus status);
    /// "@" and the document's title.
    static ReferenceChip *mention(const QString &title);
    /// "@transcript".
    static ReferenceChip *transcript();

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }

    /// The icon's name of a file by its extension: "doc.text.fill" for PDF, "doc.richtext.fill" for Word,
    /// "doc.plaintext.fill" for text and markdown, "doc.fill" otherwise.
    static QString fileSymbol(const QString &fileName);
    /// " (summarized)", " (chunked)", or nothing for a whole text.
    static QString statusSuffix(FileExtractionService::ProcessingStatus status);

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    /// symbol names the icon (none when empty); the icon shows its glyph and is named by it.
    ReferenceChip(Kind kind, const QString &symbol, const QString &text, const QColor &color, QWidget *parent = nullptr);

    Kind m_kind;
    QString m_text;
    QColor m_color;
};

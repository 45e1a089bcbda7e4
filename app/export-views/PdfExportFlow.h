#pragma once

#include "Models/PDFPageSize.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class ImageStorageService;
class PDFExportSettingsView;
class PDFService;
class QWidget;

/// The road from the export sheet to a written PDF file: the pictures of the text's image blocks are loaded, the
/// PDF is rendered, a save dialog in the Documents folder offers the chosen name, and the file is written whole or
/// not at all. A failure is said in a message over the window; no failure changes the document.
class PdfExportFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    /// Begins the message of an export that failed; the reason follows.
    static inline const QString saveFailedPrefix = QStringLiteral("The PDF could not be saved: ");

    /// The dialogs and messages open over the window; without a PDF service the flow makes its own.
    PdfExportFlow(ImageStorageService &images, QWidget *window, PDFService *pdf = nullptr, QObject *parent = nullptr);

    /// Opens the sheet for the document, window-modal; its Export runs an export of the text the function gives at
    /// that moment.
    PDFExportSettingsView *openSheet(const QString &documentTitle, std::function<QString()> currentText);
    /// Loads the pictures, renders the text and offers to save it under the file name.
    QCoro::Task<void> exportPDF(PDFPageSize pageSize, QString fileName, QString text, QString title);
    /// The pictures of the text's image blocks by storage id, loaded one after another by block id; a block whose
    /// picture does not load is left out, and a later block with the same storage id wins.
    QCoro::Task<QHash<QString, QImage>> loadImagesForExport(QString text);
    /// Opens the save dialog for the PDF in the Documents folder (the home folder without one) with the file name
    /// prefilled.
    void presentSavePanel(const QString &fileName, const QByteArray &data);
    /// Writes the PDF to the path through a temporary file; on failure shows and keeps the message. True when
    /// written.
    bool writeExportedPDF(const QString &path, const QByteArray &data);

    /// The message of the last failed export; empty after one that succeeded.
    QString errorMessage() const { return m_errorMessage; }

Q_SIGNALS:
    void errorMessageChanged(const QString &message);
    /// The PDF was written to the path.
    void saved(const QString &path);

private:
    void fail(const QString &reason);
    void setErrorMessage(const QString &message);

    PDFService *m_pdf;
    ImageStorageService &m_images;
    QPointer<QWidget> m_window;
    QString m_errorMessage;
};

/*
 * Carries an export from the sheet to a file in a chain of steps that do not block the window. The
 * sheet's signal starts a coroutine that waits for the pictures and then for the rendering; the
 * save dialog follows, and the path chosen there leads to the write. The flow may be destroyed
 * during a wait, so the coroutines check a guarded pointer before touching members again. Failures
 * that stop the export end in one place, which keeps the message and shows it, while cancelling
 * the save dialog ends the export without a message.
 */
#include "app/export-views/PdfExportFlow.h"

#include "app/backend/ImageStorageService.h"
#include "app/export-views/PDFExportSettingsView.h"
#include "app/import-export/PDFService.h"
#include "app/import-export/PdfExportNames.h"

#include "Models/KVMLParser.h"
#include "platform/DurableFile.h"
#include "platform/DurableWriteError.h"
#include "platform/Error.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

// A PDF service made here is a child of the flow and goes with it; one passed in stays the
// caller's and, like the image storage, must outlive the flow's use of it.
PdfExportFlow::PdfExportFlow(ImageStorageService &images, QWidget *window, PDFService *pdf, QObject *parent)
    : QObject(parent)
    , m_pdf(pdf ? pdf : new PDFService(nullptr, this))
    , m_images(images)
    , m_window(window)
{
}

PDFExportSettingsView *PdfExportFlow::openSheet(const QString &documentTitle, std::function<QString()> currentText)
{
    auto *sheet = new PDFExportSettingsView(documentTitle, m_window);
    // The sheet deletes itself once closed, so the returned pointer must not be kept beyond that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &PDFExportSettingsView::exportRequested, this,
            [this, documentTitle, currentText](const PDFPageSize &pageSize, const QString &fileName) {
                // The text is fetched now, not when the sheet opened. The returned task is
                // dropped: it has already started and runs on without being awaited.
                exportPDF(pageSize, fileName, currentText(), documentTitle);
            });
    sheet->open();
    return sheet;
}

// The parameters are taken by value because the coroutine goes on after its caller has returned,
// when references could dangle.
QCoro::Task<void> PdfExportFlow::exportPDF(PDFPageSize pageSize, QString fileName, QString text, QString title)
{
    const QPointer<PdfExportFlow> self(this);
    QByteArray data;
    try {
        QHash<QString, QImage> images = co_await loadImagesForExport(text);
        if (!self)
            co_return;
        data = co_await m_pdf->exportDocument(text, pageSize, title, std::move(images));
    } catch (const FolivoError &error) {
        // If the flow is gone the error is dropped, since fail needs its members.
        if (self)
            fail(error.message());
        co_return;
    } catch (const std::exception &error) {
        // Nothing goes unsaid: whatever stopped the export is shown.
        if (self)
            fail(QString::fromLocal8Bit(error.what()));
        co_return;
    }
    if (self)
        presentSavePanel(fileName, data);
}

QCoro::Task<QHash<QString, QImage>> PdfExportFlow::loadImagesForExport(QString text)
{
    const QPointer<PdfExportFlow> self(this);
    QHash<QString, QImage> images;
    for (const ImageAttachmentModel &block : KVMLParser::parse(text).images) {
        try {
            // Loaded by block id but stored by storage id. Errors other than FolivoError leave the
            // loop and reach the handlers in exportPDF.
            QImage picture = co_await m_images.loadImage(Uuid::text(block.id));
            if (!self)
                co_return images;
            if (!picture.isNull())
                images.insert(block.storageId, picture);
        } catch (const FolivoError &) {
            // A picture that does not load leaves its block's space blank in the PDF.
        }
    }
    co_return images;
}

void PdfExportFlow::presentSavePanel(const QString &fileName, const QByteArray &data)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    auto *dialog =
        new QFileDialog(m_window, tr("Export as PDF"), QDir(folder).filePath(PdfExportNames::safeFilename(fileName)),
                        tr("PDF documents (*.pdf)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending gets one: "Report" is saved as "Report.pdf".
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The handler holds its own QByteArray, because open returns at once and the path arrives
    // later.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, data](const QString &path) { writeExportedPDF(path, data); });
    dialog->open();
}

bool PdfExportFlow::writeExportedPDF(const QString &path, const QByteArray &data)
{
    try {
        // A file to hand on: readable as the user's umask says, not private like the program's own files.
        DurableFile::write(path, data, DurableFile::Access::handedOn);
    } catch (const DurableWriteError &error) {
        fail(error.reason());
        return false;
    }
    setErrorMessage(QString());
    Q_EMIT saved(path);
    return true;
}

void PdfExportFlow::fail(const QString &reason)
{
    // Set first, because the box below shows the stored message with its prefix.
    setErrorMessage(saveFailedPrefix + reason);
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Export as PDF"), m_errorMessage, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void PdfExportFlow::setErrorMessage(const QString &message)
{
    // Two equal failures in a row give one change signal, though fail still shows a box for each.
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged(message);
}

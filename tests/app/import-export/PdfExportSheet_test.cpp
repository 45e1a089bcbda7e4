/*
 * Checks the PDF export from the settings sheet down to the file on disk. The sheet tests click
 * its widgets, then read its state back or look at what an Exports recorder caught from
 * exportRequested: a page size and a file name. The flow tests call writeExportedPDF and
 * loadImagesForExport directly, with pictures that the test itself put into the image store's disk
 * cache. Their fixture builds server, connector, gateway, store, window and flow in that order,
 * because later parts are handed earlier ones, and takes them down in reverse.
 */
#include "app/backend/ImageStorageService.h"
#include "app/backend/support/TestGateway.h"
#include "app/export-views/PDFExportSettingsView.h"
#include "app/export-views/PageSizeChip.h"
#include "app/export-views/PdfExportFlow.h"

#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Models/ImageAttachmentModel.h"
#include "platform/DurableFile.h"
#include "platform/PrivateFiles.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "server/BackendServer.h"
#include "support/RunTask.h"
#include "support/SmallFilesystem.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

/// What the sheet handed over, one entry per Export.
struct Exports
{
    // The connection has no context object, so it lasts as long as the sheet and keeps using this
    // recorder's address. Declare the recorder after the sheet, do not copy or move it, and
    // trigger no export once it is gone.
    explicit Exports(PDFExportSettingsView &sheet)
    {
        QObject::connect(&sheet, &PDFExportSettingsView::exportRequested,
                         [this](const PDFPageSize &size, const QString &name) {
                             calls.append({size, name});
                         });
    }
    qsizetype count() const { return calls.size(); }

    QList<std::pair<PDFPageSize, QString>> calls;
};

/// The chip titles shown as selected.
QStringList selectedChips(const PDFExportSettingsView &sheet)
{
    // Returning a list rather than one title lets a comparison catch two chips selected at once as
    // well as none.
    QStringList titles;
    for (const PageSizeChip *chip : sheet.chips()) {
        if (chip->isSelected())
            titles.append(chip->text());
    }
    return titles;
}

TEST(PdfExportSheet, StartsWithTheTitlesNameOnA4)
{
    PDFExportSettingsView sheet(QStringLiteral("Notes.md"));
    EXPECT_EQ(sheet.filename(), QStringLiteral("Notes"));
    EXPECT_EQ(selectedChips(sheet), QStringList{QStringLiteral("A4")});
    EXPECT_FALSE(sheet.useCustomSize());
    EXPECT_TRUE(sheet.exportButton()->isEnabled());
    QStringList titles;
    for (const PageSizeChip *chip : sheet.chips())
        titles.append(chip->text());
    // Other tests pick chips by position and rest on this order: chips()[2] is Letter and
    // chips()[3] is Legal.
    EXPECT_EQ(titles, (QStringList{"A4", "A5", "Letter", "Legal"}));
}

struct ExportNameCase
{
    const char *name;
    QString typed;
    QString exported;
};

class PdfExportSheetName : public ::testing::TestWithParam<ExportNameCase>
{
};

TEST_P(PdfExportSheetName, ExportHandsOverTheNameEndingInPdfAndCloses)
{
    PDFExportSettingsView sheet(QStringLiteral("Doc"));
    // Without this the last check would prove nothing, since a sheet that was never shown is not
    // visible either.
    sheet.show();
    Exports exported(sheet);
    // Letter differs from the A4 the sheet starts with, so the size check below shows that the
    // click reached the export.
    sheet.chips()[2]->click();
    sheet.filenameField()->setText(GetParam().typed);
    sheet.exportButton()->click();
    ASSERT_EQ(exported.count(), 1);
    EXPECT_EQ(exported.calls[0].first, PDFPageSize::letter());
    EXPECT_EQ(exported.calls[0].second, GetParam().exported);
    EXPECT_FALSE(sheet.isVisible());
}

// The ending is compared with case: "Report.pdf" stays as it is, while "Report.PDF" becomes
// "Report.PDF.pdf". Three spaces count as a name and are not trimmed, unlike the empty name, which
// disables the button.
INSTANTIATE_TEST_SUITE_P(Cases, PdfExportSheetName,
                         ::testing::Values(ExportNameCase{"appended", "Report", "Report.pdf"},
                                           ExportNameCase{"kept", "Report.pdf", "Report.pdf"},
                                           ExportNameCase{"caseMatters", "Report.PDF", "Report.PDF.pdf"},
                                           ExportNameCase{"onlySpaces", "   ", "   .pdf"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PdfExportSheet, CustomDefaultsAreLetterInPointsWithNoChipSelected)
{
    PDFExportSettingsView sheet(QStringLiteral("Doc"));
    sheet.show();
    Exports exported(sheet);
    sheet.customToggle()->click();
    EXPECT_TRUE(sheet.useCustomSize());
    EXPECT_TRUE(selectedChips(sheet).isEmpty());
    // A child of a hidden window is never visible, so this check has meaning because the sheet was
    // shown first.
    EXPECT_FALSE(sheet.invalidDimensionsLabel()->isVisible());
    // Each side's caption is shown above its field.
    QCoreApplication::sendPostedEvents(); // lays the shown fields out
    // Each caption is found as the label whose text equals the field's placeholder. The buddy
    // check then ties it to this very field, so swapped captions would fail.
    for (QLineEdit *field : {sheet.customWidthField(), sheet.customHeightField()}) {
        const QList<QLabel *> labels = sheet.findChildren<QLabel *>();
        const auto caption = std::find_if(labels.begin(), labels.end(), [field](QLabel *label) {
            return label->text() == field->placeholderText();
        });
        ASSERT_NE(caption, labels.end()) << field->placeholderText().toStdString();
        EXPECT_TRUE((*caption)->isVisible());
        EXPECT_EQ((*caption)->buddy(), field);
        // Both points are mapped into the sheet's coordinates, so the comparison holds whatever
        // the parents of the two widgets are. The caption's bottom edge may touch the field's top
        // edge but not lie below it.
        EXPECT_LE((*caption)->mapTo(&sheet, QPoint(0, (*caption)->height())).y(), field->mapTo(&sheet, QPoint()).y());
    }
    EXPECT_EQ(sheet.customWidthField()->placeholderText(), QStringLiteral("Width"));
    EXPECT_EQ(sheet.customHeightField()->placeholderText(), QStringLiteral("Height"));
    sheet.exportButton()->click();
    ASSERT_EQ(exported.count(), 1);
    // The fields were left untouched, so this is their default converted at 72 points to the inch:
    // 8.5 * 72 = 612 and 11 * 72 = 792.
    EXPECT_EQ(exported.calls[0].first.size(), QSizeF(612, 792));
}

struct DimensionCase
{
    const char *name;
    QString width;
    bool valid;
};

class PdfExportSheetDimensions : public ::testing::TestWithParam<DimensionCase>
{
};

TEST_P(PdfExportSheetDimensions, InvalidWidthShowsTheLimitsAndDisablesExport)
{
    PDFExportSettingsView sheet(QStringLiteral("Doc"));
    sheet.show();
    sheet.customToggle()->click();
    // The height keeps its default, so the outcome depends on the width alone.
    sheet.customWidthField()->setText(GetParam().width);
    EXPECT_EQ(sheet.invalidDimensionsLabel()->isVisible(), !GetParam().valid);
    // The text is compared for valid widths too, so the label has to hold it even while it is
    // hidden.
    EXPECT_EQ(sheet.invalidDimensionsLabel()->text(), QStringLiteral("Invalid dimensions (min: 1 in, max: 50 in)"));
    EXPECT_EQ(sheet.exportButton()->isEnabled(), GetParam().valid);
}

// Both limits are part of the valid range: 1 and 50 pass, 0.5 and 51 do not. A decimal comma, a
// leading space and an empty field are refused rather than read leniently.
INSTANTIATE_TEST_SUITE_P(Cases, PdfExportSheetDimensions,
                         ::testing::Values(DimensionCase{"half", "0.5", false}, DimensionCase{"fiftyOne", "51", false},
                                           DimensionCase{"comma", "8,5", false},
                                           DimensionCase{"leadingSpace", " 8", false},
                                           DimensionCase{"empty", "", false}, DimensionCase{"one", "1", true},
                                           DimensionCase{"fifty", "50", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PdfExportSheet, ChipTurnsTheCustomSizeOffAndKeepsTheTypedSides)
{
    PDFExportSettingsView sheet(QStringLiteral("Doc"));
    sheet.show();
    sheet.customToggle()->click();
    sheet.customWidthField()->setText(QStringLiteral("3"));
    sheet.chips()[3]->click();
    EXPECT_FALSE(sheet.useCustomSize());
    EXPECT_FALSE(sheet.customToggle()->isChecked());
    EXPECT_EQ(selectedChips(sheet), QStringList{QStringLiteral("Legal")});
    // Switching back must bring up the typed 3, not the default width: choosing a chip leaves the
    // fields' contents alone.
    sheet.customToggle()->click();
    EXPECT_EQ(sheet.customWidthField()->text(), QStringLiteral("3"));
}

TEST(PdfExportSheet, EmptyNameDisablesExportAndCancelExportsNothing)
{
    PDFExportSettingsView sheet(QStringLiteral("Doc"));
    sheet.show();
    Exports exported(sheet);
    sheet.filenameField()->setText(QString());
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    sheet.cancelButton()->click();
    EXPECT_EQ(exported.count(), 0);
    EXPECT_FALSE(sheet.isVisible());
}

/// The export road with an image store on an embedded server that no user is signed in to: pictures come from the
/// disk cache or not at all.
class PdfExportFlowTest : public TempFoldersTest
{
protected:
    // The base class comes first because dataDir() is used right after it for the server and cache
    // folders.
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        convex = makeTestGateway(QStringLiteral("local:"), *connector);
        images = std::make_unique<ImageStorageService>(*convex, QDir(dataDir()).filePath(QStringLiteral("cache")));
        window = std::make_unique<QWidget>();
        flow = std::make_unique<PdfExportFlow>(*images, window.get());
    }

    void TearDown() override
    {
        // The flow goes before the window and the store it was given, and the store before the
        // gateway it refers to.
        flow.reset();
        window.reset();
        images.reset();
        convex.reset();
        // Carries out the deleteLater calls still pending in this thread while the connector and
        // the server exist. Moved below their resets, objects waiting for deletion could outlive
        // what they use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        connector.reset();
        server.reset();
        TempFoldersTest::TearDown();
    }

    // The two ids play different parts: the picture is cached on disk under the text of id, while
    // the loaded pictures are keyed by storageId.
    static QString imageBlock(const QUuid &id, const QString &storageId)
    {
        return ImageAttachmentModel(id, storageId, QSizeF(100, 50), QSizeF(100, 50), QPointF(), 8, QString(), {})
            .kvmlBlock();
    }

    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    std::shared_ptr<ConvexService> convex;
    std::unique_ptr<ImageStorageService> images;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<PdfExportFlow> flow;
};

TEST_F(PdfExportFlowTest, FailedWriteShowsWhyAndLeavesNoFile)
{
    // The folder is never created, so the file cannot be opened for writing.
    const QString path = QDir(documentsDir()).filePath(QStringLiteral("missing folder/Report.pdf"));
    EXPECT_FALSE(flow->writeExportedPDF(path, QByteArray("%PDF-1.4")));
    EXPECT_TRUE(flow->errorMessage().startsWith(QStringLiteral("The PDF could not be saved: ")));
    // Being longer than the prefix means that a reason follows it.
    EXPECT_GT(flow->errorMessage().size(), PdfExportFlow::saveFailedPrefix.size());
    // The box is found among the window's children, so it has to be parented to the window the
    // flow was given.
    const auto boxes = window->findChildren<QMessageBox *>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->text(), flow->errorMessage());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(PdfExportFlowTest, OnAFullDiskTheExportFailsAndTheEarlierPdfStays)
{
    SmallFilesystem disk;
    // A small file system cannot be set up everywhere; the test is then skipped with the reason
    // instead of failing.
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    const QString path = QDir(disk.path()).filePath(QStringLiteral("Report.pdf"));
    ASSERT_TRUE(flow->writeExportedPDF(path, QByteArray("%PDF-1.4 earlier")));
    disk.fill();

    // The 8192 bytes no longer fit, as fill() has used up the space. The earlier PDF has to
    // survive, so it must not be emptied before the new content is fully written.
    EXPECT_FALSE(flow->writeExportedPDF(path, QByteArray(8192, 'p')));

    EXPECT_EQ(flow->errorMessage(), QStringLiteral("The PDF could not be saved: No space left on device"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.4 earlier"));
    // Besides the filler and the earlier PDF no listed file may remain, such as a half-written
    // one. The order is QDir's default, by name without regard to case, which puts "filler" before
    // "Report.pdf".
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), (QStringList{QStringLiteral("filler"), QStringLiteral("Report.pdf")}));
}

TEST_F(PdfExportFlowTest, AnExportFollowsTheUsersUmaskWhileTheProgramsOwnFilesStayPrivate)
{
    // As the program starts: the user's umask is 022, and the program narrows its own.
    const mode_t before = ::umask(022);
    PrivateFiles::narrowUmask();
    // The umask belongs to the whole process, so it is put back even when an ASSERT leaves the
    // test early; otherwise later tests would create files under the narrowed one.
    const auto restore = qScopeGuard([before] { ::umask(before); });
    const auto modeOf = [](const QString &path) {
        struct stat status = {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        // Masking with 0777 drops the file type bits that st_mode also carries.
        return status.st_mode & 0777;
    };

    const QString exported = QDir(documentsDir()).filePath(QStringLiteral("Handed on.pdf"));
    ASSERT_TRUE(flow->writeExportedPDF(exported, QByteArray("%PDF-1.4")));
    // A new file asks for 0666, and the user's 022 takes away write access for group and others:
    // 0666 & ~022 = 0644. The narrowed umask must not show here.
    EXPECT_EQ(modeOf(exported), 0644u);
    const QString own = QDir(dataDir()).filePath(QStringLiteral("own.md"));
    DurableFile::write(own, QByteArray("notes"));
    EXPECT_EQ(modeOf(own), 0600u) << "the program's own files stay private";

    // This sets 0640, which is neither the 0644 of a new export nor the private 0600, so finding
    // it again after the second write means it was carried over from the replaced file.
    ASSERT_TRUE(QFile::setPermissions(exported, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    ASSERT_TRUE(flow->writeExportedPDF(exported, QByteArray("%PDF-1.4 again")));
    EXPECT_EQ(modeOf(exported), 0640u) << "a replaced export keeps its mode";
}

TEST_F(PdfExportFlowTest, WriteReplacesTheFileWholeAndClearsTheMessage)
{
    const QString path = QDir(documentsDir()).filePath(QStringLiteral("Report.pdf"));
    // This write fails on purpose to leave an error message behind; otherwise the check for an
    // empty message below would pass without any clearing.
    flow->writeExportedPDF(QDir(documentsDir()).filePath(QStringLiteral("no/such.pdf")), QByteArray("x"));
    // The spy starts after the failed write, so the count of 2 stands for the two successful ones.
    QSignalSpy saved(flow.get(), &PdfExportFlow::saved);
    EXPECT_TRUE(flow->writeExportedPDF(path, QByteArray("%PDF-1.4 first")));
    // The second content is shorter, 11 bytes after 14, so leftovers of the first would show at
    // the end of the file.
    EXPECT_TRUE(flow->writeExportedPDF(path, QByteArray("%PDF second")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("%PDF second"));
    EXPECT_TRUE(flow->errorMessage().isEmpty());
    EXPECT_EQ(saved.count(), 2);
}

TEST_F(PdfExportFlowTest, PicturesAreKeyedByStorageIdTheLaterBlockWinsAndAFailedLoadIsLeftOut)
{
    const QUuid first = Uuid::random();
    const QUuid second = Uuid::random();
    const QUuid missing = Uuid::random();
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    runTask(images->storeInDiskCache(red, Uuid::text(first)));
    runTask(images->storeInDiskCache(blue, Uuid::text(second)));
    // Two blocks share one storage id but have different cached pictures, red first and blue
    // second. The third block's picture was never cached, and with nobody signed in it cannot be
    // loaded.
    const QString text = imageBlock(first, QStringLiteral("shared")) + QStringLiteral("\n\ntext\n\n")
                         + imageBlock(second, QStringLiteral("shared")) + QStringLiteral("\n\n")
                         + imageBlock(missing, QStringLiteral("gone"));
    const QHash<QString, QImage> loaded = runTask(flow->loadImagesForExport(text));
    // The missing picture leaves no entry at all, not even one with a null image, and does not
    // make the whole load fail.
    ASSERT_EQ(loaded.keys(), QStringList{QStringLiteral("shared")});
    EXPECT_EQ(loaded.value(QStringLiteral("shared")).pixelColor(0, 0), QColor(Qt::blue));
}

} // namespace

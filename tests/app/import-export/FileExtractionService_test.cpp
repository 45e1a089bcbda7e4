/*
 * Runs text extraction on real files: plain text and Markdown, PDFs drawn with Qt, and Word files
 * packed as zip archives. Most tests write a file into the fixture's temporary directory, run the
 * asynchronous extraction to its end, and compare either the result or the message of the error it
 * throws. The tables cover length limits, file extensions and size limits, and a few tests call
 * the text, Word and status helpers directly. The PDF that exceeds the page budget lives outside
 * the fixture.
 */
#include "app/import-export/DocxText.h"
#include "app/import-export/FileExtractionError.h"
#include "app/import-export/FileExtractionService.h"
#include "platform/Graphemes.h"
#include "support/RunTask.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <zip.h>

namespace {
using Status = FileExtractionService::ProcessingStatus;

const QString marker = QStringLiteral("\n\n[Content truncated - file too large]");

class FileExtractionTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The QFile is destroyed on return, which flushes and closes it, so the caller can read
        // the path at once.
        return file.fileName();
    }

    // A zip archive with the given entries, each compressed with deflate.
    QString writeZip(const QString &name, const QList<std::pair<const char *, QByteArray>> &entries) const
    {
        const QString file = path(name);
        int error = 0;
        zip_t *archive = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(archive, nullptr);
        for (const auto &[entryName, bytes] : entries) {
            // The final 0 tells libzip not to free the buffer. It reads the bytes only in
            // zip_close, so the entries must stay alive until then; the caller's list does, as it
            // outlasts this call.
            zip_source_t *source = zip_source_buffer(archive, bytes.constData(), bytes.size(), 0);
            EXPECT_GE(zip_file_add(archive, entryName, source, ZIP_FL_OVERWRITE), 0);
        }
        EXPECT_EQ(zip_close(archive), 0);
        return file;
    }

    // The body is inserted as it stands, so callers must supply finished markup with its entities
    // already escaped.
    QString writeDocx(const QString &name, const QByteArray &body) const
    {
        const QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document><w:body>" + body + "</w:body></w:document>";
        return writeZip(name, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
    }

    // The null second argument means that no service is at hand to shorten long text, so it is cut
    // instead.
    static FileExtractionService::ExtractionResult extract(const QString &file)
    {
        return runTask(FileExtractionService::extractText(file, nullptr));
    }

    // The message of the FileExtractionError the extraction throws, or "no error".
    static QString failure(const QString &file)
    {
        // Only FileExtractionError is turned into a message; any other exception leaves this
        // function and fails the test.
        try {
            extract(file);
        } catch (const FileExtractionError &error) {
            return error.message();
        }
        return QStringLiteral("no error");
    }

private:
    // Each test has its own fixture object and so its own directory, removed with its files
    // afterwards; tests can reuse file names freely.
    QTemporaryDir m_dir;
};

// --- Lengths: counted and cut in user-perceived characters, never UTF-16 units.

struct LengthCase
{
    const char *name;
    // One user-perceived character, which may take several UTF-16 units.
    QString character;
    qsizetype count;
    bool cut;
};

class ExtractionLengthTest : public FileExtractionTest, public ::testing::WithParamInterface<LengthCase>
{
};

TEST_P(ExtractionLengthTest, PassesShortTextWholeAndCutsLongTextWithoutService)
{
    const LengthCase &c = GetParam();
    const QString text = c.character.repeated(c.count);
    const auto result = extract(writeFile(QStringLiteral("notes.txt"), text.toUtf8()));
    EXPECT_EQ(result.fileName, QStringLiteral("notes.txt"));
    // Cutting changes neither field: the status stays fullText, and extractedLength is the length
    // before the cut, for example 32004 although only 32000 characters are kept.
    EXPECT_EQ(result.status, Status::fullText);
    EXPECT_EQ(result.extractedLength, c.count);
    if (c.cut) {
        EXPECT_EQ(result.content, c.character.repeated(32000) + marker);
        // Counting again shows that the cut split no character and that the marker did not merge
        // with the last one.
        EXPECT_EQ(Graphemes::count(result.content), 32000 + Graphemes::count(marker));
    } else {
        EXPECT_EQ(result.content, text);
    }
}

// The boundary lies between 32003 and 32004 characters. "e" with a combining accent takes two
// UTF-16 units, so 32003 of them make 64006 units and still pass whole. The emoji takes five
// units, and a cut by units could break it apart.
INSTANTIATE_TEST_SUITE_P(Limits, ExtractionLengthTest,
                         ::testing::Values(LengthCase{"ascii32003", QStringLiteral("a"), 32003, false},
                                           LengthCase{"ascii32004", QStringLiteral("a"), 32004, true},
                                           LengthCase{"combining32003", QStringLiteral("e\u0301"), 32003, false},
                                           LengthCase{"combining32004", QStringLiteral("e\u0301"), 32004, true},
                                           LengthCase{"emoji32004", QStringLiteral("\U0001F469\u200D\U0001F4BB"), 32004,
                                                      true},
                                           LengthCase{"ascii128004", QStringLiteral("b"), 128004, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Kinds of file.

struct KindCase
{
    const char *name;
    const char *fileName;
    // What failure() should return, so "no error" stands for a successful extraction.
    const char *error;
};

class ExtractionKindTest : public FileExtractionTest, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(ExtractionKindTest, ChoosesTheReaderByTheExtensionInAnyCase)
{
    const KindCase &c = GetParam();
    // Every file holds the same plain words whatever its extension. The PDF and Word readers
    // therefore fail, each with its own message, which shows that the extension and not the
    // content chose the reader.
    const QString file = writeFile(QString::fromUtf8(c.fileName), "plain words");
    EXPECT_EQ(failure(file), QString::fromUtf8(c.error));
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, ExtractionKindTest,
    ::testing::Values(KindCase{"markdownMixedCase", "notes.Md", "no error"}, KindCase{"text", "notes.text", "no error"},
                      KindCase{"markdown", "notes.markdown", "no error"},
                      KindCase{"upperPdfNotAPdf", "scan.PDF", "Extraction failed: Failed to extract text from PDF"},
                      KindCase{"rtf", "letter.RTF", "Unsupported file type: .RTF"},
                      KindCase{"noExtension", "README", "Unsupported file type: ."},
                      KindCase{"docxNotAZip", "report.docx", "Extraction failed: Failed to unzip file"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FileKind, MapsEveryExtensionLowerCased)
{
    using Kind = FileExtractionService::FileKind;
    // The extension is passed without its dot.
    EXPECT_EQ(FileExtractionService::fileKind(QStringLiteral("PDF")), Kind::pdf);
    EXPECT_EQ(FileExtractionService::fileKind(QStringLiteral("TXT")), Kind::plainText);
    EXPECT_EQ(FileExtractionService::fileKind(QStringLiteral("MarkDown")), Kind::markdown);
    EXPECT_EQ(FileExtractionService::fileKind(QStringLiteral("Docx")), Kind::docx);
    EXPECT_EQ(FileExtractionService::fileKind(QStringLiteral("doc")), std::nullopt);
    EXPECT_EQ(FileExtractionService::fileKind(QString()), std::nullopt);
}

TEST(ProcessingStatus, RoundTripsThroughItsRawValue)
{
    for (auto status : {Status::fullText, Status::summarized, Status::chunkedSummary})
        EXPECT_EQ(FileExtractionService::statusFromRawValue(FileExtractionService::rawValue(status)), status);
    EXPECT_EQ(FileExtractionService::rawValue(Status::chunkedSummary), QStringLiteral("chunkedSummary"));
    // Raw values are matched with case, unlike file extensions.
    EXPECT_EQ(FileExtractionService::statusFromRawValue(QStringLiteral("FullText")), std::nullopt);
}

// --- Size limits, checked before a file is read (the files are sparse).

struct SizeLimitCase
{
    const char *name;
    const char *fileName;
    qint64 limit;
};

class ExtractionSizeLimitTest : public FileExtractionTest, public ::testing::WithParamInterface<SizeLimitCase>
{
};

TEST_P(ExtractionSizeLimitTest, RefusesAFileOverItsSizeLimitWithoutReadingIt)
{
    QFile file(path(QString::fromUtf8(GetParam().fileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that must be refused. Growing the file by
    // resize avoids writing all that data.
    ASSERT_TRUE(file.resize(GetParam().limit + 1));
    file.close();
    EXPECT_EQ(failure(file.fileName()), QStringLiteral("Extraction failed: File too large"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExtractionSizeLimitTest,
                         ::testing::Values(SizeLimitCase{"text", "huge.txt", FileExtractionService::maxTextFileBytes},
                                           SizeLimitCase{"pdf", "huge.pdf", FileExtractionService::maxPdfFileBytes}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Text files.

TEST_F(FileExtractionTest, ReadsATextFileOfExactlyTheSizeLimit)
{
    QFile file(path(QStringLiteral("full.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(FileExtractionService::maxTextFileBytes));
    file.close();
    // Calls the reader directly, since a full extraction would cut the text. The file is all zero
    // bytes, so its size is the same number in bytes and in decoded characters.
    EXPECT_EQ(FileExtractionService::readTextFile(file.fileName()).size(), FileExtractionService::maxTextFileBytes);
}

TEST_F(FileExtractionTest, AMissingTextFileFailsWithTheReadError)
{
    // path() only builds a name, so nothing exists there. Just the start of the message is
    // compared; the detail after the colon is left open.
    EXPECT_TRUE(failure(path(QStringLiteral("gone.txt")))
                    .startsWith(QStringLiteral("Extraction failed: Failed to read text file: ")));
}

TEST_F(FileExtractionTest, AFileTheUserMayNotReadIsDenied)
{
    const QString file = writeFile(QStringLiteral("private.txt"), "secret");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
    // Some users, such as root, can read a file despite its permissions. The denial cannot be
    // provoked for them, so the test is skipped.
    if (QFile readable(file); readable.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads every file";
    EXPECT_EQ(failure(file), QStringLiteral("Access to file denied"));
}

// --- PDF files, written here with Qt's PDF writer.

TEST_F(FileExtractionTest, ReadsTheTextOfEveryPdfPageInOrder)
{
    const QString file = path(QStringLiteral("two pages.pdf"));
    {
        // The inner block matters: the painter is destroyed before the writer, which ends the
        // painting and completes the PDF before it is read.
        QPdfWriter writer(file);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
        painter.drawText(QPointF(500, 1000), QStringLiteral("First page"));
        writer.newPage();
        painter.drawText(QPointF(500, 1000), QStringLiteral("Second page"));
    }
    const auto result = extract(file);
    EXPECT_EQ(result.fileName, QStringLiteral("two pages.pdf"));
    const qsizetype first = result.content.indexOf(QStringLiteral("First page"));
    const qsizetype second = result.content.indexOf(QStringLiteral("Second page"));
    EXPECT_GE(first, 0) << result.content.toStdString();
    // As the first index is not negative, this also fails when the second page is missing, where
    // indexOf gives -1.
    EXPECT_GT(second, first) << result.content.toStdString();
    EXPECT_TRUE(result.content.endsWith(u'\n'));
}

/// A PDF one page longer than the page budget, each page with the line "Page <number>"; written once.
QString longPdf()
{
    // Static and declared before the file, so the directory exists when the PDF is written and
    // lasts until the program ends.
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString path = dir.filePath(QStringLiteral("long.pdf"));
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
        for (int page = 1; page <= FileExtractionService::maxPdfPages + 1; ++page) {
            // The writer starts on its first page; calling newPage for page 1 would leave a blank
            // page and shift the count.
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(500, 1000), QStringLiteral("Page %1").arg(page));
        }
        return path;
    }();
    return file;
}

TEST(LongPdf, IsReadOffTheUiThreadAndCutAtThePageBudget)
{
    const QString file = longPdf();
    int ticks = 0;
    QTimer timer;
    // The timer can fire only while this thread handles events. Five or more ticks therefore show
    // that the extraction ran elsewhere and runTask kept the event loop going.
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const auto result = runTask(FileExtractionService::extractText(file, nullptr));
    timer.stop();
    EXPECT_GE(ticks, 5) << "the UI thread waited for the extraction";

    const QString last = QStringLiteral("Page %1").arg(FileExtractionService::maxPdfPages);
    // The newline stops a longer number from matching, as "Page 10" would be found in "Page 100".
    EXPECT_TRUE(result.content.contains(last + u'\n')) << result.content.right(200).toStdString();
    EXPECT_FALSE(result.content.contains(QStringLiteral("Page %1").arg(FileExtractionService::maxPdfPages + 1)));
    EXPECT_TRUE(result.content.endsWith(QStringLiteral("\n\n[Content truncated - only the first %1 of %2 pages were read]")
                                            .arg(FileExtractionService::maxPdfPages)
                                            .arg(FileExtractionService::maxPdfPages + 1)))
        << result.content.right(200).toStdString();
}

TEST_F(FileExtractionTest, APdfWithoutATextLayerFails)
{
    const QString file = path(QStringLiteral("scan.pdf"));
    {
        QPdfWriter writer(file);
        QPainter painter(&writer);
        painter.fillRect(QRect(100, 100, 2000, 2000), Qt::darkGray);
    }
    // The page holds only a filled rectangle. A valid PDF without text gives the same message as a
    // file that is no PDF.
    EXPECT_EQ(failure(file), QStringLiteral("Extraction failed: Failed to extract text from PDF"));
}

// --- Word files, built here as zip archives.

TEST_F(FileExtractionTest, ReadsEachNonEmptyDocxParagraphAsOneLine)
{
    // Empty paragraphs leave no line, and whitespace between elements is ignored. Tabs and breaks
    // add nothing, so "One ", "two" and "three" join as "One twothree".
    const QString file = writeDocx(QStringLiteral("report.docx"),
                                   "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>Title</w:t></w:r></w:p>"
                                   "<w:p></w:p><w:p/>"
                                   "<w:p><w:r><w:t xml:space=\"preserve\">One </w:t><w:tab/><w:t>two</w:t>"
                                   "<w:br/><w:t>three</w:t></w:r></w:p>\n"
                                   "<w:p>\n<w:r><w:t>Caf\xC3\xA9 &amp; co &lt;b&gt; &quot;x&quot; &apos;y&apos;"
                                   "</w:t></w:r>\n</w:p>");
    const auto result = extract(file);
    EXPECT_EQ(result.content, QStringLiteral("Title\nOne twothree\nCaf\u00E9 & co <b> \"x\" 'y'"));
    EXPECT_EQ(result.status, Status::fullText);
}

TEST(DocxText, DecodesEntitiesInOnePass)
{
    // "&amp;lt;" must become "&lt;" and stay so; decoding the result a second time would turn it
    // into "<".
    EXPECT_EQ(DocxText::parseDocumentXml("<w:p><w:t>&amp;lt; &amp;amp; &lt;</w:t></w:p>"),
              QStringLiteral("&lt; &amp; <"));
}

TEST(DocxText, RefusesDocumentXmlThatIsNotUtf8)
{
    try {
        // The byte E9 opens a three-byte UTF-8 sequence, but "<" follows it, so the text cannot be
        // decoded.
        DocxText::parseDocumentXml("<w:p><w:t>caf\xE9</w:t></w:p>");
        ADD_FAILURE() << "no error";
    } catch (const FileExtractionError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Extraction failed: Failed to read document.xml"));
    }
}

TEST_F(FileExtractionTest, ADocxWithoutDocumentXmlFails)
{
    // The archive itself is valid, so it opens and the failure comes from the missing entry.
    const QString file = writeZip(QStringLiteral("empty.docx"), {{"word/styles.xml", "<w:styles/>"}});
    EXPECT_EQ(failure(file), QStringLiteral("Extraction failed: Invalid .docx file: missing word/document.xml"));
}

TEST_F(FileExtractionTest, RefusesADocumentXmlThatExpandsFarBeyondItsPackedSize)
{
    // 20 MiB of one repeated paragraph packs to a few kilobytes: far over a hundred times its packed size,
    // though under the absolute limit.
    const QByteArray bomb =
        QByteArray("<w:p><w:r><w:t>aaaaaaaaaaaaaaaa</w:t></w:r></w:p>").repeated(20 * 1024 * 1024 / 48);
    const QString file = writeZip(QStringLiteral("bomb.docx"), {{"word/document.xml", bomb}});
    // The message matches that of a file too big on disk, though this archive is small: the
    // unpacked size is what counts.
    EXPECT_EQ(failure(file), QStringLiteral("Extraction failed: File too large"));
}

TEST_F(FileExtractionTest, ATruncatedDocxFails)
{
    const QString whole = writeDocx(QStringLiteral("whole.docx"),
                                    QByteArray("<w:p><w:r><w:t>Some words</w:t></w:r></w:p>").repeated(200));
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // A zip archive keeps its directory of entries at the end, so dropping the second half leaves
    // a file that cannot be opened as an archive.
    const QString file = writeFile(QStringLiteral("cut.docx"), bytes.first(bytes.size() / 2));
    EXPECT_EQ(failure(file), QStringLiteral("Extraction failed: Failed to unzip file"));
}
} // namespace

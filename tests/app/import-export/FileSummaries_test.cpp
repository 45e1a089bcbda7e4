/*
 * Pins how extracted text is passed on depending on its length: unchanged below 32004 characters,
 * as one model summary from there up to 128003, and as a summary built section by section from
 * 128004. Each test writes a document to disk and runs the extraction on it with the signed-in
 * model service. Model replies are queued on the fake endpoint beforehand, in the order the
 * requests will come. The requests recorded there then show what was sent. A summary without text
 * ends the single-request path with an error, while the sectioned path keeps going and marks the
 * gap.
 */
#include "app/import-export/FileExtractionError.h"
#include "app/import-export/FileExtractionService.h"
#include "app/import-export/support/SignedInModelFixture.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {
using Status = FileExtractionService::ProcessingStatus;

/// A signed-in language-model service over the embedded backend, whose model is the fake endpoint.
class FileSummaryTest : public SignedInModelFixture
{
protected:
    FileSummaryTest() : SignedInModelFixture(QStringLiteral("user_files"))
    {
        llmSettings.timeout = std::chrono::milliseconds(2000);
    }

    QString writeText(const QString &text) const
    {
        // The name is fixed, so a second call in the same test overwrites the first document. The
        // local file object closes on return, which puts the text on disk before the extraction
        // opens it by path.
        QFile file(QDir(documentsDir()).filePath(QStringLiteral("long.md")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return file.fileName();
    }

    FileExtractionService::ExtractionResult extract(const QString &text)
    {
        return runTask(FileExtractionService::extractText(writeText(text), groq.get()));
    }

    // Requests count from 0 in the order they were sent, and the helpers below rely on the system
    // message coming before the user message.
    QJsonArray sentMessages(qsizetype index) const
    {
        return endpoint.requests().at(index).json().value(QLatin1String("messages")).toArray();
    }
    QString sentSystem(qsizetype index) const { return sentMessages(index).at(0)[QLatin1String("content")].toString(); }
    QString sentUser(qsizetype index) const { return sentMessages(index).at(1)[QLatin1String("content")].toString(); }
};

TEST_F(FileSummaryTest, PassesTextUnderTheLimitOnWithoutAsking)
{
    // One character short of the limit: 32003 passes through, 32004 in the next test does not.
    const QString text(32003, u'a');
    const auto result = extract(text);
    EXPECT_EQ(result.content, text);
    EXPECT_EQ(result.status, Status::fullText);
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

TEST_F(FileSummaryTest, SummarisesTextFromTheLimitOnInOneRequest)
{
    // Both ends of the single-request range; one character more than 128003 would switch to
    // sections.
    for (qsizetype length : {32004, 128003}) {
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("- the gist")));
        const QString text(length, u'a');
        const auto result = extract(text);
        EXPECT_EQ(result.status, Status::summarized);
        EXPECT_EQ(result.content, QStringLiteral("[SUMMARY]\n- the gist"));
        EXPECT_EQ(result.extractedLength, length);
    }
    // An assertion rather than an expectation, because the lines below index the second request,
    // the one for 128003 characters.
    ASSERT_EQ(endpoint.requests().size(), 2);
    EXPECT_TRUE(sentSystem(1).startsWith(QStringLiteral("You are a document summarizer. Create a comprehensive")));
    EXPECT_TRUE(sentSystem(1).endsWith(QStringLiteral("Use bullet points for clarity where appropriate.")));
    EXPECT_EQ(sentUser(1), QStringLiteral("Please summarize this document:\n\n") + QString(128003, u'a'));
}

TEST_F(FileSummaryTest, SummarisesVeryLongTextSectionBySectionAndMarksAFailedSection)
{
    // Five sections: four of 30000 characters and the rest; the third reply carries no text.
    for (int section = 1; section <= 5; ++section) {
        if (section == 3)
            endpoint.enqueue(FakeChatEndpoint::message(QJsonObject{{"role", "assistant"}, {"content", QJsonValue()}}));
        else
            endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("summary %1").arg(section)));
    }
    const auto result = extract(QString(128004, u'a'));
    EXPECT_EQ(result.status, Status::chunkedSummary);
    EXPECT_EQ(result.extractedLength, 128004);
    EXPECT_EQ(result.content, QStringLiteral("[CHUNKED SUMMARY - 5 sections]\n\n"
                                             "### Section 1\nsummary 1\n\n"
                                             "### Section 2\nsummary 2\n\n"
                                             "### Section 3\n[Section 3 summary failed]\n\n"
                                             "### Section 4\nsummary 4\n\n"
                                             "### Section 5\nsummary 5"));
    ASSERT_EQ(endpoint.requests().size(), 5);
    EXPECT_TRUE(sentSystem(4).startsWith(QStringLiteral("You are summarizing part 5 of 5 of a large document.\n")));
    // 128004 less four sections of 30000 leaves 8004 characters for the fifth.
    EXPECT_EQ(sentUser(4), QString(8004, u'a'));
}

TEST_F(FileSummaryTest, ASummaryWithoutTextFailsTheExtraction)
{
    endpoint.enqueue(FakeChatEndpoint::message(QJsonObject{{"role", "assistant"}, {"content", QJsonValue()}}));
    try {
        extract(QString(40000, u'a'));
        // Reached when the extraction returns normally; without it a missing error would let the
        // test pass.
        ADD_FAILURE() << "no error";
    } catch (const FileExtractionError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Summarization failed: No content in response"));
    }
}
} // namespace

#include "app/transcripts/views/TranscriptOptionsSheet.h"

#include "app/agent/support/AgentStateFixture.h"
#include "app/transcripts/TranscriptStorage.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {
/// The options sheet over a signed-in application state whose writing agent talks to the scripted model.
class SortItOutTest : public AgentStateFixture
{
protected:
    void SetUp() override
    {
        AgentStateFixture::SetUp();
        source = document(QStringLiteral("Standup"), QStringLiteral("notes"));
        TranscriptStorage::shared().save(TranscriptData(QUuid::createUuid(), QStringLiteral("we ship on friday"),
                                                        QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC), 12.5,
                                                        false, std::nullopt),
                                         source->id());
    }

    /// The model's edit of the source document: the agent's only change in these runs.
    FakeChatEndpoint::Reply editOfSource() const
    {
        return calling({call(QStringLiteral("e1"), QStringLiteral("apply_edit"),
                             {{QStringLiteral("document_id"), Uuid::text(source->id())},
                              {QStringLiteral("original_snippet"), QStringLiteral("notes")},
                              {QStringLiteral("new_snippet"), QStringLiteral("notes\n\n## Decisions\n- Ship on Friday")},
                              {QStringLiteral("explanation"), QStringLiteral("decisions from the recording")}})});
    }

    Document *source = nullptr;
};

TEST_F(SortItOutTest, TheAgentsEditReachesTheDocumentAndTheTranscriptIsMarked)
{
    endpoint.enqueue(editOfSource());
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));
    TranscriptOptionsSheet sheet(*state, *source);
    QPushButton *sortItOut = nullptr;
    for (QPushButton *row : sheet.findChildren<QPushButton *>()) {
        if (row->accessibleName() == u"Sort it Out")
            sortItOut = row;
    }
    ASSERT_TRUE(sortItOut);
    ASSERT_TRUE(sortItOut->isEnabled()) << "the agent is there";
    sortItOut->click();
    sheet.startProcessing();

    ASSERT_TRUE(waitUntil([&] { return sheet.result() == QDialog::Accepted; }))
        << sheet.findChild<QLabel *>(QStringLiteral("processingError"))->text().toStdString();
    EXPECT_EQ(endpoint.requests().size(), 2);
    const QString user = sentMessages(0).at(1).toObject().value(QStringLiteral("content")).toString();
    EXPECT_TRUE(user.contains(QStringLiteral("we ship on friday")));
    EXPECT_EQ(bodyOf(*source), QStringLiteral("notes\n\n## Decisions\n- Ship on Friday"));
    EXPECT_TRUE(announced.contains(Uuid::text(source->id())));
    const std::optional<TranscriptData> stored = TranscriptStorage::shared().load(source->id());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isProcessed);
    EXPECT_EQ(stored->processingOptions, QSet<TranscriptProcessingOption>{TranscriptProcessingOption::sortItOut});
}

// A model that fails after the agent's first change: the change stays (the agent saved it and can restore it),
// the sheet shows the failure and stays open, and the transcript is not marked, so it can be processed again.
TEST_F(SortItOutTest, AFailedRunShowsItsErrorAndLeavesTheTranscriptUnprocessed)
{
    endpoint.enqueue(editOfSource());
    endpoint.enqueue(FakeChatEndpoint::status(500, R"({"error":{"message":"down"}})"));
    TranscriptOptionsSheet sheet(*state, *source);
    sheet.toggleOption(TranscriptProcessingOption::sortItOut);
    sheet.startProcessing();

    QLabel *error = sheet.findChild<QLabel *>(QStringLiteral("processingError"));
    ASSERT_TRUE(error);
    ASSERT_TRUE(waitUntil([&] { return !error->text().isEmpty(); }));
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(bodyOf(*source), QStringLiteral("notes\n\n## Decisions\n- Ship on Friday"));
    EXPECT_FALSE(TranscriptStorage::shared().load(source->id())->isProcessed);
}
} // namespace

/*
 * Pins down the exact text that tells an agent about the focused document and the others
 * available: a header, a content block cut at 8000 characters, a listing cut at 200 documents, and
 * the composition that joins them. Expected strings are mostly written out in full, because
 * spacing and markers are part of the result. Absent pieces are tested beside present ones; an
 * unreadable body is nullopt, while an empty one is an empty string.
 */
#include "app/agent/AgentSystemText.h"

#include "Models/Document.h"
#include "platform/Graphemes.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {
using AgentSystemText::FocusedDocument;

// Starts with a newline so that it stands on its own line after the cut text, still inside the
// closing "---".
const QString truncatedMarker = QStringLiteral("\n...[truncated, use read_document for full content]");
// Four emoji of two UTF-16 units each, held together by three zero-width joiners: 4 * 2 + 3 = 11
// units.
const QString familyEmoji = QStringLiteral("👨‍👩‍👧‍👦");

// Without a context argument the context is nullopt. Passing an empty string is a different input:
// a context that is set but blank.
FocusedDocument focusedWith(const std::optional<QString> &body, const std::optional<QString> &context = {})
{
    return {QStringLiteral("Essay"), QStringLiteral("0A0B0C0D-0000-4000-8000-000000000001"), QStringLiteral("/School"),
            context, body};
}

QString contentOf(const QString &body)
{
    return QStringLiteral("\nACTIVE DOCUMENT CONTENT:\n---\n") + body + QStringLiteral("\n---");
}

struct CutCase
{
    const char *name;
    QString body;
    QString sent;
};

class FocusedContentCut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(FocusedContentCut, countsUserPerceivedCharactersAndNeverSplitsOne)
{
    EXPECT_EQ(AgentSystemText::focusedContent(focusedWith(GetParam().body)), contentOf(GetParam().sent));
}

// In the last two cases the final letter is character 8001, so it alone is dropped and the marker
// added. The emoji after 7999 letters is character 8000 and stays. The decomposed letters fill
// 16,000 UTF-16 units but count as 8000, so a limit counted in units would cut them far too early.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocusedContentCut,
    ::testing::Values(CutCase{"exactly8000AreSentWhole", QString(8000, u'a'), QString(8000, u'a')},
                      CutCase{"8001AreCutTo8000", QString(8001, u'a'), QString(8000, u'a') + truncatedMarker},
                      // Each emoji is one character of eleven UTF-16 units: 8000 of them are sent whole.
                      CutCase{"8000EmojiAreSentWhole", familyEmoji.repeated(8000), familyEmoji.repeated(8000)},
                      CutCase{"anEmojiAtTheCutStaysWhole", QString(7999, u'a') + familyEmoji + QStringLiteral("b"),
                              QString(7999, u'a') + familyEmoji + truncatedMarker},
                      CutCase{"decomposedLettersCountOnce",
                              QStringLiteral("e\u0301").repeated(8000) + QStringLiteral("x"),
                              QStringLiteral("e\u0301").repeated(8000) + truncatedMarker}),
    [](const auto &info) { return std::string(info.param.name); });

// Qt treats a null QString as equal to an empty one, so these comparisons accept either. The
// header doesn't need the body: title, ID and folder are still given when the text can't be read.
TEST(AgentSystemText, anEmptyOrUnreadableBodyGivesNoContentBlockButAHeader)
{
    EXPECT_EQ(AgentSystemText::focusedContent(focusedWith(QString())), QString());
    EXPECT_EQ(AgentSystemText::focusedContent(focusedWith(std::nullopt)), QString());
    EXPECT_EQ(AgentSystemText::focusedContent(std::nullopt), QString());
    EXPECT_EQ(AgentSystemText::focusedHeader(focusedWith(std::nullopt)),
              QStringLiteral("CURRENT FOCUSED DOCUMENT:\n- Title: Essay\n- ID: 0A0B0C0D-0000-4000-8000-000000000001\n"
                             "- Folder: /School"));
}

TEST(AgentSystemText, theHeaderNamesTheContextOnlyWhenThereIsOne)
{
    EXPECT_EQ(AgentSystemText::focusedHeader(std::nullopt), QStringLiteral("NO DOCUMENT CURRENTLY FOCUSED"));
    // A context that is set but empty is handled like none, so no label appears with nothing
    // behind it.
    EXPECT_FALSE(AgentSystemText::focusedHeader(focusedWith(QStringLiteral("x"), QString()))
                     .contains(QStringLiteral("Document Context")));
    EXPECT_TRUE(AgentSystemText::focusedHeader(focusedWith(QStringLiteral("x"), QStringLiteral("For class")))
                    .endsWith(QStringLiteral("\n- Folder: /School\n- Document Context: For class")));
}

class DocumentListing : public ::testing::Test
{
protected:
    // Returns plain pointers, which stay valid until the fixture is destroyed. A second call
    // leaves the first list usable, because a growing vector moves the unique_ptrs and not the
    // documents they own.
    QList<Document *> documents(int count)
    {
        QList<Document *> list;
        for (int i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<Document>(QUuid::createUuid(), QUuid::createUuid(),
                                                       QStringLiteral("Doc %1").arg(i), QStringLiteral("/"), QUuid(),
                                                       1, std::nullopt));
            list.append(owned.back().get());
        }
        return list;
    }
    std::vector<std::unique_ptr<Document>> owned;
};

TEST_F(DocumentListing, namesThe200NewestAndCountsTheRest)
{
    EXPECT_EQ(AgentSystemText::documentListing({}), QString());
    const QList<Document *> exactly = documents(200);
    const QString all = AgentSystemText::documentListing(exactly);
    // A named document contributes " (ID: " once, so counting that text counts documents.
    EXPECT_EQ(all.count(QStringLiteral(" (ID: ")), 200);
    EXPECT_FALSE(all.contains(QStringLiteral("more (use search_documents)")));

    const QList<Document *> many = documents(1234);
    const QString listing = AgentSystemText::documentListing(many);
    EXPECT_EQ(listing.count(QStringLiteral(" (ID: ")), 200);
    EXPECT_TRUE(listing.startsWith(QStringLiteral("Doc 0 (ID: ") + many.first()->id().toString(QUuid::WithoutBraces).toUpper()
                                   + QStringLiteral("), Doc 1 (ID: ")));
    // 1234 - 200 = 1034 documents are counted without being named.
    EXPECT_TRUE(listing.endsWith(QStringLiteral("), and 1034 more (use search_documents)")));
}

TEST(AgentSystemText, composesThePiecesWithNothingElseBetweenThem)
{
    // An empty listing leaves its label in place, and an empty profile adds no newlines of its
    // own.
    EXPECT_EQ(AgentSystemText::compose(QStringLiteral("P"), QStringLiteral("H"), QString(), QString(), QString()),
              QStringLiteral("P\n\nContext Access:\n- Active document: H\n- All available documents: \n\n"));
    // A profile gets one newline before and one after it, which is why three newlines follow "L".
    // The content block brings its own leading newline.
    EXPECT_EQ(AgentSystemText::compose(QStringLiteral("P"), QStringLiteral("H"), QStringLiteral("L"),
                                       QStringLiteral("User Profile: x"), QStringLiteral("\nC")),
              QStringLiteral("P\n\nContext Access:\n- Active document: H\n- All available documents: L\n\n\nUser "
                             "Profile: x\n\nC"));
}
} // namespace

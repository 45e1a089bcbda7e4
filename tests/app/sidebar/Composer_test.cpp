// Composing a message to the agent: the mention rules, the picker's documents, the blocks a message carries, and
// the composer's state from typing to send.
#include "app/sidebar/AgentComposer.h"
#include "app/sidebar/ComposedMessage.h"
#include "app/sidebar/Mentions.h"

#include "Models/Document.h"
#include "platform/Uuid.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace {
// In search, nullopt means that no mention is open, while an empty string means one is open with
// nothing typed after the @ yet.
struct MentionCase
{
    const char *name;
    QString text;
    std::optional<QString> search;
    friend void PrintTo(const MentionCase &c, std::ostream *out) { *out << c.name; }
};

class MentionSearch : public ::testing::TestWithParam<MentionCase>
{
};

TEST_P(MentionSearch, IsTheTrailingAtWord)
{
    EXPECT_EQ(Mentions::search(GetParam().text), GetParam().search);
}

// The search is everything after the last @ up to the end of the text, as long as it holds only
// letters, digits and white space. "Compare @Q3 plan" gives "Q3 plan", while the comma in "@a, b"
// closes the mention. The @ need not start a word, so "mail a@b" searches for "b". The first
// argument is left empty, so the test names carry no prefix.
INSTANTIATE_TEST_SUITE_P(
    , MentionSearch,
    ::testing::Values(MentionCase{"bareAt", QStringLiteral("@"), QString()},
                      MentionCase{"word", QStringLiteral("Look at @pro"), QStringLiteral("pro")},
                      MentionCase{"spacesBelongToTheSearch", QStringLiteral("Compare @Q3 plan"),
                                  QStringLiteral("Q3 plan")},
                      MentionCase{"punctuationCloses", QStringLiteral("@pro."), std::nullopt},
                      MentionCase{"commaCloses", QStringLiteral("@a, b"), std::nullopt},
                      MentionCase{"lettersOfAnyScript", QStringLiteral("@\u00DCber"), QStringLiteral("\u00DCber")},
                      MentionCase{"cyrillicAndDigits", QStringLiteral("see @\u041F\u043B\u0430\u043D2"),
                                  QStringLiteral("\u041F\u043B\u0430\u043D2")},
                      MentionCase{"lineBreaksBelongToTheSearch", QStringLiteral("@a\nb"), QStringLiteral("a\nb")},
                      MentionCase{"onlyTheLastAtCounts", QStringLiteral("@one @two"), QStringLiteral("two")},
                      MentionCase{"mailAddressEndsInAWord", QStringLiteral("mail a@b"), QStringLiteral("b")},
                      MentionCase{"noAt", QStringLiteral("plain text"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Mentions, APickRemovesTheTrailingAtWordOnly)
{
    EXPECT_EQ(Mentions::withoutTrailingMention(QStringLiteral("Look at @pro")), QStringLiteral("Look at "));
    // Only the part from the last @ onwards goes, including its blanks and further words. The
    // earlier @ stays because the full stop after it closed that mention, and the blank before the
    // removed part is kept too.
    EXPECT_EQ(Mentions::withoutTrailingMention(QStringLiteral("a@b.c @\u00DCber uns")), QStringLiteral("a@b.c "));
    EXPECT_EQ(Mentions::withoutTrailingMention(QStringLiteral("done.")), QStringLiteral("done."));
}

// owned keeps the documents alive, and documents lists the same objects as plain pointers in the
// order they were added, which is the form the picker's filter takes.
class PickerDocuments : public ::testing::Test
{
protected:
    Document *add(const QString &title, const QString &folderPath = QStringLiteral("/"))
    {
        // Each document has its own allocation, so its address stays the same when the vector
        // grows and the pointers already handed out remain valid.
        owned.push_back(std::make_unique<Document>(QUuid::createUuid(), QUuid::createUuid(), title, folderPath,
                                                   QUuid(), 1, std::nullopt));
        documents.append(owned.back().get());
        return owned.back().get();
    }

    std::vector<std::unique_ptr<Document>> owned;
    QList<Document *> documents;
};

TEST_F(PickerDocuments, EmptySearchListsTheFirstTenInLibraryOrder)
{
    for (int i = 0; i < 25; ++i)
        add(QStringLiteral("Doc %1").arg(i));
    // Of the 25 documents, "Doc 0" to "Doc 9" are left, in the order they were added.
    EXPECT_EQ(Mentions::filteredDocuments(QString(), documents), documents.mid(0, 10));
}

TEST_F(PickerDocuments, SearchMatchesTitleOrFolderCaseIgnoredAndCutsAtTen)
{
    Document *budget = add(QStringLiteral("Budget q3"));
    add(QStringLiteral("Letters"));
    Document *report = add(QStringLiteral("Summary"), QStringLiteral("/Reports/Q3/"));
    // The budget matches by its title despite the lower-case q, the report only by its folder
    // path. "Letters" matches in neither and is left out.
    EXPECT_EQ(Mentions::filteredDocuments(QStringLiteral("Q3"), documents), (QList<Document *>{budget, report}));
    EXPECT_TRUE(Mentions::filteredDocuments(QStringLiteral("zebra"), documents).isEmpty());
    for (int i = 0; i < 12; ++i)
        add(QStringLiteral("Q3 part %1").arg(i));
    // Fourteen documents match by now: the two from above and twelve parts. The cut keeps the
    // first ten in library order, so the older two still lead.
    const QList<Document *> found = Mentions::filteredDocuments(QStringLiteral("q3"), documents);
    ASSERT_EQ(found.size(), 10);
    EXPECT_EQ(found.first(), budget);
    EXPECT_EQ(found.at(1), report);
}

// The option shows while the search is contained anywhere in "transcript", case ignored. An empty
// search is contained in any word, whereas "transcripts" is longer than the word and so is not.
TEST(Mentions, TheTranscriptIsOfferedForPartsOfItsWord)
{
    for (const QString &search : {QString(), QStringLiteral("t"), QStringLiteral("tran"), QStringLiteral("script"),
                                  QStringLiteral("TRANS")})
        EXPECT_TRUE(Mentions::showsTranscriptOption(search)) << search.toStdString();
    for (const QString &search : {QStringLiteral("transcripts"), QStringLiteral("audio"), QStringLiteral("x")})
        EXPECT_FALSE(Mentions::showsTranscriptOption(search)) << search.toStdString();
}

// Fixed ids make the expected text predictable. They are written here in lower case with braces,
// while the documents block prints them in upper case without braces.
const QUuid firstId = QUuid(QStringLiteral("{0f8e2a6c-1b2d-4e5f-8a9b-0c1d2e3f4a5b}"));
const QUuid secondId = QUuid(QStringLiteral("{aa8e2a6c-1b2d-4e5f-8a9b-0c1d2e3f4a5b}"));

// The default of 95.9 seconds has a fraction on purpose, so a test can tell cutting off (95) from
// rounding (96). The id is new on each call, so two transcripts from here differ even when the
// rest is the same.
TranscriptData transcript(double duration = 95.9)
{
    return TranscriptData(QUuid::createUuid(), QStringLiteral("We met at the marsh."),
                          QDateTime::fromString(QStringLiteral("2026-12-14T19:17:00Z"), Qt::ISODate), duration, false,
                          std::nullopt);
}

TEST(ComposedMessage, DocumentsBlockNamesEachDocumentInThreeLines)
{
    // The second title contains quotation marks of its own, and they are expected unchanged inside
    // the outer pair.
    EXPECT_EQ(ComposedMessage::documentsBlock({{firstId, QStringLiteral("Q3 plan")},
                                               {secondId, QStringLiteral("Say \"hi\"")}}),
              QStringLiteral("---\nReferenced Documents:\n"
                             "- id: 0F8E2A6C-1B2D-4E5F-8A9B-0C1D2E3F4A5B\n"
                             "  title: \"Q3 plan\"\n"
                             "  hint: Use read_document(id) to view, apply_edit(id, ...) to modify\n"
                             "- id: AA8E2A6C-1B2D-4E5F-8A9B-0C1D2E3F4A5B\n"
                             "  title: \"Say \"hi\"\"\n"
                             "  hint: Use read_document(id) to view, apply_edit(id, ...) to modify\n"
                             "---\n"));
}

/// English (US) and UTC as the process's locale and time zone while it lives.
class UsEnglishInUtc
{
public:
    // The member initialisers run before this body, so the previous locale and time zone are
    // already saved when the defaults are replaced.
    UsEnglishInUtc()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // adoptDefault takes ownership of the zone it is given, so nothing here deletes it. The
        // destructor releases the saved zone for the same reason; otherwise it would be freed
        // twice.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    ~UsEnglishInUtc()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        icu::TimeZone::adoptDefault(m_zone.release());
    }

private:
    icu::Locale m_locale = icu::Locale::getDefault();
    // createDefault returns a new copy that belongs to the caller, so replacing the default later
    // does not touch it.
    std::unique_ptr<icu::TimeZone> m_zone{icu::TimeZone::createDefault()};
};

TEST(ComposedMessage, TranscriptBlockDatesTheRecordingAndDropsTheFraction)
{
    // It has to be a named variable: a temporary would be destroyed at the end of its own
    // statement and the old locale would be back before the block is made.
    const UsEnglishInUtc english;
    const QString block = ComposedMessage::transcriptBlock(transcript());
    // ICU may put a narrow no-break space before "PM". Turning it into a plain blank lets the
    // comparison hold with either form; the copy is needed because replace changes the string it
    // is called on.
    EXPECT_EQ(QString(block).replace(QChar(0x202F), u' '),
              QStringLiteral("---\nReferenced Transcript (recorded 12/14/2026, 7:17 PM, duration: 95s):\n"
                             "We met at the marsh.\n---\n"));
}

// Fractions are cut towards zero, so -1.5 becomes -1 and not -2. NaN and infinity have no whole
// value and give 0, while a finite number too large for 64 bits, such as 1e30, stops at the
// largest one.
TEST(ComposedMessage, DurationsBeyondNumbersHaveAText)
{
    EXPECT_EQ(ComposedMessage::wholeSeconds(59.999), QStringLiteral("59"));
    EXPECT_EQ(ComposedMessage::wholeSeconds(-1.5), QStringLiteral("-1"));
    EXPECT_EQ(ComposedMessage::wholeSeconds(std::nan("")), QStringLiteral("0"));
    EXPECT_EQ(ComposedMessage::wholeSeconds(INFINITY), QStringLiteral("0"));
    EXPECT_EQ(ComposedMessage::wholeSeconds(1e30), QStringLiteral("9223372036854775807"));
}

TEST(ComposedMessage, BlocksStandInOrderBeforeTheText)
{
    const QString message =
        ComposedMessage::compose(QStringLiteral("Summarise both"), {{firstId, QStringLiteral("Q3 plan")}}, transcript());
    QStringList lines = message.split(u'\n');
    // Six lines for one document (marker, heading, three for the document, marker), four for the
    // transcript and one for the text make 11. Each block ends with its own line break, so there
    // is no empty line between them.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], QStringLiteral("---"));
    EXPECT_EQ(lines[1], QStringLiteral("Referenced Documents:"));
    EXPECT_EQ(lines[5], QStringLiteral("---"));
    EXPECT_EQ(lines[6], QStringLiteral("---"));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("Referenced Transcript (recorded ")));
    EXPECT_EQ(lines[8], QStringLiteral("We met at the marsh."));
    EXPECT_EQ(lines[9], QStringLiteral("---"));
    EXPECT_EQ(lines[10], QStringLiteral("Summarise both"));
    // With nothing referenced the text goes out as typed, without any marker lines.
    EXPECT_EQ(ComposedMessage::compose(QStringLiteral("plain"), {}, std::nullopt), QStringLiteral("plain"));
}

TEST(ComposedMessage, TheTranscriptMarkerIsRemovedWhereverItStands)
{
    EXPECT_EQ(ComposedMessage::withoutTranscriptMarker(QStringLiteral("@transcript please summarise")).text,
              QStringLiteral("please summarise"));
    EXPECT_TRUE(ComposedMessage::withoutTranscriptMarker(QStringLiteral("a @transcript b")).referencesTranscript);
    // Both markers go and the ends are trimmed. The two blanks that stood round the first marker
    // remain, which is why the result has a double blank inside.
    EXPECT_EQ(ComposedMessage::withoutTranscriptMarker(QStringLiteral("a @transcript b @transcript")).text,
              QStringLiteral("a  b"));
    // A longer word is no marker; untouched text is not trimmed.
    const auto longer = ComposedMessage::withoutTranscriptMarker(QStringLiteral(" @transcripts "));
    EXPECT_FALSE(longer.referencesTranscript);
    EXPECT_EQ(longer.text, QStringLiteral(" @transcripts "));
    // An accented letter right after the word makes it a longer word, just as the plain "s" does
    // above, so it is no marker.
    EXPECT_FALSE(
        ComposedMessage::withoutTranscriptMarker(QStringLiteral("@transcript\u00E9")).referencesTranscript);
}

// Each test starts with a new composer that has no text, mentions or files. The document shares
// firstId with the transcript tests, so a file written for that id belongs to it.
class ComposerTest : public TempFoldersTest
{
protected:
    void writeTranscript(const QUuid &documentId, const QByteArray &bytes)
    {
        // Asks Mentions for the path, so the file lies where the composer will look for it.
        QFile file(Mentions::transcriptPath(documentId));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(documentsDir()).filePath(name);
        QFile file(path);
        // The function returns a value, which rules out ASSERT_TRUE; a file that cannot be opened
        // is recorded and the test goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    Document document{firstId, QUuid::createUuid(), QStringLiteral("Q3 plan"), QStringLiteral("/"), QUuid(), 1,
                      std::nullopt};
    AgentComposer composer;
};

TEST_F(ComposerTest, TypingOpensUpdatesAndClosesThePicker)
{
    QSignalSpy shown(&composer, &AgentComposer::showMentionPickerChanged);
    composer.setInputText(QStringLiteral("@"));
    EXPECT_TRUE(composer.showMentionPicker());
    EXPECT_EQ(composer.mentionSearchText(), QString());
    composer.setInputText(QStringLiteral("@pro"));
    EXPECT_EQ(composer.mentionSearchText(), QStringLiteral("pro"));
    composer.setInputText(QStringLiteral("@pro."));
    EXPECT_FALSE(composer.showMentionPicker());
    EXPECT_EQ(composer.mentionSearchText(), QString());
    // Three texts have been set but the signal came only twice, for opening and for closing. Going
    // from "@" to "@pro" changes the search while the picker stays open.
    EXPECT_EQ(shown.count(), 2);
    composer.setInputText(QStringLiteral("@\u00DCber"));
    EXPECT_TRUE(composer.showMentionPicker());
    EXPECT_EQ(composer.mentionSearchText(), QStringLiteral("\u00DCber"));
}

TEST_F(ComposerTest, PickingADocumentReplacesTheAtWordOnce)
{
    composer.setInputText(QStringLiteral("Look at @pro"));
    composer.selectDocument(document);
    EXPECT_EQ(composer.inputText(), QStringLiteral("Look at "));
    EXPECT_FALSE(composer.showMentionPicker());
    // The second pick of the same document still takes the @ word out of the text, but it adds no
    // second entry.
    composer.setInputText(QStringLiteral("Look at @Q3"));
    composer.selectDocument(document);
    EXPECT_EQ(composer.mentionedDocuments(), (QList<MentionedDocument>{{firstId, QStringLiteral("Q3 plan")}}));
    composer.selectTranscript();
    EXPECT_TRUE(composer.transcriptMentioned());
    // Chips are kept apart from the text, so adding or removing one leaves the typed words as they
    // are.
    composer.removeTranscriptMention();
    EXPECT_EQ(composer.inputText(), QStringLiteral("Look at "));
    composer.removeMention(firstId);
    EXPECT_TRUE(composer.mentionedDocuments().isEmpty());
}

TEST_F(ComposerTest, DismissKeepsTheTextAndTheSearch)
{
    composer.setInputText(QStringLiteral("@pro"));
    composer.dismissPicker();
    EXPECT_FALSE(composer.showMentionPicker());
    EXPECT_EQ(composer.inputText(), QStringLiteral("@pro"));
    // Differs from closing by typing: "@pro." empties the search, while dismissing leaves it in
    // place.
    EXPECT_EQ(composer.mentionSearchText(), QStringLiteral("pro"));
}

TEST_F(ComposerTest, SendNeedsSomethingAndAnIdleAgent)
{
    // Blanks and tabs alone count as nothing to send, but a single line break further down does
    // count. The flag says whether the agent is busy, which blocks sending whatever the text is. A
    // refused takeMessage leaves the text untouched; only a successful one clears it.
    composer.setInputText(QStringLiteral(" \t "));
    EXPECT_TRUE(composer.isSendDisabled(false));
    EXPECT_FALSE(composer.takeMessage(false, std::nullopt));
    EXPECT_EQ(composer.inputText(), QStringLiteral(" \t "));
    composer.setInputText(QStringLiteral("\n"));
    EXPECT_FALSE(composer.isSendDisabled(false));
    EXPECT_TRUE(composer.isSendDisabled(true));
    EXPECT_FALSE(composer.takeMessage(true, std::nullopt));
    EXPECT_EQ(composer.inputText(), QStringLiteral("\n"));
    const std::optional<OutgoingMessage> sent = composer.takeMessage(false, std::nullopt);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text, QStringLiteral("\n"));
    // Without files the attachments are absent altogether, not an empty list.
    EXPECT_FALSE(sent->attachments);
    EXPECT_EQ(composer.inputText(), QString());
}

TEST_F(ComposerTest, TranscriptMarkerSendsTheFocusedDocumentsTranscript)
{
    // Stored as the JSON form of a transcript under the id that is passed as the focused document
    // below.
    writeTranscript(firstId, QJsonDocument(transcript().toJson()).toJson());
    composer.setInputText(QStringLiteral("@transcript please summarise"));
    std::optional<OutgoingMessage> sent = composer.takeMessage(false, firstId);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->text.startsWith(QStringLiteral("---\nReferenced Transcript (recorded ")));
    EXPECT_TRUE(sent->text.endsWith(QStringLiteral("We met at the marsh.\n---\nplease summarise")));

    // With no document in focus there is no transcript to look up. The marker is removed all the
    // same, and the rest is sent without a block.
    composer.setInputText(QStringLiteral("@transcript please summarise"));
    sent = composer.takeMessage(false, std::nullopt);
    EXPECT_EQ(sent->text, QStringLiteral("please summarise"));
}

TEST_F(ComposerTest, TranscriptChipWithoutAFileSendsAnEmptyText)
{
    composer.selectTranscript();
    // The chip alone is enough to send, even with no text typed. No file exists for secondId, so
    // the message goes out empty, and the chip is used up by it.
    EXPECT_FALSE(composer.isSendDisabled(false));
    std::optional<OutgoingMessage> sent = composer.takeMessage(false, secondId);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text, QString());
    EXPECT_FALSE(composer.transcriptMentioned());

    // A file that cannot be parsed is treated like a missing one: the message is still sent,
    // without a block.
    writeTranscript(secondId, "{not json");
    composer.selectTranscript();
    EXPECT_EQ(composer.takeMessage(false, secondId)->text, QString());
}

TEST_F(ComposerTest, AttachedFilesTravelAsAttachmentsAndANameIsAttachedOnce)
{
    const QString notes = writeFile(QStringLiteral("notes.MD"), "# Notes\nheron");
    runTask(composer.importFile(notes, nullptr));
    ASSERT_EQ(composer.attachedFiles().size(), 1);
    EXPECT_FALSE(composer.isProcessingFile());
    // The folder has to exist first, because opening a file for writing does not create it. The
    // second file differs in path and content but not in name, and the name alone decides that it
    // is not attached again.
    QDir(documentsDir()).mkdir(QStringLiteral("other"));
    const QString sameName = writeFile(QStringLiteral("other/notes.MD"), "different");
    runTask(composer.importFile(sameName, nullptr));
    EXPECT_EQ(composer.attachedFiles().size(), 1);
    EXPECT_FALSE(composer.isSendDisabled(false));

    const std::optional<OutgoingMessage> sent = composer.takeMessage(false, std::nullopt);
    ASSERT_TRUE(sent && sent->attachments);
    ASSERT_EQ(sent->attachments->size(), 1);
    const AgentAttachment &attachment = sent->attachments->first();
    EXPECT_EQ(attachment.name, QStringLiteral("notes.MD"));
    // The type is the file's extension in lower case, while the name keeps its spelling.
    EXPECT_EQ(attachment.type, QStringLiteral("md"));
    EXPECT_EQ(attachment.content, QStringLiteral("# Notes\nheron"));
    EXPECT_EQ(attachment.status, AttachmentStatus::fullText);
    // The whole text was taken over, as the status says, and no original size is given with it.
    EXPECT_FALSE(attachment.originalSize);
    EXPECT_TRUE(composer.attachedFiles().isEmpty());
}

TEST_F(ComposerTest, AFailedExtractionIsLoggedAndAttachesNothing)
{
    // Must exist before the import starts so that it catches the line the failure writes.
    LogCapture log;
    const QString binary = writeFile(QStringLiteral("picture.png"), "\x89PNG");
    runTask(composer.importFile(binary, nullptr));
    EXPECT_TRUE(composer.attachedFiles().isEmpty());
    // The busy flag has to drop after a failure as well as after a success.
    EXPECT_FALSE(composer.isProcessingFile());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().first(), QStringLiteral("File extraction failed: Unsupported file type: .png"));
}
} // namespace

// The sidebar's views on their own: message and tool rows, the code block, the diff card, the indicator, the
// checkpoint row, the picker and the chips.
#include "app/sidebar/AgentSidebarView.h"
#include "app/sidebar/CheckpointRow.h"
#include "app/sidebar/CodeBlockView.h"
#include "app/sidebar/ConversationView.h"
#include "app/sidebar/MarkdownTextView.h"
#include "app/sidebar/MentionPickerView.h"
#include "app/sidebar/Mentions.h"
#include "app/sidebar/MessageRows.h"
#include "app/sidebar/ReferenceChips.h"
#include "app/sidebar/RichDiffCard.h"
#include "app/sidebar/RowEntrance.h"
#include "app/sidebar/ThinkingIndicator.h"

#include "Components/KorvexTransition.h"
#include "Models/Document.h"
#include "app/suggestions/CardStyle.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {
// Builds the sidebar's widgets one at a time, drives them by clicks, setters and callbacks, and
// reads back what they show through object names and accessors. The fixtures switch animations off
// for the length of a test, so states can be checked at once; where a delay is the subject, the
// test waits with a time limit. The later tests put whole conversations into the scrolling view
// and check which rows are kept, where a new row comes to rest and whether heights follow changed
// content. Small helpers make messages, documents and checkpoints, so a test names just the values
// it depends on.
AgentMessage message(AgentRole role, const QString &content, std::optional<QString> toolName = std::nullopt,
                     std::optional<QList<AgentAttachment>> attachments = std::nullopt)
{
    return AgentMessage(QUuid::createUuid(), role, content, std::move(attachments), std::move(toolName), std::nullopt,
                        std::nullopt, QDateTime::currentDateTimeUtc());
}

// Asks for visibility relative to the given view, so it also works while that view has not been
// shown; labels hidden inside it are left out.
QStringList labelTexts(const QWidget &view)
{
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>())
        if (label->isVisibleTo(&view))
            texts.append(label->text());
    return texts;
}

class SidebarViews : public ::testing::Test
{
protected:
    // With a scale of zero transitions end at once. The scale is static and outlives the test, so
    // TearDown has to put it back to 1 for the tests that follow.
    void SetUp() override { KorvexTransition::setDurationScale(0); }
    void TearDown() override { KorvexTransition::setDurationScale(1); }
};

TEST_F(SidebarViews, UserTextIsPlainAndAssistantTextIsLightMarkdown)
{
    StreamingMessageRow user(message(AgentRole::user, QStringLiteral("**not bold** <b>tag</b>")), std::nullopt, false);
    const auto *plain = user.findChild<QLabel *>(QStringLiteral("plainText"));
    ASSERT_TRUE(plain);
    // A QLabel guesses the format by default and would render the tag as bold; with plain text
    // fixed, the characters stand as typed.
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain->text(), QStringLiteral("**not bold** <b>tag</b>"));
    EXPECT_FALSE(user.findChild<MarkdownTextView *>());

    StreamingMessageRow assistant(message(AgentRole::assistant, QStringLiteral("Intro\n```json\n{}\n```\nDone")),
                                  std::nullopt, false);
    auto *markdown = assistant.findChild<MarkdownTextView *>();
    ASSERT_TRUE(markdown);
    // The message is cut into three parts: one block for the fenced JSON and two text labels, for
    // "Intro" and "Done".
    EXPECT_EQ(markdown->findChildren<CodeBlockView *>().size(), 1);
    EXPECT_EQ(markdown->findChildren<QLabel *>(QStringLiteral("markdownText")).size(), 2);
}

TEST_F(SidebarViews, StreamingTextStandsInPlaceOfTheContentEvenWhenEmpty)
{
    // An empty string is still a streamed text and hides the stored one. To fall back to the
    // content, the optional itself must be empty, as in the next step.
    StreamingMessageRow row(message(AgentRole::assistant, QStringLiteral("stored")), QString(), true);
    EXPECT_EQ(row.shownText(), QString());
    row.setStreaming(std::nullopt, false);
    EXPECT_EQ(row.shownText(), QStringLiteral("stored"));
}

TEST_F(SidebarViews, AttachmentsShowOneChipEachInOrder)
{
    const QList<AgentAttachment> two{
        AgentAttachment(QUuid::createUuid(), QStringLiteral("a.pdf"), QString(), QStringLiteral("pdf"),
                        AttachmentStatus::fullText, std::nullopt),
        AgentAttachment(QUuid::createUuid(), QStringLiteral("b.md"), QString(), QStringLiteral("md"),
                        AttachmentStatus::summarized, std::nullopt)};
    StreamingMessageRow row(message(AgentRole::user, QStringLiteral("see"), std::nullopt, two), std::nullopt, false);
    QStringList chips;
    for (const QLabel *chip : row.findChildren<QLabel *>(QStringLiteral("attachmentChip")))
        chips.append(chip->text());
    EXPECT_EQ(chips, (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.md")}));
    // A list that is present but empty behaves like no attachments: not even the container widget
    // is made.
    StreamingMessageRow none(message(AgentRole::user, QStringLiteral("see"), std::nullopt, QList<AgentAttachment>{}),
                             std::nullopt, false);
    EXPECT_FALSE(none.findChild<QWidget *>(QStringLiteral("attachments")));
}

TEST_F(SidebarViews, ToolRowsAreTitledAndShowTheirResultOnRequest)
{
    ToolCallRow row(message(AgentRole::tool, QStringLiteral("**result** <i>"), QStringLiteral("list_folders")));
    // isVisible is false for children of an unshown window, so without this the hidden result
    // would prove nothing and the later check would fail.
    row.show();
    EXPECT_EQ(row.title(), QStringLiteral("List Folders"));
    const auto *result = row.findChild<QLabel *>(QStringLiteral("result"));
    ASSERT_TRUE(result);
    // Tool output is shown as it came, with its asterisks and tags.
    EXPECT_EQ(result->textFormat(), Qt::PlainText);
    EXPECT_FALSE(result->isVisible());
    row.findChild<QToolButton *>(QStringLiteral("disclosure"))->click();
    EXPECT_TRUE(row.isExpanded());
    EXPECT_TRUE(result->isVisible());
    // The tool's name is optional in a message; without it the row still needs a title.
    EXPECT_EQ(ToolCallRow(message(AgentRole::tool, QString())).title(), QStringLiteral("Unknown"));
}

TEST_F(SidebarViews, AFailedEditsRowDoesNotClaimTheEdit)
{
    // Both rows name the same tool and differ in the content alone, so it is the result text that
    // decides between the failed and the successful title.
    ToolCallRow failed(message(AgentRole::tool, QStringLiteral("Error: Original snippet not found in document."),
                               QStringLiteral("apply_edit")));
    EXPECT_EQ(failed.findChild<QToolButton *>(QStringLiteral("disclosure"))->text(), QStringLiteral("Edit failed"));
    ToolCallRow queued(message(AgentRole::tool, QStringLiteral("Success: Edit queued."), QStringLiteral("apply_edit")));
    EXPECT_EQ(queued.findChild<QToolButton *>(QStringLiteral("disclosure"))->text(), QStringLiteral("Applied edit"));
}

TEST_F(SidebarViews, CopyingACodeBlockShowsCopiedForItsDuration)
{
    // The last argument is how long the copied state lasts; 30 ms keeps the wait below short.
    // Without a language the label is absent, not empty.
    CodeBlockView block(std::nullopt, QStringLiteral("let a = 1"), nullptr, 30ms);
    EXPECT_FALSE(block.findChild<QLabel *>(QStringLiteral("language")));
    block.copyCode();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("let a = 1"));
    EXPECT_TRUE(block.isCopied());
    // The limit is far above the 30 ms, so a slow machine doesn't fail the test, while a state
    // that never resets still does.
    EXPECT_TRUE(waitUntil([&] { return !block.isCopied(); }, 1s));
    CodeBlockView swift(QStringLiteral("swift"), QString());
    EXPECT_EQ(swift.findChild<QLabel *>(QStringLiteral("language"))->text(), QStringLiteral("swift"));
}

class DiffCardTest : public SidebarViews
{
protected:
    // The before text is one character over the preview's limit of 200, so it gets cut. Going from
    // 201 characters to 1 is also a ratio of nearly one, which makes the badge a significant
    // rewrite.
    DocumentDiff diff{QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Q3 plan"), QString(201, u'a'),
                      QStringLiteral("b"), QStringLiteral("Shorter.")};
    int accepted = 0;
    int rejected = 0;
    // Declared last on purpose of order: members are built from top to bottom, and this
    // initializer reads diff and captures the counters' object. On the way down the card is
    // destroyed first, while the counters still exist. The 10 ms is the delay between a press and
    // its callback.
    std::unique_ptr<RichDiffCard> card = std::make_unique<RichDiffCard>(
        diff, [this] { ++accepted; }, [this] { ++rejected; }, nullptr, 10ms);
};

TEST_F(DiffCardTest, ADoubleClickedApplyActsOnceAndRejectNoLonger)
{
    card->show();
    auto *apply = card->findChild<QPushButton *>(QStringLiteral("apply"));
    auto *reject = card->findChild<QPushButton *>(QStringLiteral("reject"));
    // A double click: a click, then a second press that is a double click, and its release.
    QTest::mouseClick(apply, Qt::LeftButton);
    QTest::mouseDClick(apply, Qt::LeftButton);
    QTest::mouseRelease(apply, Qt::LeftButton);
    // Comes while the accepted action is still pending; the first decision has to lock out the
    // other button too.
    reject->click();
    EXPECT_EQ(accepted, 0) << "the action waits for the press to show";
    EXPECT_TRUE(waitUntil([&] { return accepted > 0; }, 1s));
    // The condition is never met, so this is a plain pause of 30 ms, three times the card's delay.
    // A wrongly queued second action would have run by then and shown in the counts.
    waitUntil([] { return false; }, 30ms);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(rejected, 0);
    EXPECT_TRUE(card->acceptPressed());
}

TEST_F(DiffCardTest, TheActionRunsAlsoWhenTheCardIsGone)
{
    card->pressReject();
    // The card is destroyed before its delay is over. The pending callback must therefore not hang
    // on the widget's lifetime, or the user's choice would be lost when the card is removed right
    // after the press.
    card.reset();
    EXPECT_TRUE(waitUntil([&] { return rejected == 1; }, 1s));
}

TEST_F(DiffCardTest, ExpandingShowsTheCutPreviewsAndWidensTheCard)
{
    card->show();
    EXPECT_EQ(card->width(), RichDiffCard::collapsedWidth);
    // The label exists from the start and is merely hidden, so finding it is not proof that the
    // card is expanded.
    EXPECT_FALSE(card->findChild<QLabel *>(QStringLiteral("beforeText"))->isVisible());
    card->findChild<QToolButton *>(QStringLiteral("toggle"))->click();
    EXPECT_TRUE(card->isExpanded());
    EXPECT_EQ(card->width(), RichDiffCard::expandedWidth);
    const auto *before = card->findChild<QLabel *>(QStringLiteral("beforeText"));
    EXPECT_TRUE(before->isVisible());
    // 201 characters give the first 200 and the dots, the same rule as for the card preview text.
    EXPECT_EQ(before->text(), QString(200, u'a') + QStringLiteral("..."));
    EXPECT_TRUE(before->font().strikeOut());
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("afterText"))->text(), QStringLiteral("b"));
    // Compares the end of the label, so whatever stands before the wording is left open.
    EXPECT_TRUE(card->findChild<QLabel *>(QStringLiteral("magnitude"))->text().endsWith(
        QStringLiteral("Significant rewrite")));
    // The title comes from the document, so markup in it must show as typed.
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("documentTitle"))->textFormat(), Qt::PlainText);
}

TEST_F(SidebarViews, TheIndicatorPulsesFromItsFirstWorkingState)
{
    ThinkingIndicator indicator;
    EXPECT_EQ(indicator.status().text, QString());
    // Before any state is set the outline is fully transparent, so an indicator at rest draws no
    // frame.
    EXPECT_EQ(indicator.status().outline.alpha(), 0);
    EXPECT_FALSE(indicator.isPulsing());
    indicator.setState(AgentWorkingState::thinking());
    EXPECT_EQ(indicator.status().text, QStringLiteral("Thinking"));
    EXPECT_TRUE(indicator.isPulsing());
    indicator.setState(AgentWorkingState::executingTool(QStringLiteral("web_search")));
    EXPECT_EQ(indicator.status().text, QStringLiteral("Working"));
    EXPECT_EQ(indicator.status().dots, CardStyle::orange);
    EXPECT_EQ(indicator.status().outline, CardStyle::orange);
    // Going back to idle does not stop the pulse: once the first working state has started it, it
    // keeps running.
    indicator.setState(AgentWorkingState::idle());
    EXPECT_TRUE(indicator.isPulsing());
}

struct StatusCase
{
    const char *name;
    AgentWorkingState state;
    QString text;
    friend void PrintTo(const StatusCase &c, std::ostream *out) { *out << c.name; }
};

class StatusText : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusText, NamesWhatTheAgentDoes)
{
    // The text is computed from the state alone, without a widget, so these cases need no fixture
    // with animation settings.
    EXPECT_EQ(WorkingStatus::textOf(GetParam().state), GetParam().text);
}

// Three document tools have words of their own. A search tool falls back to "Working", and idle
// gives an empty text instead of a word.
INSTANTIATE_TEST_SUITE_P(
    , StatusText,
    ::testing::Values(StatusCase{"idle", AgentWorkingState::idle(), QString()},
                      StatusCase{"thinking", AgentWorkingState::thinking(), QStringLiteral("Thinking")},
                      StatusCase{"streaming", AgentWorkingState::streaming(), QStringLiteral("Writing")},
                      StatusCase{"reading", AgentWorkingState::executingTool(QStringLiteral("read_document")),
                                 QStringLiteral("Reading")},
                      StatusCase{"editing", AgentWorkingState::executingTool(QStringLiteral("apply_edit")),
                                 QStringLiteral("Editing")},
                      StatusCase{"rewriting",
                                 AgentWorkingState::executingTool(QStringLiteral("replace_entire_document")),
                                 QStringLiteral("Rewriting")},
                      StatusCase{"otherTool", AgentWorkingState::executingTool(QStringLiteral("search_documents")),
                                 QStringLiteral("Working")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IndicatorPhases, SwingBackAndForthAfterTheirDelay)
{
    // The arguments are the elapsed time, the duration of one swing and an optional delay. At 0.1
    // the delay of 0.2 is not over, so the phase is held at 0 and doesn't go negative.
    EXPECT_DOUBLE_EQ(ThinkingIndicator::phaseAt(0.1, 0.6, 0.2), 0);
    EXPECT_NEAR(ThinkingIndicator::phaseAt(0.6, 0.6), 1, 1e-9);
    // One swing up ends at 0.6, so 0.9 is halfway back down: (0.9 - 0.6) / 0.6 = 0.5. At 1.2 the
    // phase is at 0 again, which makes a full period twice the duration.
    EXPECT_NEAR(ThinkingIndicator::phaseAt(0.9, 0.6), 0.5, 1e-6);
    EXPECT_NEAR(ThinkingIndicator::phaseAt(1.2, 0.6), 0, 1e-9);
    EXPECT_NEAR(ThinkingIndicator::phaseAt(2.0, 2.0), 1, 1e-9);
}

TEST_F(SidebarViews, ACheckpointRowRestoresOnceAndShowsItsPreview)
{
    // The last argument is the prompt's preview; at exactly 50 characters it already gets the
    // dots.
    const DocumentCheckpoint checkpoint(QUuid::createUuid(), QUuid::createUuid(), QString(), QStringLiteral("Notes"),
                                        QDateTime::currentDateTime(), QString(50, u'x'));
    CheckpointRow row(checkpoint);
    EXPECT_EQ(row.previewText(), QString(50, u'x') + QStringLiteral("..."));
    int restored = 0;
    QObject::connect(&row, &CheckpointRow::restoreRequested, [&] { ++restored; });
    row.findChild<QPushButton *>(QStringLiteral("restore"))->click();
    EXPECT_EQ(restored, 1);
}

TEST_F(SidebarViews, ChipsShowTheirFileIconAndStatus)
{
    // The extension is compared without regard to case.
    EXPECT_EQ(ReferenceChip::fileSymbol(QStringLiteral("report.PDF")), QStringLiteral("doc.text.fill"));
    EXPECT_EQ(ReferenceChip::fileSymbol(QStringLiteral("letter.docx")), QStringLiteral("doc.richtext.fill"));
    EXPECT_EQ(ReferenceChip::fileSymbol(QStringLiteral("notes.md")), QStringLiteral("doc.plaintext.fill"));
    // Just the short extension counts as plain text; "markdown" gets the general file symbol.
    EXPECT_EQ(ReferenceChip::fileSymbol(QStringLiteral("notes.markdown")), QStringLiteral("doc.fill"));
    // The factory returns a raw pointer to a chip without a parent, so the caller owns it and the
    // unique_ptr deletes it.
    std::unique_ptr<ReferenceChip> chip(
        ReferenceChip::file(QStringLiteral("notes.md"), FileExtractionService::ProcessingStatus::summarized));
    // The chip's text is the name with the processing status in parentheses; a mention gets an @
    // in front instead.
    EXPECT_EQ(chip->text(), QStringLiteral("notes.md (summarized)"));
    EXPECT_EQ(std::unique_ptr<ReferenceChip>(ReferenceChip::file(
                                                 QStringLiteral("big.pdf"),
                                                 FileExtractionService::ProcessingStatus::chunkedSummary))
                  ->text(),
              QStringLiteral("big.pdf (chunked)"));
    EXPECT_EQ(std::unique_ptr<ReferenceChip>(ReferenceChip::mention(QStringLiteral("Q3 plan")))->text(),
              QStringLiteral("@Q3 plan"));
    int removed = 0;
    QObject::connect(chip.get(), &ReferenceChip::removeRequested, [&] { ++removed; });
    chip->findChild<QToolButton *>(QStringLiteral("remove"))->click();
    EXPECT_EQ(removed, 1);
}

TEST_F(SidebarViews, AFileChipsIconFollowsItsExtension)
{
    struct IconCase
    {
        QString fileName;
        QString symbol;
    };
    const QList<IconCase> cases = {
        {QStringLiteral("report.PDF"), QStringLiteral("doc.text.fill")},
        {QStringLiteral("letter.docx"), QStringLiteral("doc.richtext.fill")},
        {QStringLiteral("notes.txt"), QStringLiteral("doc.plaintext.fill")},
        {QStringLiteral("notes.md"), QStringLiteral("doc.plaintext.fill")},
        {QStringLiteral("sheet.xlsx"), QStringLiteral("doc.fill")},
        {QStringLiteral("README"), QStringLiteral("doc.fill")},
    };
    // Remembers the glyph seen for each symbol, so that files of one kind can be compared with
    // each other and different kinds told apart at the end.
    QHash<QString, QString> glyphOfSymbol;
    for (const IconCase &row : cases) {
        std::unique_ptr<ReferenceChip> chip(
            ReferenceChip::file(row.fileName, FileExtractionService::ProcessingStatus::fullText));
        const auto *icon = chip->findChild<QLabel *>(QStringLiteral("icon"));
        ASSERT_TRUE(icon) << row.fileName.toStdString();
        // The icon draws a glyph, which says little in a test; its accessible name carries the
        // symbol's name and can be compared.
        EXPECT_EQ(icon->accessibleName(), row.symbol) << row.fileName.toStdString();
        // For a symbol seen for the first time the fallback is the icon's own glyph, so the check
        // passes trivially. From the second time on it compares with the stored one: notes.txt
        // records a glyph and notes.md has to match it.
        EXPECT_EQ(glyphOfSymbol.value(row.symbol, icon->text()), icon->text()) << row.fileName.toStdString();
        glyphOfSymbol.insert(row.symbol, icon->text());
    }
    // Four kinds of file, four different glyphs.
    const QList<QString> glyphs = glyphOfSymbol.values();
    // The set drops duplicates, so two symbols drawn with the same glyph would leave fewer than
    // four.
    EXPECT_EQ(QSet<QString>(glyphs.begin(), glyphs.end()).size(), 4);
}

class PickerTest : public TempFoldersTest
{
protected:
    // Two lists grow together: one owns the document, the other holds the raw pointer that the
    // picker takes. Each document sits in its own allocation, so the pointers stay valid when the
    // owning vector grows.
    Document *add(const QString &title, const QString &folderPath = QStringLiteral("/"))
    {
        owned.push_back(std::make_unique<Document>(QUuid::createUuid(), QUuid::createUuid(), title, folderPath,
                                                   QUuid(), 1, std::nullopt));
        documents.append(owned.back().get());
        return owned.back().get();
    }

    void giveTranscript(const QUuid &id)
    {
        // Opening for writing creates the file, and it stays empty: its existence is enough for
        // the row to appear. The assertion inside leaves just this helper when it fails, which is
        // also why the helper returns void.
        QFile file(Mentions::transcriptPath(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    int dividers() const { return int(picker.findChildren<QFrame *>(QStringLiteral("rowDivider")).size()); }

    // The order counts at the end of a test: members are destroyed from the last to the first, so
    // the picker goes before the documents it points to.
    std::vector<std::unique_ptr<Document>> owned;
    QList<Document *> documents;
    MentionPickerView picker;
};

TEST_F(PickerTest, TheTranscriptRowNeedsAFileAndAFittingSearch)
{
    Document *notes = add(QStringLiteral("Tree notes"));
    add(QStringLiteral("Budget"), QStringLiteral("/Reports/"));
    // "tr" fits both "Tree notes" and the word transcript, so the missing file is the one reason
    // for the row to be absent.
    picker.showFor(QStringLiteral("tr"), documents, notes->id());
    EXPECT_FALSE(picker.showsTranscriptRow());
    giveTranscript(notes->id());
    // The same call as before; the file created in between accounts for the change.
    picker.showFor(QStringLiteral("tr"), documents, notes->id());
    EXPECT_TRUE(picker.showsTranscriptRow());
    EXPECT_EQ(picker.shownDocuments(), (QList<Document *>{notes}));
    picker.showFor(QStringLiteral("x"), documents, notes->id());
    EXPECT_FALSE(picker.showsTranscriptRow());
    EXPECT_TRUE(picker.showsNoMatch());
    EXPECT_TRUE(labelTexts(picker).contains(QStringLiteral("No matching items")));
    // The search also matches inside a word. No document title contains "script", yet the
    // transcript row counts as a result, so the note about no matches must stay away.
    picker.showFor(QStringLiteral("script"), documents, notes->id());
    EXPECT_TRUE(picker.showsTranscriptRow());
    EXPECT_TRUE(picker.shownDocuments().isEmpty());
    EXPECT_FALSE(picker.showsNoMatch());
}

TEST_F(PickerTest, RowsShowFoldersButTheRootAndDividersBetween)
{
    add(QStringLiteral("Root doc"));
    add(QStringLiteral("Budget"), QStringLiteral("/Reports/"));
    add(QStringLiteral("Plan"), QStringLiteral("/Work/"));
    // An empty search keeps every document, and without a current document there is no transcript
    // to offer.
    picker.showFor(QString(), documents, std::nullopt);
    QStringList details;
    for (const QLabel *detail : picker.findChildren<QLabel *>(QStringLiteral("detail")))
        details.append(detail->text());
    // Three rows give two details: the document in the root folder gets no path label at all.
    EXPECT_EQ(details, (QStringList{QStringLiteral("/Reports/"), QStringLiteral("/Work/")}));
    EXPECT_EQ(dividers(), 2) << "between three rows, none below the last";
    Document *picked = nullptr;
    QObject::connect(&picker, &MentionPickerView::documentSelected, [&](Document *document) { picked = document; });
    // The rows follow the order of the list passed in, so the second row has to deliver the second
    // document.
    picker.findChildren<QPushButton *>(QStringLiteral("documentRow")).at(1)->click();
    EXPECT_EQ(picked, documents.at(1));
}

TEST(SidebarLists, BlankMessagesTakeNoRow)
{
    // Spaces, line feeds and tabs count as no text, so a message of these alone is filtered out.
    const AgentMessage blank = message(AgentRole::assistant, QStringLiteral(" \n\t"));
    const AgentMessage text = message(AgentRole::user, QStringLiteral("hi"));
    const QList<AgentMessage> visible = ConversationView::visibleMessages({text, blank});
    ASSERT_EQ(visible.size(), 1);
    EXPECT_EQ(visible.first().id, text.id);
}

TEST(SidebarLists, ActiveCheckpointsAreTheFocusedDocumentsNewestFirst)
{
    const QUuid shown = QUuid::createUuid();
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-14T19:17:00Z"), Qt::ISODate);
    // Sets times in minutes from a fixed start, so the expected order can be read off the list and
    // doesn't depend on the clock.
    const auto checkpoint = [&](const QUuid &document, int minutes, const QString &preview) {
        return DocumentCheckpoint(QUuid::createUuid(), document, QString(), QString(), start.addSecs(minutes * 60),
                                  preview);
    };
    // The checkpoint of another document is the newest of all; if it were not filtered out, it
    // would lead the list.
    const QList<DocumentCheckpoint> all{checkpoint(shown, 0, QStringLiteral("a")),
                                        checkpoint(QUuid::createUuid(), 5, QStringLiteral("other")),
                                        checkpoint(shown, 2, QStringLiteral("b")),
                                        checkpoint(shown, 2, QStringLiteral("c"))};
    QStringList order;
    for (const DocumentCheckpoint &c : AgentSidebarView::activeCheckpoints(all, shown))
        order.append(c.promptPreview);
    // "b" and "c" have the same time and keep the order they came in, so the sort by time has to
    // be stable.
    EXPECT_EQ(order, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    // With no document in focus there are no active checkpoints, even though the list is full.
    EXPECT_TRUE(AgentSidebarView::activeCheckpoints(all, std::nullopt).isEmpty());
}
} // namespace

namespace {
TEST_F(SidebarViews, AConversationKeepsItsRowsAndAddsOnlyNewOnes)
{
    ConversationView view({});
    view.resize(380, 400);
    view.show();
    const AgentMessage user = message(AgentRole::user, QStringLiteral("Rewrite it"));
    const AgentMessage toolCalls = message(AgentRole::assistant, QStringLiteral("  \n"));
    const AgentMessage tool = message(AgentRole::tool, QStringLiteral("Success"), QStringLiteral("apply_edit"));
    view.setMessages({user});
    // Keeps the widget's address, so the later comparison shows that the row was reused and not
    // rebuilt with equal content.
    QWidget *first = view.rows().first();
    view.setMessages({user, toolCalls, tool});
    ASSERT_EQ(view.rows().size(), 2) << "a message without text takes no row";
    EXPECT_EQ(view.rows().first(), first);
    EXPECT_TRUE(qobject_cast<ToolCallRow *>(view.rows().at(1)));
    // A message that takes no row has none to look up, so the result is null and a caller has to
    // check it.
    EXPECT_FALSE(view.rowOf(toolCalls.id));
    view.setMessages({});
    EXPECT_TRUE(view.rows().isEmpty());
}

// A new message brings its row to the bottom edge of the conversation, with the widgets below it (indicator,
// cards) out of view; the rows the view starts with and a message without text move nothing.
class ConversationScroll : public SidebarViews, public ::testing::WithParamInterface<double>
{
};

TEST_P(ConversationScroll, ANewRowEndsAtTheBottomEdge)
{
    // Replaces the zero set in SetUp, so it must come after that; TearDown resets it in either
    // case.
    KorvexTransition::setDurationScale(GetParam());
    // Stands for the indicator and cards that follow the rows. At 120 of the view's 300 pixels it
    // is tall enough to push the last row well up if the view scrolled all the way down.
    auto *below = new QWidget;
    below->setFixedHeight(120);
    ConversationView view({below});
    view.resize(380, 300);
    view.show();
    QList<AgentMessage> messages;
    for (int i = 0; i < 12; ++i)
        messages.append(message(AgentRole::user, QStringLiteral("Message %1 with a few words to wrap.").arg(i)));
    view.setMessages(messages);
    QScrollBar *scroll = view.verticalScrollBar();
    // The first filling doesn't scroll, although twelve rows need more room than the view has.
    EXPECT_EQ(scroll->value(), 0);

    messages.append(message(AgentRole::assistant, QStringLiteral("The newest answer, long enough to take two lines "
                                                                 "in a sidebar of this width.")));
    view.setMessages(messages);
    QWidget *row = view.rowOf(messages.last().id);
    ASSERT_TRUE(row);
    // The row's entrance starts after the scroll, along the same spring: once it has arrived, both are over.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Outside a running event loop, processing events does not destroy objects handed to
            // deleteLater. Flushing them by hand before each look keeps leftovers of the entrance
            // from standing in the way.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return RowEntrance::hasArrived(*row);
        },
        2s));
    // Taken in viewport coordinates, so the scroll position is already included; a y equal to the
    // height is the edge just below the row's last pixel.
    const int rowBottom = row->mapTo(view.viewport(), QPoint(0, row->height())).y();
    // Eight pixels of space stay below the row: in a viewport 300 high its bottom edge rests at
    // 292, give or take one for rounding.
    EXPECT_NEAR(rowBottom + 8, view.viewport()->height(), 1);
    EXPECT_LT(scroll->value(), scroll->maximum()) << "the widgets below the row stay below the edge";

    const int before = scroll->value();
    messages.append(message(AgentRole::assistant, QStringLiteral(" \n ")));
    view.setMessages(messages);
    // Another plain pause, scaled with the animation: 20 ms at scale 0 and 600 * 0.2 + 20 = 140 ms
    // at 0.2, so a scroll started by mistake has time to show.
    waitUntil([&] { return false; }, std::chrono::milliseconds(int(600 * GetParam()) + 20));
    EXPECT_EQ(scroll->value(), before) << "a message without text takes no row and moves nothing";
}

// Zero takes the path without animation and 0.2 the animated one, shortened; both must end at the
// same place.
INSTANTIATE_TEST_SUITE_P(Durations, ConversationScroll, ::testing::Values(0.0, 0.2),
                         [](const auto &info) { return info.param == 0 ? "atOnce" : "alongTheSpring"; });

// Pages of rows keep their heights per width: a row that changes inside a full page, long after the page was
// measured, still gets the height its new content needs, and the rows below it move down.
struct RowChange
{
    const char *name;
    // Applied once the view has been laid out. A function lets each row change the view in its own
    // way while the test stays the same.
    std::function<void(ConversationView &)> change;
};

// Prints the name for GoogleTest, since a std::function has no readable form.
void PrintTo(const RowChange &change, std::ostream *out)
{
    *out << change.name;
}

class ConversationPages : public SidebarViews, public ::testing::WithParamInterface<RowChange>
{
protected:
    /// Every row as tall as its content asks at its width, below the row before it.
    static void expectRowsFitTheirContent(const ConversationView &view)
    {
        int previousBottom = 0;
        for (QWidget *row : view.rows()) {
            // Mapped to the scrolled content widget, not to the viewport, so the scroll position
            // has no influence on the places compared.
            const QRect place(row->mapTo(view.widget(), QPoint(0, 0)), row->size());
            const int wanted =
                row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
            EXPECT_EQ(row->height(), wanted) << "row " << view.rows().indexOf(row);
            // QRect::bottom() is the last pixel inside, top + height - 1. A row of height 20 at 8
            // ends at 27, so the next may start at 28 at the earliest, and an overlap fails. As
            // the count starts at 0, the first row needs at least one pixel above it.
            EXPECT_GT(place.top(), previousBottom) << "row " << view.rows().indexOf(row);
            previousBottom = place.bottom();
        }
    }

    static void layOut()
    {
        // Laying out a child can post a new layout request to its parent, so a single pass may
        // stop halfway. The fixed number of passes keeps the helper from looping forever if
        // requests keep coming.
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
};

TEST_P(ConversationPages, ARowThatChangesInAMeasuredPageGetsItsNewHeight)
{
    ConversationView view({});
    view.resize(380, 400);
    view.show();
    // The first page holds the answer that streams and the tool row; a second page follows it.
    QList<AgentMessage> messages{message(AgentRole::assistant, QStringLiteral("Short answer.")),
                                 message(AgentRole::tool, QStringLiteral("Found it in the notes. ").repeated(12),
                                         QStringLiteral("search_documents"))};
    // Fills one page and puts eight rows on the next, whatever the page size is, so a changed
    // height in the first page has something below it to move.
    while (messages.size() < ConversationView::rowsPerPage + 8)
        messages.append(message(AgentRole::user, QStringLiteral("Question %1 with a few words.").arg(messages.size())));
    view.setMessages(messages);
    layOut();
    // Checked before the change too: it proves the starting layout right, so a failure further
    // down belongs to the change.
    expectRowsFitTheirContent(view);

    GetParam().change(view);
    layOut();
    expectRowsFitTheirContent(view);
}

// Each change reaches the heights in another way: one row opens its hidden text, another gets
// longer content, and the narrower view wraps every row anew. The tool row is found at index 1,
// and streaming lands in row 0, the one assistant message, so the order of the messages in the
// test must stay.
INSTANTIATE_TEST_SUITE_P(
    Changes, ConversationPages,
    ::testing::Values(
        RowChange{"aToolResultOpened",
                  [](ConversationView &view) { qobject_cast<ToolCallRow *>(view.rows().at(1))->setExpanded(true); }},
        RowChange{"textStreamedIn",
                  [](ConversationView &view) {
                      view.setStreaming(QStringLiteral("A longer answer that streams in, word by word. ").repeated(8),
                                        true);
                  }},
        RowChange{"theViewNarrowed", [](ConversationView &view) { view.resize(300, 400); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SidebarViews, OnlyTheLastAssistantRowShowsTheStreamedText)
{
    ConversationView view({});
    const QList<AgentMessage> messages{message(AgentRole::assistant, QStringLiteral("one")),
                                       message(AgentRole::assistant, QStringLiteral("two")),
                                       message(AgentRole::assistant, QStringLiteral("three"))};
    view.setMessages(messages);
    // The view takes one streamed text for the whole conversation and has to choose its row: the
    // last assistant message, while the earlier ones keep their stored content.
    view.setStreaming(QStringLiteral("streamed"), true);
    QStringList shown;
    for (QWidget *row : view.rows())
        shown.append(qobject_cast<StreamingMessageRow *>(row)->shownText());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("streamed")}));
    // The text is still passed, but the flag says that streaming is over, so the row goes back to
    // its stored content.
    view.setStreaming(QStringLiteral("streamed"), false);
    EXPECT_EQ(qobject_cast<StreamingMessageRow *>(view.rows().last())->shownText(), QStringLiteral("three"));
}
} // namespace

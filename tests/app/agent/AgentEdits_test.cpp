/*
 * Follows a proposed edit from the tool call that makes it pending to the moment it is accepted,
 * refused, rejected or dropped by a checkpoint restore. There are two routes. Without live text
 * from an editor, accepting an edit changes the stored file, and the tests read its bytes back
 * from disk. With an editor attached, accepting only asks the editor for the change, and the edit
 * stays pending until the editor reports back. A refused edit leaves the bytes as they were and
 * gives its reason in the last entry of contents().
 */
#include "app/agent/support/AgentFixture.h"

#include "app/suggestions/InlineDiffManager.h"
#include "app/state/DocumentStorage.h"
#include "platform/NotificationCenter.h"
#include "support/RunTask.h"

#include <QFile>

namespace {
class AgentEdits : public AgentFixture
{
protected:
    // Returns the tool's answer as text. A refusal comes back the same way, as a string beginning
    // with "Error:", so a test compares the result with the expected wording.
    QString run(const QString &name, const QJsonObject &arguments)
    {
        return runTask(agent().executeTool(name, arguments));
    }

    // Takes the last pending edit as the new one, so it relies on new edits being appended. The
    // tool's answer is ignored: use this only where the tool is expected to accept the edit,
    // because last() needs a list that isn't empty.
    DocumentDiff propose(const Document *document, const QString &original, const QString &replacement)
    {
        run("apply_edit", {{"document_id", idOf(document)},
                           {"original_snippet", original},
                           {"new_snippet", replacement},
                           {"explanation", "Because"}});
        return agent().pendingDiffs().last();
    }

    // Like propose(), but without a snippet: the edit is tied to the whole text the document has
    // at the time of the call.
    DocumentDiff proposeRewrite(const Document *document, const QString &text)
    {
        run("replace_entire_document", {{"document_id", idOf(document)}, {"new_content", text}, {"explanation", "Redo"}});
        return agent().pendingDiffs().last();
    }

    // Compares raw bytes instead of decoded text, so bodies that aren't valid UTF-8 can be checked
    // exactly. A file that can't be opened gives a marker, because an empty array would look the
    // same as an empty document.
    static QByteArray bytesOf(const Document *document)
    {
        DocumentStorage::shared().writer().finishAll(); // what the saves handed the writer is on the disk first
        QFile file(document->fileURL().toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Changes the file without going through the agent, either after an edit was proposed or to
    // plant bytes that aren't UTF-8. ASSERT_TRUE needs a function returning void; when the open
    // fails it ends this helper but not the calling test. The file is flushed and closed when the
    // QFile goes out of scope.
    static void writeBytes(const Document *document, const QByteArray &bytes)
    {
        QFile file(document->fileURL().toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    InlineDiffManager &manager() { return *inlineDiffManager(); }
};

TEST_F(AgentEdits, anEditAcceptedOnItsCardIsSavedAnnouncedAndNoted)
{
    Document *essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("One two three."));
    const DocumentDiff diff = propose(essay, QStringLiteral("two"), QStringLiteral("2"));
    QStringList announced;
    // Registered before the edit is accepted, so that the first announcement is not missed.
    NotificationCenter::defaultCenter().observe(QStringLiteral("DocumentDidUpdateExternally"), &agent(),
                                                [&](const Notification &notification) {
                                                    announced.append(
                                                        notification.userInfo.value("documentId").toString());
                                                });

    agent().acceptDiff(diff);

    EXPECT_EQ(bytesOf(essay), QByteArray("One 2 three."));
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_EQ(announced, QStringList{idOf(essay)});
    EXPECT_EQ(contents().last(), QStringLiteral("Applied edit to 'Essay': Because"));

    // A card acts once: the same edit again changes nothing and says why.
    agent().acceptDiff(diff);
    EXPECT_EQ(bytesOf(essay), QByteArray("One 2 three."));
    EXPECT_EQ(contents().last(), QStringLiteral("Could not apply edit to 'Essay': It is no longer pending."));
    // Still one after the second attempt: a refused edit sends no announcement.
    EXPECT_EQ(announced.size(), 1);
}

// One way the stored text can change between proposal and acceptance, with the reason the user
// must then be shown. The text is held as bytes so that a case can contain something that doesn't
// decode.
struct StaleCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    QByteArray textAfterProposal;
    QString reason;
};

class StaleEdits : public AgentEdits, public ::testing::WithParamInterface<StaleCase>
{
};

// An edit whose text is gone, or no longer unique, changes nothing and stays pending; the user is told why.
TEST_P(StaleEdits, changeNothingAndSayWhy)
{
    Document *essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("One two three."));
    const DocumentDiff snippet = propose(essay, QStringLiteral("two"), QStringLiteral("2"));
    writeBytes(essay, GetParam().textAfterProposal);

    agent().acceptDiff(snippet);

    EXPECT_EQ(bytesOf(essay), GetParam().textAfterProposal);
    EXPECT_EQ(agent().pendingDiffs().size(), 1);
    EXPECT_EQ(contents().last(), QStringLiteral("Could not apply edit to 'Essay': ") + GetParam().reason);
}

// The edit replaces "two" in "One two three.". In the first case there is no match left; in the
// second there are two, and nothing tells which one was meant. In the third "two" still occurs
// once, but the byte 0xFF cannot appear in UTF-8, so the edit is refused although its snippet is
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleEdits,
    ::testing::Values(
        StaleCase{"theSnippetIsGone", "One three.",
                  "The text this edit was made for is no longer in the document."},
        StaleCase{"theSnippetOccursTwice", "One two three two.",
                  "The text this edit was made for now occurs 2 times in the document."},
        StaleCase{"theBodyIsNoLongerUtf8", "One two \xff three.",
                  "The document's text could not be read."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AgentEdits, aRewriteIsAcceptedOnlyWhileTheTextIsTheOneItWasMadeFor)
{
    Document *empty = makeDocument(QStringLiteral("Empty"), QString());
    // An empty document gives an empty originalText. That still matches while the document is
    // empty, so the rewrite is applied and not refused for having nothing to compare.
    const DocumentDiff fill = proposeRewrite(empty, QStringLiteral("# Plan\nStep one."));
    EXPECT_TRUE(fill.originalText.isEmpty());
    agent().acceptDiff(fill);
    EXPECT_EQ(bytesOf(empty), QByteArray("# Plan\nStep one."));

    Document *notes = makeDocument(QStringLiteral("Notes"), QStringLiteral("Old."));
    const DocumentDiff rewrite = proposeRewrite(notes, QStringLiteral("New."));
    // "Old." is still there at the start, but the whole text no longer equals it. Applying the
    // rewrite now would lose " And more.", so the file must keep its bytes.
    writeBytes(notes, "Old. And more.");
    agent().acceptDiff(rewrite);
    EXPECT_EQ(bytesOf(notes), QByteArray("Old. And more."));
    EXPECT_EQ(contents().last(),
              QStringLiteral("Could not apply edit to 'Notes': The document changed since this rewrite was proposed."));
}

TEST_F(AgentEdits, anUnreadableBodyIsNeverWrittenNorSnapshotted)
{
    Document *broken = makeDocument(QStringLiteral("Broken"), QStringLiteral("x"));
    // In UTF-8, 0xE9 opens a three-byte sequence, but a space follows it here, and 0xFF and 0xFE
    // cannot occur at all. The body therefore doesn't decode, while its first letters, "Caf", are
    // plain ASCII.
    const QByteArray bytes("Caf\xe9 au lait \xff\xfe");
    writeBytes(broken, bytes);
    agent().setActiveDocument(broken->id());
    const QString unreadable = QStringLiteral("Error: The document's text could not be read.");

    EXPECT_EQ(run("read_document", {{"id", idOf(broken)}}), unreadable);
    // "Caf" is present in the bytes, so this refusal comes from the undecodable body and not from
    // a missing snippet.
    EXPECT_EQ(run("apply_edit", {{"document_id", idOf(broken)},
                                 {"original_snippet", "Caf"},
                                 {"new_snippet", "Tea"},
                                 {"explanation", "e"}}),
              unreadable);
    EXPECT_EQ(run("replace_entire_document",
                  {{"document_id", idOf(broken)}, {"new_content", "Tea."}, {"explanation", "e"}}),
              unreadable);
    // The reply is queued first so that the request made by send() finds an answer. The message
    // still goes out with the document active, but no checkpoint is made and the first message
    // carries no content block.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Cannot.")));
    send(QStringLiteral("Fix it"));

    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_TRUE(agent().checkpoints().isEmpty());
    EXPECT_EQ(bytesOf(broken), bytes);
    EXPECT_FALSE(sentMessages(0).at(0)[QLatin1String("content")].toString().contains("ACTIVE DOCUMENT CONTENT:\n---"));
}

TEST_F(AgentEdits, theShownDocumentsEditsArePlacedInItsLiveTextAndFollowEveryChoice)
{
    Document *essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("Alpha beta gamma."));
    Document *other = makeDocument(QStringLiteral("Other"), QStringLiteral("Delta."));
    QString live = QStringLiteral("Typed first. Alpha beta gamma.");
    // Gives live text for the essay alone; nullopt means that the editor has no text for that
    // document.
    agent().onGetDocumentContent = [&](const QUuid &id) -> std::optional<QString> {
        return id == essay->id() ? std::optional<QString>(live) : std::nullopt;
    };
    agent().setActiveDocument(essay->id());
    // An edit for a document that isn't shown becomes pending but is not placed inline. It stays
    // pending to the end of the test, which is why the counts below are 1 and not 0.
    propose(other, QStringLiteral("Delta"), QStringLiteral("Epsilon"));
    EXPECT_TRUE(manager().inlineDiffs().isEmpty());

    const DocumentDiff beta = propose(essay, QStringLiteral("beta"), QStringLiteral("BETA"));
    ASSERT_EQ(manager().inlineDiffs().size(), 1);
    // "Typed first. " has 13 characters and "Alpha " has 6, so "beta" starts at 19 in the live
    // text. In the stored text it would start at 6.
    EXPECT_EQ(manager().inlineDiffs().first().originalRange, (TextRange{19, 4}));

    // Setting the same document again places the edits again (the main window calls it on every selection).
    manager().clearAll();
    agent().setActiveDocument(essay->id());
    EXPECT_EQ(manager().inlineDiffs().size(), 1);

    agent().rejectPendingDiff(beta.id);
    EXPECT_EQ(agent().pendingDiffs().size(), 1);
    EXPECT_TRUE(manager().inlineDiffs().isEmpty());

    const DocumentDiff gamma = propose(essay, QStringLiteral("gamma"), QStringLiteral("GAMMA"));
    // Rejection works in both directions. Above, the agent's rejection removed the inline edit;
    // here the manager's rejection must remove gamma from the agent's pending list.
    manager().rejectDiff(gamma.id);
    EXPECT_EQ(agent().pendingDiffs().size(), 1);

    agent().setActiveDocument(std::nullopt);
    EXPECT_EQ(manager().activeDocumentId(), std::nullopt);
}

// With an editor attached, accepting takes two steps. onApplyToEditor receives the complete new
// text, and the edit leaves the pending list only when editorChangeApplied() names its id. After
// editorChangeDropped() the edit is still pending and can be asked for again.
TEST_F(AgentEdits, theShownDocumentChangesOnlyThroughItsEditor)
{
    Document *essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("Alpha beta."));
    QString live = QStringLiteral("Alpha beta. Typed.");
    agent().onGetDocumentContent = [&](const QUuid &id) -> std::optional<QString> {
        return id == essay->id() ? std::optional<QString>(live) : std::nullopt;
    };
    QList<std::tuple<QString, QString, QList<QUuid>>> asked;
    agent().onApplyToEditor = [&](const QUuid &, const QString &text, const QString &undoName,
                                  const QList<QUuid> &ids) {
        asked.append({text, undoName, ids});
        return true;
    };
    agent().setActiveDocument(essay->id());
    const DocumentDiff diff = propose(essay, QStringLiteral("beta"), QStringLiteral("BETA"));

    agent().acceptDiff(diff);
    ASSERT_EQ(asked.size(), 1);
    // The new text is built from the live text, so the unsaved " Typed." is kept.
    EXPECT_EQ(asked.first(), std::make_tuple(QStringLiteral("Alpha BETA. Typed."), QStringLiteral("Accept Change"),
                                             QList<QUuid>{diff.id}));
    // Nothing is saved behind the editor's back, and the edit waits for the editor's word.
    EXPECT_EQ(bytesOf(essay), QByteArray("Alpha beta."));
    EXPECT_EQ(agent().pendingDiffs().size(), 1);

    agent().editorChangeDropped({diff.id}, QStringLiteral("The text moved."));
    EXPECT_EQ(agent().pendingDiffs().size(), 1);
    EXPECT_EQ(contents().last(), QStringLiteral("Could not apply edit to 'Essay': The text moved."));

    // Accept All through the manager asks for one step named for all.
    manager().acceptAll();
    // The dropped edit was still pending, so it is asked for a second time. The step takes the
    // Accept All name even though only one edit is left.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(std::get<1>(asked.last()), QStringLiteral("Accept All Changes"));
    agent().editorChangeApplied({diff.id});
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_EQ(contents().last(), QStringLiteral("Applied edit to 'Essay': Because"));
}

TEST_F(AgentEdits, restoringACheckpointDropsThatDocumentsEditsAndHandsItToTheEditor)
{
    Document *essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("Alpha."));
    Document *other = makeDocument(QStringLiteral("Other"), QStringLiteral("Beta."));
    agent().createCheckpoint(essay->id(), QStringLiteral("Alpha."), QStringLiteral("Essay"), QStringLiteral("Go"));
    propose(essay, QStringLiteral("Alpha"), QStringLiteral("A"));
    propose(other, QStringLiteral("Beta"), QStringLiteral("B"));
    std::optional<DocumentCheckpoint> restored;
    // Only records what it is given, so the test checks the checkpoint handed over and not a
    // change to the document.
    agent().onRestoreCheckpoint = [&](const DocumentCheckpoint &checkpoint) { restored = checkpoint; };

    agent().restoreCheckpoint(agent().checkpoints().first());

    ASSERT_EQ(agent().pendingDiffs().size(), 1);
    EXPECT_EQ(agent().pendingDiffs().first().documentId, other->id());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->content, QStringLiteral("Alpha."));
    // Restoring doesn't use up the checkpoint.
    EXPECT_EQ(agent().checkpoints().size(), 1);
}

// The limit applies per document. Of the 21 checkpoints numbered 0 to 20, the oldest is dropped,
// so the list, oldest first, begins at 1. The second document's checkpoint is older than all of
// these and survives, which a limit shared by both documents would not allow.
TEST_F(AgentEdits, eachDocumentKeepsItsTwentyNewestCheckpoints)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    agent().createCheckpoint(second, QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("p"));
    for (int i = 0; i < 21; ++i)
        agent().createCheckpoint(first, QString::number(i), QStringLiteral("F"), QString(60, u'a'));

    const QList<DocumentCheckpoint> kept = agent().checkpointsForDocument(first);
    ASSERT_EQ(kept.size(), 20);
    EXPECT_EQ(kept.first().content, QStringLiteral("1"));
    // The prompt of 60 characters is cut to a preview of 50.
    EXPECT_EQ(kept.last().promptPreview, QString(50, u'a'));
    EXPECT_EQ(agent().checkpointsForDocument(second).size(), 1);

    agent().clearConversation();
    EXPECT_TRUE(agent().checkpoints().isEmpty());
}
} // namespace

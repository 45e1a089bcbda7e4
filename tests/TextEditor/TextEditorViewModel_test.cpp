/*
 * Checks the view model's rules for images, selection, font size and unsaved changes, mostly
 * without an editor. Style and size commands do not touch the text themselves: they post a
 * notification that names the view model as its object, and an editor built on that view model
 * applies it. The last test puts two such pairs side by side to show that they do not disturb each
 * other, although they share one notification centre. Log lines are part of what is checked,
 * through a capture set up just before the calls in question.
 */
#include "TextEditor/TextEditorViewModel.h"

#include "Core/EditorTextView.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

const QUuid firstId = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001"));
const QUuid secondId = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-000000000002"));

// Gives one size for both size arguments and fixed values for the rest, so two calls with the same
// id compare as equal. The deletion test relies on that.
ImageAttachmentModel image(QUuid id, QSizeF size = QSizeF(400, 300))
{
    return ImageAttachmentModel(id, QStringLiteral("stored"), size, size, QPointF(0, 0), 8, {}, {});
}

FolivoDocument documentWith(QList<ImageAttachmentModel> images)
{
    FolivoDocument document;
    document.images = std::move(images);
    return document;
}

TEST(TextEditorViewModel, StartsAtFourteenPointsUnchangedWithoutSelectionOrCallback)
{
    TextEditorViewModel model{FolivoDocument()};
    EXPECT_EQ(model.currentFontSize(), 14);
    EXPECT_FALSE(model.selectedImageId());
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_FALSE(model.onImageInsertRequested());
}

// With no editor to answer, the post itself is what can be seen: the document counts as changed at
// once, but the font size stays at 14, since the command does not change it by itself.
TEST(TextEditorViewModel, CommandsPostWithTheViewModelAndMarkChanged)
{
    TextEditorViewModel model{FolivoDocument()};
    QList<Notification> posted;
    QObject receiver;
    NotificationCenter::defaultCenter().observe(RichTextNotifications::changeTextFontSize, &receiver,
                                                [&](const Notification &n) { posted.append(n); });
    NotificationCenter::defaultCenter().observe(RichTextNotifications::applyTextStyle, &receiver,
                                                [&](const Notification &n) { posted.append(n); });
    model.increaseFontSize();
    EXPECT_TRUE(model.hasUnsavedChanges());
    EXPECT_EQ(model.currentFontSize(), 14);
    model.applyTextStyle(TextStyle::alignCenter);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].object.data(), &model);
    EXPECT_EQ(posted[0].userInfo.value(RichTextNotifications::largerKey), QVariant(true));
    EXPECT_EQ(posted[1].userInfo.value(RichTextNotifications::styleKey).value<TextStyle>(), TextStyle::alignCenter);
}

TEST(TextEditorViewModel, SelectingAfterSavingLeavesTheDocumentSaved)
{
    TextEditorViewModel model{documentWith({image(firstId)})};
    // The id is not in the document, yet the call marks it as changed, so markSaved() has
    // something to clear before the selection is tested.
    model.deleteImage(secondId);
    model.markSaved();
    model.selectImage(firstId);
    EXPECT_FALSE(model.hasUnsavedChanges());
    // The spy starts after the first selection, so it counts only the repeated one, which must
    // stay silent because the value is the same.
    QSignalSpy selection(&model, &TextEditorViewModel::selectedImageIdChanged);
    model.setSelectedImageId(firstId);
    EXPECT_EQ(selection.count(), 0);
}

TEST(TextEditorViewModel, DeletingRemovesEveryBlockWithTheIdAndClearsOnlyItsSelection)
{
    // Ids need not be unique in a document. Deleting the first id takes out both of its blocks and
    // leaves the selected second one alone; deleting that one then clears the selection.
    TextEditorViewModel model{documentWith({image(firstId), image(secondId), image(firstId)})};
    model.selectImage(secondId);
    model.deleteImage(firstId);
    EXPECT_EQ(model.document().images, QList<ImageAttachmentModel>{image(secondId)});
    EXPECT_EQ(model.selectedImageId(), secondId);
    model.deleteImage(secondId);
    EXPECT_FALSE(model.selectedImageId());

    TextEditorViewModel unknown{documentWith({image(firstId)})};
    // An id that matches nothing removes no image, but the document is still marked as changed.
    unknown.deleteImage(secondId);
    EXPECT_TRUE(unknown.hasUnsavedChanges());
    EXPECT_EQ(unknown.document().images.size(), 1);
}

TEST(TextEditorViewModel, UpdatesChangeTheFirstBlockAndLogSizesAndPositions)
{
    // Both blocks share one id, and an update stops at the first match: block 0 becomes 120 by 80,
    // block 1 keeps 400 by 300. Deleting, by contrast, takes out both.
    TextEditorViewModel model{documentWith({image(firstId), image(firstId)})};
    LogCapture log;
    model.updateImageSize(firstId, QSizeF(120, 80));
    model.updateImagePosition(firstId, QPointF(0.5, -3));
    // An update stores the radius as given, 30 here, while inserting limits it to 24. It also
    // writes no log line, so just two are expected below.
    model.updateImageCornerRadius(firstId, 30);
    EXPECT_EQ(model.document().images[0].size, QSizeF(120, 80));
    EXPECT_EQ(model.document().images[1].size, QSizeF(400, 300));
    EXPECT_EQ(model.document().images[0].cornerRadius, 30);
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("[TextEditorViewModel] Updated image ") + Uuid::text(firstId)
                               + QStringLiteral(" size to: (120.0, 80.0)"),
                           QStringLiteral("[TextEditorViewModel] Updated image ") + Uuid::text(firstId)
                               + QStringLiteral(" position to: (0.5, -3.0)")}));

    TextEditorViewModel untouched{FolivoDocument()};
    LogCapture quiet;
    // Unlike deleting, updating an unknown id does nothing at all: no log line and no unsaved
    // change.
    untouched.updateImagePosition(firstId, QPointF(1, 1));
    EXPECT_TRUE(quiet.lines().isEmpty());
    EXPECT_FALSE(untouched.hasUnsavedChanges());
}

TEST(TextEditorViewModel, InsertedImagesHaveTheirCornerRadiusLimited)
{
    TextEditorViewModel model{FolivoDocument()};
    // The radius is held between 0 and 24: 30 comes down to 24 and -5 goes up to 0.
    model.insertImage(QStringLiteral("a"), QSizeF(1, 1), QSizeF(1, 1), {}, 30, {});
    model.insertImage(QStringLiteral("b"), QSizeF(1, 1), QSizeF(1, 1), {}, -5, {});
    EXPECT_EQ(model.document().images[0].cornerRadius, 24);
    EXPECT_EQ(model.document().images[1].cornerRadius, 0);
    EXPECT_NE(model.document().images[0].id, model.document().images[1].id);
}

TEST(TextEditorViewModel, EditedTextIsStoredWithItsPlainText)
{
    TextEditorViewModel model{FolivoDocument()};
    QSignalSpy changes(&model, &TextEditorViewModel::documentChanged);
    model.updateText(QTextDocumentFragment::fromPlainText(QStringLiteral("one\ntwo")));
    EXPECT_EQ(model.document().content.text, QStringLiteral("one\ntwo"));
    // One update announces the document twice, so a listener must cope with being called again for
    // the same edit.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(model.hasUnsavedChanges());
}

// Both texts are selected beforehand, so a command that reached the wrong editor would have
// something to change there and would show.
TEST(TwoEditors, EachViewModelReachesOnlyItsOwnEditor)
{
    TextEditorViewModel firstModel{FolivoDocument()};
    TextEditorViewModel secondModel{FolivoDocument()};
    EditorTextView firstEditor(&firstModel);
    EditorTextView secondEditor(&secondModel);
    for (EditorTextView *editor : {&firstEditor, &secondEditor}) {
        editor->setPlainText(QStringLiteral("text"));
        editor->selectAll();
    }
    firstModel.selectImage(firstId);
    secondModel.selectImage(secondId);

    firstModel.applyTextStyle(TextStyle::bold);
    QTextCursor first(firstEditor.document());
    first.setPosition(1);
    QTextCursor second(secondEditor.document());
    second.setPosition(1);
    EXPECT_TRUE(first.charFormat().font().bold());
    EXPECT_FALSE(second.charFormat().font().bold());

    // The capture begins here so that it holds only what the cursor move causes. Moving the cursor
    // in the first editor clears the image selection of its own view model and leaves the second
    // one's in place.
    LogCapture log;
    firstEditor.moveCursor(QTextCursor::Start);
    EXPECT_FALSE(firstModel.selectedImageId());
    EXPECT_EQ(secondModel.selectedImageId(), secondId);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[TextEditorViewModel] Received deselectImages notification")));
}

} // namespace

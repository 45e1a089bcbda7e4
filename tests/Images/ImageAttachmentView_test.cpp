/*
 * Sends Qt events to an ImageAttachmentView and checks what it reports, how it resizes and what it
 * paints. For selection, deletion and settings the view merely asks, by a signal, and its owner
 * decides; setSelected then turns on the handles, delete keys, keyboard focus and wider hit area.
 * Resizing it does itself: a press on a handle starts it, each move changes the frame and is
 * reported, and the release ends it. Painting is checked on single pixels grabbed from the
 * container.
 */
#include "Images/ImageAttachmentView.h"
#include "Images/LoadingSpinner.h"

#include "platform/DestructiveCommand.h"
#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
/// A 200 by 100 block of a 400 by 200 picture (ratio 2).
ImageAttachmentModel blockModel()
{
    return ImageAttachmentModel(Uuid::random(), QStringLiteral("kg1"), QSizeF(200, 100), QSizeF(400, 200),
                                QPointF(0, 0), 8, QString(), QDateTime());
}

// The default size has the block's ratio of 2, so the picture fills the block with nothing left
// over at the sides.
QImage solid(const QColor &colour, const QSize &size = QSize(40, 20))
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}
} // namespace

/// A view over a white window, its picture at (100, 100); window and container coordinates are the same.
class ImageViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container.resize(800, 600);
        QPalette palette = container.palette();
        palette.setColor(QPalette::Window, Qt::white);
        container.setPalette(palette);
        // Gives every spot the view leaves unpainted a known colour, which the pixel checks
        // compare with.
        container.setAutoFillBackground(true);
        container.show();
        view = new ImageAttachmentView(blockModel(), &container);
        // A child added to a window that is already shown stays hidden until it is shown itself.
        // The container owns it.
        view->show();
        view->moveImageTo(QPointF(100, 100));
    }

    /// A point at an offset from the picture's top-left corner, in the window.
    QPointF at(qreal x, qreal y) const { return view->imageFrame().topLeft() + QPointF(x, y); }

    /// Sends a mouse event at a window point to the view, as a press grabbed by the view would arrive.
    void mouse(QEvent::Type type, const QPointF &windowPoint, Qt::MouseButton button = Qt::LeftButton)
    {
        // Mapped afresh for each event, because a drag on a left or top handle moves the view
        // while the window point stays what the test means.
        const QPointF local = view->mapFrom(&container, windowPoint);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, local, windowPoint, view->mapToGlobal(local),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    // grab() paints the container and its children on the spot, without waiting for the event
    // loop. Window points serve as pixel positions, which holds at a device pixel ratio of 1.
    QColor pixel(const QPointF &windowPoint) { return container.grab().toImage().pixelColor(windowPoint.toPoint()); }

    QWidget container;
    ImageAttachmentView *view = nullptr;
};

TEST_F(ImageViewTest, aPressSelectsAnUnselectedViewEvenOnACornerAndStartsNoResize)
{
    QSignalSpy selects(view, &ImageAttachmentView::selectRequested);
    QSignalSpy starts(view, &ImageAttachmentView::resizeStarted);

    mouse(QEvent::MouseButtonPress, at(0, 0));

    EXPECT_EQ(selects.size(), 1);
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_FALSE(view->isResizing());
    // Nothing answers selectRequested in this test, so the view is still unselected and offers no
    // handle even exactly on the corner.
    EXPECT_EQ(view->handleAt(view->mapFrom(&container, at(0, 0))), std::nullopt);
}

TEST_F(ImageViewTest, aSelectedViewSelectsAgainOnAPressAndAsksForSettingsOnADoubleClick)
{
    view->setSelected(true);
    QSignalSpy selects(view, &ImageAttachmentView::selectRequested);
    QSignalSpy settings(view, &ImageAttachmentView::customizationRequested);

    mouse(QEvent::MouseButtonPress, at(100, 50));
    mouse(QEvent::MouseButtonRelease, at(100, 50));
    // Qt delivers the second press of a double click as this event in place of an ordinary press,
    // so the sequence holds one press only.
    mouse(QEvent::MouseButtonDblClick, at(100, 50));
    mouse(QEvent::MouseButtonRelease, at(100, 50));

    EXPECT_EQ(selects.size(), 1); // the double click's second press does not select
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0][0].value<ImageAttachmentModel>(), view->imageModel());
}

TEST_F(ImageViewTest, aDoubleClickOnAnUnselectedViewSelectsThenAsksForSettingsWhenSelectionIsImmediate)
{
    // Stands in for an owner that selects at once. The connection is direct, so the view is
    // selected before the double click arrives; a queued one would not have run by then, as no
    // event loop turns between the events.
    QObject::connect(view, &ImageAttachmentView::selectRequested, view, [this] { view->setSelected(true); });
    QSignalSpy settings(view, &ImageAttachmentView::customizationRequested);

    mouse(QEvent::MouseButtonPress, at(100, 50));
    mouse(QEvent::MouseButtonRelease, at(100, 50));
    mouse(QEvent::MouseButtonDblClick, at(100, 50));

    EXPECT_TRUE(view->isSelected());
    EXPECT_EQ(settings.size(), 1);
}

TEST_F(ImageViewTest, draggingAHandleResizesWithTheRatioAndReportsEveryStep)
{
    struct Row
    {
        const char *name;
        QPointF grab;         // from the picture's top-left corner
        QList<QPointF> moves; // window offsets from the grab point, in order
        QRectF frame;         // in the window
    } rows[] = {
        {"bottom right, mostly to the right",
         QPointF(200, 100),
         {QPointF(20, 2), QPointF(40, 10)},
         QRectF(100, 100, 240, 120)},
        // The view moves under the pointer; the steps still measure from where the drag began.
        {"top left, up and to the left", QPointF(0, 0), {QPointF(-20, -2), QPointF(-40, -5)}, QRectF(60, 80, 240, 120)},
        {"shrunk past the minimum", QPointF(200, 100), {QPointF(-170, 0)}, QRectF(100, 100, 50, 50)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        view->setImageModel(blockModel());
        // A new model restores the size but keeps the view's place, so the origin that the row
        // before may have moved is put back separately.
        view->moveImageTo(QPointF(100, 100));
        view->setSelected(true);
        QSignalSpy sizes(view, &ImageAttachmentView::sizeChanged);
        QSignalSpy starts(view, &ImageAttachmentView::resizeStarted);
        QSignalSpy ends(view, &ImageAttachmentView::resizeEnded);
        // Fixed before the drag, since at() follows the frame and would give another point once
        // the picture has moved or grown.
        const QPointF grab = at(row.grab.x(), row.grab.y());

        mouse(QEvent::MouseButtonPress, grab);
        EXPECT_TRUE(view->isResizing());
        EXPECT_EQ(starts.size(), 1);
        for (const QPointF &move : row.moves)
            mouse(QEvent::MouseMove, grab + move);
        mouse(QEvent::MouseButtonRelease, grab + row.moves.last());

        EXPECT_EQ(view->imageFrame(), row.frame);
        EXPECT_EQ(sizes.size(), row.moves.size());
        EXPECT_EQ(sizes.last()[0].toSizeF(), row.frame.size());
        EXPECT_EQ(ends.size(), 1);
        EXPECT_FALSE(view->isResizing());
        EXPECT_EQ(view->activeHandle(), std::nullopt);
    }
}

TEST_F(ImageViewTest, aDragThatDidNotStartOnAHandleDoesNothing)
{
    view->setSelected(true);
    QSignalSpy sizes(view, &ImageAttachmentView::sizeChanged);
    QSignalSpy ends(view, &ImageAttachmentView::resizeEnded);
    const QRectF before = view->imageFrame();

    mouse(QEvent::MouseButtonPress, at(100, 50));
    mouse(QEvent::MouseMove, at(160, 90));
    mouse(QEvent::MouseButtonRelease, at(160, 90));

    EXPECT_EQ(view->imageFrame(), before);
    EXPECT_TRUE(sizes.isEmpty());
    // A release without a resize under way must not report the end of one.
    EXPECT_TRUE(ends.isEmpty());
}

TEST_F(ImageViewTest, deleteKeysAskToDeleteOnlyWhileSelected)
{
    struct Row
    {
        const char *name;
        int key;
        bool selected;
        bool deletes;
    } rows[] = {
        {"backspace while selected", Qt::Key_Backspace, true, true},
        {"forward delete while selected", Qt::Key_Delete, true, true},
        {"backspace while not selected", Qt::Key_Backspace, false, false},
        {"delete while not selected", Qt::Key_Delete, false, false},
        {"another key while selected", Qt::Key_A, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        view->setSelected(row.selected);
        QSignalSpy deletes(view, &ImageAttachmentView::deleteRequested);
        QKeyEvent press(QEvent::KeyPress, row.key, Qt::NoModifier);

        QApplication::sendEvent(view, &press);

        EXPECT_EQ(deletes.size(), row.deletes ? 1 : 0);
        // A key event starts out accepted, so false means that the view ignored it on purpose.
        EXPECT_EQ(press.isAccepted(), row.deletes); // other keys go on to the text
    }
}

TEST_F(ImageViewTest, theContextMenuSelectsTheViewAndOffersSettingsAndDeletion)
{
    QSignalSpy selects(view, &ImageAttachmentView::selectRequested);
    QSignalSpy settings(view, &ImageAttachmentView::customizationRequested);
    QSignalSpy deletes(view, &ImageAttachmentView::deleteRequested);
    const QPoint local = view->mapFrom(&container, at(50, 50).toPoint());
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, view->mapToGlobal(local));

    QApplication::sendEvent(view, &event);

    EXPECT_EQ(selects.size(), 1);
    // The menu has to open without blocking: had it been run with exec(), sendEvent would not have
    // returned before it closed.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Image Settings..."));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Delete Image"));
    EXPECT_TRUE(DestructiveCommand::isMarked(actions[2])) << "drawn as a destructive command";
    EXPECT_FALSE(DestructiveCommand::isMarked(actions[0]));
    actions[0]->trigger();
    // The view is still unselected, as nobody answered its request. Deleting from the menu
    // therefore does not depend on selection, unlike the delete keys.
    actions[2]->trigger();
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(deletes.size(), 1);
    menu->close();
}

TEST_F(ImageViewTest, aSelectedViewIsHitUpToSixteenPointsAroundItsPicture)
{
    struct Row
    {
        const char *name;
        QPointF point;
        bool hitWhenSelected;
        bool hitWhenNot;
    } rows[] = {
        {"inside the picture", QPointF(100, 50), true, true},
        {"ten points left of the picture", QPointF(-10, 50), true, false},
        {"fifteen above and left of the corner", QPointF(-15, -15), true, false},
        {"seventeen below the picture", QPointF(100, 117), false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QPoint point = at(row.point.x(), row.point.y()).toPoint();
        // The same point is tested in both states, so the margin must come and go with the
        // selection at once.
        view->setSelected(true);
        EXPECT_EQ(container.childAt(point) == view, row.hitWhenSelected);
        view->setSelected(false);
        EXPECT_EQ(container.childAt(point) == view, row.hitWhenNot);
    }
}

TEST_F(ImageViewTest, itIsAnImageToAssistiveTechnologyLabelledWithItsAltText)
{
    // Qt owns the interface, so it is not deleted here. It is kept across the model change to show
    // that the name is read anew.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);
    // The block has no alt text yet, and this is the name used in its place.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Image"));

    ImageAttachmentModel described = view->imageModel();
    described.altText = QStringLiteral("A red square");
    view->setImageModel(described);

    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("A red square"));
}

TEST_F(ImageViewTest, whileLoadingTheSpinnerTurnsOverAHalfFadedPicture)
{
    view->setImage(solid(Qt::red));
    const QPointF sample = at(20, 50); // left of the spinner, clear of the rounded corners
    EXPECT_EQ(pixel(sample), QColor(Qt::red));

    view->setLoading(true);
    EXPECT_TRUE(view->loadingIndicator()->isVisible());
    EXPECT_TRUE(view->loadingIndicator()->isAnimating());
    // The spinner's geometry is in the view's coordinates, so the middle of the picture is mapped
    // into them.
    EXPECT_EQ(QRectF(view->loadingIndicator()->geometry()).center(), view->mapFrom(&container, at(100, 50)));
    const QColor faded = pixel(sample);
    EXPECT_EQ(faded.red(), 255);
    // Half red over white: green goes from 0 to about 0.5 * 255 = 127.5, while red is 255 in both
    // colours. The tolerance allows for rounding.
    EXPECT_NEAR(faded.green(), 128, 2);

    view->setLoading(false);
    EXPECT_FALSE(view->loadingIndicator()->isVisible());
    EXPECT_FALSE(view->loadingIndicator()->isAnimating());
    EXPECT_EQ(pixel(sample), QColor(Qt::red));
}

TEST_F(ImageViewTest, thePictureFitsTheBlockAndIsClippedToTheCornerRadius)
{
    QImage square(50, 50, QImage::Format_ARGB32);
    square.fill(Qt::blue);
    view->setImage(square);
    ImageAttachmentModel model = view->imageModel();
    model.cornerRadius = 24;
    // The square is scaled by 100 / 50 = 2 to 100 by 100 and centred, covering 100 to 200 across
    // the 300. So x = 150 is blue and x = 50 stays bare.
    model.size = QSizeF(300, 100);
    view->setImageModel(model);

    EXPECT_EQ(view->imageFrame(), QRectF(100, 100, 300, 100)); // the origin stays
    EXPECT_EQ(pixel(at(150, 50)), QColor(Qt::blue));           // a 100 by 100 square in the middle
    EXPECT_EQ(pixel(at(50, 50)), QColor(Qt::white));           // nothing beside it
    // This picture has the block's ratio of 3 and reaches into the corners, where the clipping
    // shows. The arc's centre is (24, 24), and (1, 1) lies about 32.5 from it, beyond the radius
    // of 24.
    view->setImage(solid(Qt::blue, QSize(60, 20)));
    EXPECT_EQ(pixel(at(1, 1)), QColor(Qt::white)); // the rounded corner cuts the picture
    EXPECT_EQ(pixel(at(24, 24)), QColor(Qt::blue));
}

TEST_F(ImageViewTest, theSelectionRingAndHandlesAreDrawnWhileSelected)
{
    const QColor accent = view->palette().color(QPalette::Highlight);
    EXPECT_EQ(pixel(at(-2, -2)), QColor(Qt::white));

    // An outline pixel, partly covered: tinted towards the accent colour.
    const auto outlined = [&](const QColor &colour) {
        // Smoothed edges have no exact colour to expect, so any bluish tint counts. This relies on
        // a highlight colour with more blue than red.
        return colour != QColor(Qt::white) && colour.blue() > colour.red();
    };

    view->setSelected(true);

    // Halfway along the top edge, well away from the corner handles, and just inside the picture.
    EXPECT_EQ(pixel(at(100, 1)), accent);            // the ring
    EXPECT_EQ(pixel(at(-2, -2)), QColor(Qt::white)); // the handle's white fill outside the corner
    EXPECT_TRUE(outlined(pixel(at(-4, 0))));         // its outline
    // Four points outside its corner, like the sample at the top left, so the handles are centred
    // on the corners.
    EXPECT_TRUE(outlined(pixel(at(204, 100))));      // the bottom right handle's outline
}

TEST_F(ImageViewTest, onlyASelectedViewKeepsTheKeyboardFocus)
{
    container.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&container));

    view->setFocus();
    // The request is refused without an error, even though the window is active.
    EXPECT_FALSE(view->hasFocus());

    view->setSelected(true);
    view->setFocus();
    EXPECT_TRUE(view->hasFocus());

    view->setSelected(false);
    // Deselecting must give the focus up within the call; no events are processed in between.
    EXPECT_FALSE(view->hasFocus());
}

TEST_F(ImageViewTest, theCursorIsACrosshairOverTheHandlesOfASelectedView)
{
    // The helper reports the left button as held, but no press came before, so no resize is under
    // way and the cursor depends on position and selection alone.
    mouse(QEvent::MouseMove, at(200, 100));
    EXPECT_NE(view->cursor().shape(), Qt::CrossCursor);

    view->setSelected(true);
    mouse(QEvent::MouseMove, at(200, 100));
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    mouse(QEvent::MouseMove, at(100, 50));
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

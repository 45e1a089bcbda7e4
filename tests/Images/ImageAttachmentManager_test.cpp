/*
 * Drives ImageAttachmentManager through its public calls and checks the views it keeps and the
 * signals it sends. syncImages is the centre: given the blocks now in the text, it adds, updates
 * or drops views until each block has one. A new view shows a pending picture or, if a loader is
 * connected, sends loadImageRequested, which completeImageLoad answers later. What the user does
 * in a view comes back as signals carrying the block's id. The views are children of the
 * container, so they can outlive both their removal and the manager.
 */
#include "Images/ImageAttachmentManager.h"

#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// Each call draws a new id, so two blocks with the same storage id are still two blocks. The
// default size and the original size share the ratio 2, which the resize test relies on.
ImageAttachmentModel imageBlock(const QString &storageId = QStringLiteral("kg1"), QSizeF size = QSizeF(200, 100))
{
    return ImageAttachmentModel(Uuid::random(), storageId, size, QSizeF(400, 200), QPointF(0, 0), 8, QString(),
                                QDateTime::fromSecsSinceEpoch(1'700'000'000));
}

// QImage compares by content, so a second picture of the same colour equals the one handed to the
// manager.
QImage picture(const QColor &colour)
{
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Sends the event straight to the view without a hit test, so it also reaches a view whose manager
// is gone. The type argument makes it serve for moves and releases too.
void press(ImageAttachmentView *view, const QPointF &local, QEvent::Type type = QEvent::MouseButtonPress)
{
    const QPointF scene = view->mapTo(view->window(), local);
    // Follows Qt's convention: a release no longer counts its own button as held, and a move is
    // caused by no button while the left one stays down.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, scene, view->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}
} // namespace

/// A manager over a shown container with a loader connected that records what it is asked for.
class ImageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container.resize(800, 600);
        // Shown before any sync, since a child widget counts as visible only when its ancestors
        // are.
        container.show();
        QObject::connect(manager.get(), &ImageAttachmentManager::loadImageRequested, manager.get(),
                         [this](const QString &imageId) { requests.append(imageId); });
    }

    // Gives null for a block without a view, because value() returns a default for a missing key.
    ImageAttachmentView *viewOf(const ImageAttachmentModel &model) const
    {
        return manager->imageViews().value(model.id);
    }

    // Members are destroyed in reverse order, so the manager goes first and the container then
    // deletes the views that are still its children.
    QWidget container;
    std::unique_ptr<ImageAttachmentManager> manager = std::make_unique<ImageAttachmentManager>();
    QStringList requests;
};

TEST_F(ImageManagerTest, syncingKeepsOneViewPerBlockOnTopOfTheContainer)
{
    auto *text = new QWidget(&container); // the text the views float over
    text->show();
    const ImageAttachmentModel first = imageBlock();
    const ImageAttachmentModel second = imageBlock(QStringLiteral("kg2"), QSizeF(320, 240));
    QSignalSpy changes(manager.get(), &ImageAttachmentManager::imageChanged);

    manager->syncImages({first, second}, &container);
    const QPointer<ImageAttachmentView> firstView = viewOf(first);
    const QPointer<ImageAttachmentView> secondView = viewOf(second);
    // The same list again must keep the very same view objects and report no change.
    manager->syncImages({first, second}, &container);

    ASSERT_EQ(manager->imageViews().size(), 2);
    EXPECT_EQ(viewOf(first), firstView);
    EXPECT_EQ(viewOf(second), secondView);
    EXPECT_EQ(firstView->parentWidget(), &container);
    EXPECT_TRUE(firstView->isVisible());
    EXPECT_EQ(secondView->imageFrame(), QRectF(0, 0, 320, 240));
    // The point lies in both pictures, as both start at the container's origin.
    EXPECT_EQ(container.childAt(QPoint(10, 10)), secondView.data()); // above the text and the earlier view
    EXPECT_TRUE(changes.isEmpty());

    manager->syncImages({second}, &container);
    EXPECT_EQ(manager->imageViews().keys(), QList<QUuid>{second.id});
    // A dropped view leaves the container at once, although its deletion waits for the event loop.
    EXPECT_NE(firstView->parentWidget(), &container);

    manager->syncImages({}, &container);
    EXPECT_TRUE(manager->imageViews().isEmpty());
    // No event loop runs here, so the pending deleteLater() calls are carried out by hand; the
    // QPointers become null only then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstView.isNull());
    EXPECT_TRUE(secondView.isNull());
}

TEST_F(ImageManagerTest, onlyChangesThatShowReachTheViewAndAreReported)
{
    struct Row
    {
        const char *name;
        std::function<void(ImageAttachmentModel &)> change;
        bool reported;
    } rows[] = {
        {"position", [](ImageAttachmentModel &m) { m.position = QPointF(40, 50); }, false},
        {"creation date", [](ImageAttachmentModel &m) { m.createdAt = m.createdAt.addDays(1); }, false},
        {"original size", [](ImageAttachmentModel &m) { m.originalSize = QSizeF(10, 10); }, false},
        {"alt text", [](ImageAttachmentModel &m) { m.altText = QStringLiteral("A chart"); }, true},
        {"corner radius", [](ImageAttachmentModel &m) { m.cornerRadius = 20; }, true},
        {"storage id", [](ImageAttachmentModel &m) { m.storageId = QStringLiteral("kg9"); }, true},
        {"width", [](ImageAttachmentModel &m) { m.size.setWidth(260); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new id in each row, so the first sync drops the view of the row before and adds a
        // fresh one.
        const ImageAttachmentModel model = imageBlock();
        manager->syncImages({model}, &container);
        // Moves the view away from the model's position of (0, 0), so that an update which put it
        // back there would show in the frame check.
        viewOf(model)->moveImageTo(QPointF(30, 40));
        ImageAttachmentModel changed = model;
        row.change(changed);
        QSignalSpy changes(manager.get(), &ImageAttachmentManager::imageChanged);
        // Adding the view has just asked for its picture; clearing leaves only what the second
        // sync might ask for.
        requests.clear();

        manager->syncImages({changed}, &container);

        // An unreported change is not even stored: the view goes on holding the old model, with
        // the old position, date or original size.
        EXPECT_EQ(viewOf(model)->imageModel(), row.reported ? changed : model);
        EXPECT_EQ(viewOf(model)->imageFrame(), QRectF(QPointF(30, 40), viewOf(model)->imageModel().size));
        ASSERT_EQ(changes.size(), row.reported ? 1 : 0);
        if (row.reported) {
            EXPECT_EQ(changes[0][0].toUuid(), model.id);
            EXPECT_EQ(changes[0][1].value<ImageAttachmentModel>(), changed);
        }
        EXPECT_TRUE(requests.isEmpty()); // a view asks for its picture only when it is added
    }
}

TEST_F(ImageManagerTest, aNewViewShowsAPendingPictureOrAsksForItsPicture)
{
    // The last three columns are what is expected of the new view. It may be loading only when
    // someone was asked for the picture, so without a connected loader it must not wait for an
    // answer that cannot come.
    struct Row
    {
        const char *name;
        QString storageId;
        bool pending;
        bool loaderConnected;
        bool loading;
        bool asks;
        bool picture;
    } rows[] = {
        {"a pending picture while uploading", QStringLiteral("pending"), true, true, false, false, true},
        {"a pending picture without a storage id", QString(), true, true, false, false, true},
        {"a stored picture", QStringLiteral("kg1"), false, true, true, true, false},
        {"no storage id", QString(), false, true, false, false, false},
        {"no loader", QStringLiteral("kg1"), false, false, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A manager of its own for each row, because the fixture's has had a loader connected
        // since SetUp.
        ImageAttachmentManager images;
        QStringList asked;
        if (row.loaderConnected)
            QObject::connect(&images, &ImageAttachmentManager::loadImageRequested, &images,
                             [&asked](const QString &imageId) { asked.append(imageId); });
        const ImageAttachmentModel model = imageBlock(row.storageId);
        if (row.pending)
            images.setPendingImages({{Uuid::text(model.id), picture(Qt::green)}});

        images.syncImages({model}, &container);

        ImageAttachmentView *view = images.imageViews().value(model.id);
        EXPECT_EQ(view->isLoading(), row.loading);
        EXPECT_EQ(asked, row.asks ? QStringList{Uuid::text(model.id)} : QStringList());
        EXPECT_EQ(view->image().isNull(), !row.picture);
        // The view belongs to the container and would outlive this manager, so it is taken out
        // before the next row.
        images.removeImage(model.id);
    }
}

TEST_F(ImageManagerTest, theLoadersAnswerEndsTheLoadingStateWithOrWithoutAPicture)
{
    const ImageAttachmentModel loaded = imageBlock();
    const ImageAttachmentModel failed = imageBlock();
    manager->syncImages({loaded, failed}, &container);
    // Requests go out during the sync itself, in the order of the blocks, and name the block's id,
    // not the storage id that both share.
    ASSERT_EQ(requests, (QStringList{Uuid::text(loaded.id), Uuid::text(failed.id)}));

    manager->completeImageLoad(Uuid::text(loaded.id), picture(Qt::red));
    // A null image is the loader's way of reporting failure; the view stops waiting and stays
    // without a picture.
    manager->completeImageLoad(Uuid::text(failed.id), QImage());

    EXPECT_FALSE(viewOf(loaded)->isLoading());
    EXPECT_EQ(viewOf(loaded)->image(), picture(Qt::red));
    EXPECT_FALSE(viewOf(failed)->isLoading());
    EXPECT_TRUE(viewOf(failed)->image().isNull());

    manager->completeImageLoad(Uuid::text(loaded.id), picture(Qt::blue)); // answered already
    // The first answer ended the wait, so the later blue picture must not replace the red one.
    EXPECT_EQ(viewOf(loaded)->image(), picture(Qt::red));
}

TEST_F(ImageManagerTest, anAnswerForARemovedViewIsDropped)
{
    const ImageAttachmentModel model = imageBlock();
    manager->syncImages({model}, &container);
    const QPointer<ImageAttachmentView> removed = viewOf(model);
    manager->syncImages({}, &container);

    manager->completeImageLoad(Uuid::text(model.id), picture(Qt::red));

    ASSERT_FALSE(removed.isNull()); // not deleted yet
    EXPECT_TRUE(removed->image().isNull());
    // The removed view keeps its loading state, which shows that the answer did not reach it, not
    // even to end the wait.
    EXPECT_TRUE(removed->isLoading());
}

TEST_F(ImageManagerTest, pendingPicturesAreKeptByTheBlocksImageId)
{
    const ImageAttachmentModel model = imageBlock(QStringLiteral("pending"));
    manager->setPendingImage(picture(Qt::green), model.id);
    // The calls take a QUuid, but the map is keyed by its text, the same form that
    // loadImageRequested carries.
    EXPECT_EQ(manager->pendingImages().keys(), QStringList{Uuid::text(model.id)});

    manager->removePendingImage(model.id);
    manager->removePendingImage(Uuid::random()); // none held: nothing happens

    EXPECT_TRUE(manager->pendingImages().isEmpty());
}

TEST_F(ImageManagerTest, selectingDeselectsTheOthersReportsTheIdAndFocusesOnTheNextTurn)
{
    container.activateWindow();
    // A widget has the focus only while its window is active, so the focus checks below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&container));
    const ImageAttachmentModel first = imageBlock();
    const ImageAttachmentModel second = imageBlock();
    manager->syncImages({first, second}, &container);
    QSignalSpy selections(manager.get(), &ImageAttachmentManager::imageSelected);

    manager->selectImage(first.id);
    EXPECT_TRUE(viewOf(first)->isSelected());
    EXPECT_FALSE(viewOf(first)->hasFocus()); // not within the call
    // Lets the postponed focus request run. Focus is taken a turn later but given up immediately,
    // as the next selection shows.
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewOf(first)->hasFocus());

    manager->selectImage(second.id);
    EXPECT_FALSE(viewOf(first)->isSelected());
    EXPECT_FALSE(viewOf(first)->hasFocus()); // given up within the call
    EXPECT_TRUE(viewOf(second)->isSelected());

    const QUuid unknown = Uuid::random();
    // An id without a view still clears the selection and is still reported; a null id likewise,
    // so four calls make four signals.
    manager->selectImage(unknown);
    EXPECT_FALSE(viewOf(second)->isSelected());
    manager->selectImage(QUuid());

    ASSERT_EQ(selections.size(), 4);
    EXPECT_EQ(selections[0][0].toUuid(), first.id);
    EXPECT_EQ(selections[1][0].toUuid(), second.id);
    EXPECT_EQ(selections[2][0].toUuid(), unknown);
    EXPECT_TRUE(selections[3][0].toUuid().isNull());
}

TEST_F(ImageManagerTest, whatTheUserDoesInAViewIsReportedWithTheBlocksId)
{
    const ImageAttachmentModel model = imageBlock();
    manager->syncImages({model}, &container);
    ImageAttachmentView *view = viewOf(model);
    QSignalSpy selections(manager.get(), &ImageAttachmentManager::imageSelected);
    QSignalSpy deletions(manager.get(), &ImageAttachmentManager::imageDeleted);
    QSignalSpy settings(manager.get(), &ImageAttachmentManager::showImageCustomization);

    press(view, QPointF(100, 50)); // selects through the manager
    // A view obeys Backspace only while selected, so the press has to come first and the manager
    // has to select within it.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(view, &backspace);
    view->showImageSettings();

    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections[0][0].toUuid(), model.id);
    EXPECT_TRUE(view->isSelected());
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(deletions[0][0].toUuid(), model.id);
    EXPECT_EQ(manager->imageViews().value(model.id), view); // it stays until the block leaves the text
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0][0].toUuid(), model.id);
    EXPECT_EQ(settings[0][1].value<ImageAttachmentModel>(), model);
}

TEST_F(ImageManagerTest, everyResizeStepBecomesANewModelAtOnce)
{
    const ImageAttachmentModel model = imageBlock();
    manager->syncImages({model}, &container);
    ImageAttachmentView *view = viewOf(model);
    // Handles exist only on a selected view; without this the press on the corner would merely ask
    // for selection.
    manager->selectImage(model.id);
    QSignalSpy starts(manager.get(), &ImageAttachmentManager::imageResizeStarted);
    QSignalSpy ends(manager.get(), &ImageAttachmentManager::imageResizeEnded);
    QSignalSpy sizes(manager.get(), &ImageAttachmentManager::imageSizeChanged);
    QSignalSpy changes(manager.get(), &ImageAttachmentManager::imageChanged);
    // Mapped because a view's own coordinates need not start at its picture's corner. Dragging the
    // bottom right corner leaves the top left one in place, so these local points stay valid
    // through the drag.
    const QPointF corner = view->mapFrom(&container, view->imageFrame().bottomRight());

    press(view, corner);
    press(view, corner + QPointF(20, 0), QEvent::MouseMove);
    press(view, corner + QPointF(40, 0), QEvent::MouseMove);
    // Released where the last move ended, and adds no size step of its own: two moves give two
    // sizes.
    press(view, corner + QPointF(40, 0), QEvent::MouseButtonRelease);

    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(ends.size(), 1);
    ASSERT_EQ(sizes.size(), 2);
    // Steps count from the press, not from each other: 200 + 40 = 240 wide and, at ratio 2, 120
    // high. Adding up 20 and 40 would give 260.
    EXPECT_EQ(sizes[1][1].toSizeF(), QSizeF(240, 120));
    ASSERT_EQ(changes.size(), 2);
    ImageAttachmentModel resized = model;
    resized.size = QSizeF(240, 120);
    EXPECT_EQ(changes[1][1].value<ImageAttachmentModel>(), resized);
    EXPECT_EQ(view->imageModel(), resized);
}

TEST_F(ImageManagerTest, theHitTestFindsTheViewWhosePictureHoldsThePoint)
{
    const ImageAttachmentModel first = imageBlock();
    const ImageAttachmentModel second = imageBlock();
    manager->syncImages({first, second}, &container);
    viewOf(first)->moveImageTo(QPointF(10, 10));
    viewOf(second)->moveImageTo(QPointF(300, 10));

    EXPECT_EQ(manager->imageView(QPointF(50, 50)), viewOf(first));
    EXPECT_EQ(manager->imageView(QPointF(350, 50)), viewOf(second));
    // The pictures span 10 to 210 and 300 to 500 across, so x = 250 falls in the gap.
    EXPECT_EQ(manager->imageView(QPointF(250, 50)), nullptr);
    EXPECT_EQ(manager->imageView(QPointF(5, 5)), nullptr); // around a picture is not on it

    viewOf(second)->moveImageTo(QPointF(20, 20));
    ImageAttachmentView *overlapped = manager->imageView(QPointF(50, 50));
    // Both pictures hold the point now, and which of the two is returned is deliberately left
    // open.
    EXPECT_TRUE(overlapped == viewOf(first) || overlapped == viewOf(second));
}

TEST_F(ImageManagerTest, viewsOutliveTheirManagerWithoutReportingAnything)
{
    const ImageAttachmentModel model = imageBlock();
    manager->syncImages({model}, &container);
    const QPointer<ImageAttachmentView> view = viewOf(model);

    manager.reset();
    // The view only asks to be selected. With the manager gone nobody answers, so it has to stay
    // unselected and the calls must not touch the dead manager.
    press(view, QPointF(100, 50));
    view->showImageSettings();

    ASSERT_FALSE(view.isNull());
    EXPECT_FALSE(view->isSelected()); // nobody selected it
}

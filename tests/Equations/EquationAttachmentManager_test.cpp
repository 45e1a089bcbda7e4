/*
 * The manager under test keeps one overlay view per equation id inside a container widget, and
 * these tests feed it lists of models and inspect what it leaves there. Results are read from two
 * sides, the manager's map from id to view and the container's direct children, because the two
 * must agree. Removed views leave the map and the container at once but are deleted later, so
 * tests that check the deletion first flush the deferred deletes. Signals from the views come out
 * of the manager with the equation's id.
 */
#include "Equations/EquationAttachmentManager.h"
#include "Equations/LaTeXRenderer.h"

#include "Equations/support/FakeTypesetter.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {
// Every call makes an equation with an id of its own, even for equal source. A test that means the
// same equation twice has to keep the model and pass it again.
EquationAttachmentModel equation(const QString &latex, QSizeF size = QSizeF(400, 60))
{
    return EquationAttachmentModel(latex, true, size);
}

// Looks at direct children only, so it counts what sits in the container itself, whatever the
// manager's map says.
QList<EquationOverlayView *> overlaysIn(const QWidget &container)
{
    return container.findChildren<EquationOverlayView *>(QString(), Qt::FindDirectChildrenOnly);
}

/// A manager with views over a container, rendering through a typesetter that never answers.
class ManagerTest : public ::testing::Test
{
protected:
    // No event loop runs in these tests, so deleteLater alone would leave removed views alive.
    // Flushing here happens while the renderer and the container still exist, since the members
    // are destroyed after TearDown.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // An id without a view gives null, so callers that dereference the result must be sure the
    // view exists.
    EquationOverlayView *view(const QUuid &id) const { return manager->equationViews().value(id); }

    // Members are destroyed in reverse order, so the renderer outlives both the manager and the
    // views in the container.
    LaTeXRenderer renderer{new FakeTypesetter};
    QWidget container;
    // Held by pointer so that a test can destroy the manager while the container and its views
    // live on.
    std::unique_ptr<EquationAttachmentManager> manager = std::make_unique<EquationAttachmentManager>(&renderer);
};

TEST_F(ManagerTest, SyncAddsOneViewPerEquationSizedToItsContentAboveTheOtherChildren)
{
    // Created before the sync, so the views have to come after it in the child list, which is also
    // the stacking order.
    auto *sibling = new QWidget(&container);
    const EquationAttachmentModel first = equation(QStringLiteral("a"), QSizeF(400, 60));
    const EquationAttachmentModel second = equation(QStringLiteral("\\frac{a}{b}"), QSizeF(400, 90));
    manager->syncEquations({first, second}, &container);

    ASSERT_EQ(manager->equationViews().size(), 2);
    for (const EquationAttachmentModel &model : {first, second}) {
        EquationOverlayView *shown = view(model.id);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->parentWidget(), &container);
        // New views start at the container's origin and take only their size from the model: 400
        // by 60 for the first and 400 by 90 for the second.
        EXPECT_EQ(shown->geometry(), QRect(QPoint(0, 0), model.contentSize.toSize()));
        EXPECT_EQ(shown->equation(), model);
        EXPECT_FALSE(shown->isHidden());
    }
    EXPECT_EQ(container.children().last(), view(second.id)) << "the newest view is topmost";
    EXPECT_LT(container.children().indexOf(sibling), container.children().indexOf(view(first.id)));
}

TEST_F(ManagerTest, SyncWithTheSameIdsKeepsTheViewsAndShowsTheNewModels)
{
    EquationAttachmentModel model = equation(QStringLiteral("a"));
    manager->syncEquations({model}, &container);
    EquationOverlayView *before = view(model.id);
    // Moves the view away from the origin where it was created, so that a sync resetting the
    // position would be noticed.
    before->move(20, 140);

    model.latex = QStringLiteral("a + b");
    model.contentSize = QSizeF(400, 110);
    manager->syncEquations({model}, &container);

    EXPECT_EQ(view(model.id), before);
    EXPECT_EQ(before->equation().latex, QStringLiteral("a + b"));
    EXPECT_EQ(before->geometry(), QRect(20, 140, 400, 110)) << "the position stays, the size follows the model";
    EXPECT_EQ(overlaysIn(container).size(), 1);
}

/// A second sync of the same id after a change (or none): whether the view takes the model and asks for its formula
/// again.
struct ResyncCase
{
    const char *name;
    // Edits the second model in place before it is synced. The id is not touched, so each row is
    // an update of the existing view.
    std::function<void(EquationAttachmentModel &)> change;
    bool refreshed;
};

void PrintTo(const ResyncCase &row, std::ostream *out)
{
    *out << row.name;
}

class ManagerResync : public ManagerTest, public ::testing::WithParamInterface<ResyncCase>
{
};

// The second model always has a later creation time, and that alone must not refresh the view. A
// refresh is visible only indirectly, as a further request to the typesetter.
TEST_P(ManagerResync, OnlyAChangeTheViewShowsReachesIt)
{
    // The typesetter passed to the renderer is found again as its child.
    auto *typesetter = renderer.findChild<FakeTypesetter *>();
    ASSERT_TRUE(typesetter);
    const EquationAttachmentModel model = equation(QStringLiteral("a"));
    manager->syncEquations({model}, &container);
    EquationOverlayView *before = view(model.id);
    before->move(20, 140);
    // A failed render is tried again whenever the view asks, so every refresh of the view shows as a request.
    typesetter->answer(QStringLiteral("a"), {TexResult::Outcome::failed, QStringLiteral("no helper")});
    // Taken after the failed answer, so only requests caused by the second sync count.
    const qsizetype requests = typesetter->requests.size();

    // The same block parsed again: a new creation time.
    EquationAttachmentModel next(model.id, model.latex, model.isBlock, model.contentSize, model.createdAt.addSecs(5));
    GetParam().change(next);
    manager->syncEquations({next}, &container);

    EXPECT_EQ(view(model.id), before);
    // Only growth is compared, so the test does not depend on how many requests one refresh makes.
    EXPECT_EQ(typesetter->requests.size() > requests, GetParam().refreshed);
    EXPECT_EQ(before->equation().latex, next.latex);
    // This holds for every row: the view stays at 20, 140, and only the Size row changes its
    // extent, to 400 by 90.
    EXPECT_EQ(before->geometry(), QRect(QPoint(20, 140), next.contentSize.toSize()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerResync,
    ::testing::Values(ResyncCase{"NothingButTheTime", [](EquationAttachmentModel &) {}, false},
                      ResyncCase{"Source", [](EquationAttachmentModel &e) { e.latex = QStringLiteral("a + b"); }, true},
                      ResyncCase{"Size", [](EquationAttachmentModel &e) { e.contentSize = QSizeF(400, 90); }, true}),
    [](const ::testing::TestParamInfo<ResyncCase> &info) { return std::string(info.param.name); });

TEST_F(ManagerTest, SyncRemovesEveryOldViewBeforeAddingNewOnes)
{
    manager->syncEquations({equation(QStringLiteral("a")), equation(QStringLiteral("b"))}, &container);
    // The guarded pointers turn null once a view is deleted, so the checks below can tell a
    // deleted view from one that is still alive.
    QList<QPointer<EquationOverlayView>> old;
    for (EquationOverlayView *view : overlaysIn(container))
        old.append(view);

    // Whenever a new view arrives in the container, no old one may be left in it.
    bool coexisted = false;
    // ChildAdded is delivered to the container at the moment a child gets it as parent, so onAdd
    // sees the state in the middle of the sync rather than after it.
    class AddWatch : public QObject
    {
    public:
        std::function<void()> onAdd;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded)
                onAdd();
            // Returning false lets the container handle the event as usual.
            return false;
        }
    } watch;
    watch.onAdd = [&] {
        // An old view counts as left over only while it is alive and still has the container as
        // parent. Taking it out of the container and deleting it later is therefore enough.
        for (const QPointer<EquationOverlayView> &view : old)
            coexisted = coexisted || (view && view->parent() == &container);
    };
    // Installed after the first sync, whose additions are of no interest.
    container.installEventFilter(&watch);
    // Both models have new ids, so the view of the earlier "a" must go too, although the source is
    // the same.
    manager->syncEquations({equation(QStringLiteral("a")), equation(QStringLiteral("c"))}, &container);
    container.removeEventFilter(&watch);

    EXPECT_FALSE(coexisted);
    EXPECT_EQ(overlaysIn(container).size(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<EquationOverlayView> &view : old)
        EXPECT_TRUE(view.isNull()) << "removed views are deleted";
}

TEST_F(ManagerTest, SyncWithoutEquationsRemovesEveryView)
{
    manager->syncEquations({equation(QStringLiteral("a")), equation(QStringLiteral("b"))}, &container);
    manager->syncEquations({}, &container);
    EXPECT_TRUE(manager->equationViews().isEmpty());
    // No deferred deletes have been flushed here, so the views must have left the container during
    // the sync itself.
    EXPECT_TRUE(overlaysIn(container).isEmpty());
}

TEST_F(ManagerTest, OperationsOnIdsWithoutAViewChangeNothing)
{
    const EquationAttachmentModel model = equation(QStringLiteral("a"));
    manager->syncEquations({model}, &container);
    manager->removeEquation(QUuid::createUuid());
    // The id is unknown and the size of 10 by 10 differs from the existing view's, so a wrong
    // match would show in the size check below.
    manager->updateEquationFrame(equation(QStringLiteral("b"), QSizeF(10, 10)));
    EXPECT_EQ(manager->equationViews().keys(), QList<QUuid>{model.id});
    EXPECT_EQ(view(model.id)->size(), QSize(400, 60));

    manager->removeEquation(model.id);
    EXPECT_TRUE(manager->equationViews().isEmpty());
    EXPECT_TRUE(overlaysIn(container).isEmpty());
}

TEST_F(ManagerTest, AViewDestroyedFromOutsideIsMadeAgainByTheNextSync)
{
    const EquationAttachmentModel model = equation(QStringLiteral("a"));
    manager->syncEquations({model}, &container);
    // The manager is not told about this. At the next sync it must treat the id as having no view
    // and build a new one, instead of updating the dead one.
    delete view(model.id);
    manager->syncEquations({model}, &container);
    ASSERT_TRUE(view(model.id));
    EXPECT_EQ(overlaysIn(container).size(), 1);
}

// Indexes under edit and the hidden flags expected for the three equations: editing {0, 2} hides
// the first and the third and leaves the second shown.
struct VisibilityCase
{
    const char *name;
    /// Indexes of the three equations whose source is being edited; -1 stands for an id without a view.
    QList<int> editing;
    QList<bool> hidden;
};

void PrintTo(const VisibilityCase &row, std::ostream *out)
{
    *out << row.name;
}

class ManagerVisibility : public ManagerTest, public ::testing::WithParamInterface<VisibilityCase>
{
};

// The set given to setVisibleEquations names the equations to hide, and those missing from it are
// shown. Ids without a view are ignored.
TEST_P(ManagerVisibility, HidesExactlyTheEquationsBeingEdited)
{
    const VisibilityCase &row = GetParam();
    const QList<EquationAttachmentModel> models{equation(QStringLiteral("a")), equation(QStringLiteral("b")),
                                                equation(QStringLiteral("c"))};
    manager->syncEquations(models, &container);
    // Start from a state where every view is hidden, so that showing is checked too.
    manager->setVisibleEquations({models[0].id, models[1].id, models[2].id});

    QSet<QUuid> ids;
    // A negative index becomes a fresh random id, which matches none of the models.
    for (int index : row.editing)
        ids.insert(index < 0 ? QUuid::createUuid() : models[index].id);
    manager->setVisibleEquations(ids);
    // The container is not shown in this test, so isVisible would be false for every view.
    // isHidden reads each view's own flag.
    for (int i = 0; i < models.size(); ++i)
        EXPECT_EQ(view(models[i].id)->isHidden(), row.hidden[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerVisibility,
                         ::testing::Values(VisibilityCase{"NoneShowsAll", {}, {false, false, false}},
                                           VisibilityCase{"One", {1}, {false, true, false}},
                                           VisibilityCase{"Two", {0, 2}, {true, false, true}},
                                           VisibilityCase{"UnknownIdOnly", {-1}, {false, false, false}},
                                           VisibilityCase{"UnknownIdAndOne", {-1, 0}, {true, false, false}}),
                         [](const ::testing::TestParamInfo<VisibilityCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ManagerTest, ViewsAddedAfterHidingStartShown)
{
    const EquationAttachmentModel first = equation(QStringLiteral("a"));
    manager->syncEquations({first}, &container);
    manager->setVisibleEquations({first.id});
    const EquationAttachmentModel second = equation(QStringLiteral("b"));
    // The first equation is an update here and the second an addition, so one sync covers both
    // rules.
    manager->syncEquations({first, second}, &container);
    EXPECT_TRUE(view(first.id)->isHidden()) << "an update leaves the hidden flag alone";
    EXPECT_FALSE(view(second.id)->isHidden());
}

TEST_F(ManagerTest, ViewsReportChangesAndDeletionsWithTheirOwnIds)
{
    const EquationAttachmentModel first = equation(QStringLiteral("a"));
    const EquationAttachmentModel second = equation(QStringLiteral("b"));
    manager->syncEquations({first, second}, &container);
    QSignalSpy deleted(manager.get(), &EquationAttachmentManager::equationDeleted);
    QSignalSpy changed(manager.get(), &EquationAttachmentManager::equationChanged);

    container.show();
    QToolButton *button = view(second.id)->findChild<QToolButton *>(QStringLiteral("deleteButton"));
    ASSERT_TRUE(button);
    button->click();
    ASSERT_EQ(deleted.count(), 1);
    // The button belongs to the second view, so the id shows that the report comes from that view
    // and not just from the first one made.
    EXPECT_EQ(deleted.at(0).at(0).toUuid(), second.id);

    EquationAttachmentModel edited = first;
    edited.latex = QStringLiteral("a'");
    // Emitting the view's signal directly takes the place of an edit. The manager has to pass on
    // both the id and the whole edited model.
    Q_EMIT view(first.id)->changed(first.id, edited);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toUuid(), first.id);
    EXPECT_EQ(changed.at(0).at(1).value<EquationAttachmentModel>(), edited);
}

TEST_F(ManagerTest, ADeletionThatRemovesTheViewAtOnceIsSafe)
{
    // The editor rewrites the text and syncs again while the delete button's click is still running.
    const EquationAttachmentModel model = equation(QStringLiteral("a"));
    manager->syncEquations({model}, &container);
    // Both ends live on the same thread, so this runs directly inside click(), and the sync
    // removes the view while its button is still handling the click.
    QObject::connect(manager.get(), &EquationAttachmentManager::equationDeleted, manager.get(),
                     [this] { manager->syncEquations({}, &container); });
    QPointer<EquationOverlayView> shown = view(model.id);
    shown->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
    EXPECT_TRUE(manager->equationViews().isEmpty());
    // The view may be destroyed only now. Deleting it during the sync would destroy the button in
    // the middle of its own click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

TEST_F(ManagerTest, ViewsOutliveTheManagerAndReportNothingThen)
{
    const EquationAttachmentModel model = equation(QStringLiteral("a"));
    manager->syncEquations({model}, &container);
    QPointer<EquationOverlayView> shown = view(model.id);
    // The container is the parent of the views, so they survive this.
    manager.reset();
    ASSERT_TRUE(shown);
    // Nothing is expected after this point: the test passes if the click and the signal run
    // through with the manager gone.
    shown->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
    Q_EMIT shown->changed(model.id, model);
}

// The manager does not own the text view and must forget it when it is destroyed, so textView()
// gives null rather than a dangling pointer.
TEST_F(ManagerTest, TheTextViewIsHeldWeakly)
{
    auto textView = std::make_unique<QWidget>();
    manager->setTextView(textView.get());
    EXPECT_EQ(manager->textView(), textView.get());
    textView.reset();
    EXPECT_EQ(manager->textView(), nullptr);
}
} // namespace

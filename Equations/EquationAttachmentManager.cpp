/*
 * Keeps one overlay view per equation id and brings the views in line with a list of equations.
 * syncEquations removes views whose equation is gone, adds missing ones and updates those that
 * would look different, through the methods that do each step. A view can be destroyed from
 * outside, so the map holds QPointers that are tested before use. The body size is remembered so
 * that views made later get it too.
 */
#include "Equations/EquationAttachmentManager.h"

#include "Equations/LaTeXRenderer.h"

namespace {
/// Whether the view of the one equation would show the other differently. Every parse gives an equation a new
/// creation time, which the view does not show.
bool showsDifferently(const EquationAttachmentModel &shown, const EquationAttachmentModel &equation)
{
    // The sides are compared one by one because QSizeF's own comparison is fuzzy, and here a tiny
    // difference counts.
    return shown.latex != equation.latex || shown.isBlock != equation.isBlock
           || shown.contentSize.width() != equation.contentSize.width()
           || shown.contentSize.height() != equation.contentSize.height();
}
} // namespace

EquationAttachmentManager::EquationAttachmentManager(LaTeXRenderer *renderer, QObject *parent)
    : QObject(parent)
    , m_renderer(renderer ? renderer : LaTeXRenderer::shared())
{
}

void EquationAttachmentManager::addEquation(const EquationAttachmentModel &equation, QWidget *container)
{
    // A view already held for this id goes first; otherwise the insert below would replace its
    // entry and leave the old view untracked.
    removeEquation(equation.id);
    auto *view = new EquationOverlayView(equation, m_renderer, container);
    if (m_bodyPointSize)
        view->setBodyPointSize(*m_bodyPointSize);
    // The view starts at the container's top left corner; updateEquationFrame later changes its
    // size, not its place.
    view->setGeometry(QRect(QPoint(0, 0), equation.contentSize.toSize()));
    // The view reports the id and model it holds; the connections end with the manager.
    connect(view, &EquationOverlayView::changed, this, &EquationAttachmentManager::equationChanged);
    connect(view, &EquationOverlayView::deleted, this, &EquationAttachmentManager::equationDeleted);
    m_equationViews.insert(equation.id, view);
    view->raise();
    view->show();
}

void EquationAttachmentManager::removeEquation(const QUuid &id)
{
    const QPointer<EquationOverlayView> view = m_equationViews.take(id);
    if (!view)
        return;
    // Out of the container now; deleted later, since the removal may come from the view's own delete button.
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

void EquationAttachmentManager::updateEquationFrame(const EquationAttachmentModel &equation)
{
    const QPointer<EquationOverlayView> view = m_equationViews.value(equation.id);
    if (!view)
        return;
    view->setEquation(equation);
    view->resize(equation.contentSize.toSize());
}

void EquationAttachmentManager::syncEquations(const QList<EquationAttachmentModel> &equations, QWidget *container)
{
    QSet<QUuid> current;
    for (const EquationAttachmentModel &equation : equations)
        current.insert(equation.id);
    // The keys are copied because removeEquation changes the map during the loop.
    const QList<QUuid> registered = m_equationViews.keys();
    for (const QUuid &id : registered) {
        if (!current.contains(id))
            removeEquation(id);
    }
    // With A and B shown and a list of B and C, A is gone by now, B is updated only if it differs,
    // and C is added.
    for (const EquationAttachmentModel &equation : equations) {
        const QPointer<EquationOverlayView> view = m_equationViews.value(equation.id);
        if (!view)
            addEquation(equation, container);
        else if (showsDifferently(view->equation(), equation))
            updateEquationFrame(equation);
    }
}

void EquationAttachmentManager::setVisibleEquations(const QSet<QUuid> &ids)
{
    // Listed ids are hidden and the others shown: for views A and B, a set holding A hides A and
    // shows B.
    for (auto it = m_equationViews.cbegin(); it != m_equationViews.cend(); ++it) {
        if (*it)
            it.value()->setHidden(ids.contains(it.key()));
    }
}

void EquationAttachmentManager::setBodyPointSize(qreal pointSize)
{
    if (m_bodyPointSize && qFuzzyCompare(*m_bodyPointSize, pointSize))
        return;
    m_bodyPointSize = pointSize;
    for (const QPointer<EquationOverlayView> &view : std::as_const(m_equationViews)) {
        if (view)
            view->setBodyPointSize(pointSize);
    }
}

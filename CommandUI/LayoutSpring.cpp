#include "CommandUI/LayoutSpring.h"

#include "Components/KorvexTransition.h"

#include <QEvent>
#include <QLayout>
#include <QTimer>

LayoutSpring::LayoutSpring(QWidget *root, const KorvexAnimation &animation, QObject *parent)
    : QObject(parent)
    , m_root(root)
    , m_progress(new KorvexTransition(animation, 1, this))
{
    connect(m_progress, &KorvexTransition::valueChanged, this, &LayoutSpring::apply);
}

void LayoutSpring::track(QWidget *part)
{
    m_parts.append({part, part->pos(), std::nullopt, {}});
    part->installEventFilter(this);
}

bool LayoutSpring::isShown(const QWidget *widget)
{
    return widget->window()->isVisible() && widget->isVisible();
}

void LayoutSpring::capture()
{
    if (m_capturing)
        return;
    m_capturing = true;
    QTimer::singleShot(0, this, [this] { m_capturing = m_armed = false; });
    for (Part &part : m_parts) {
        part.captured.reset();
        if (part.widget && isShown(part.widget))
            part.captured = part.widget->mapTo(m_root, QPoint());
    }
}

namespace {
/// Lays out the widget and then each shown widget in it, so that every part stands at its new place.
void layOut(QWidget *widget)
{
    if (QLayout *layout = widget->layout())
        layout->activate();
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden())
            layOut(child);
    }
}
} // namespace

void LayoutSpring::arm()
{
    m_armed = m_capturing;
}

void LayoutSpring::play()
{
    // A view off screen has nothing to move; its layout runs when it shows.
    if (!m_armed || !m_root->window()->isVisible())
        return;
    // The layouts the change asked for run now, before anything is drawn at the new places.
    layOut(m_root);
    bool moves = false;
    for (Part &part : m_parts) {
        part.start = {};
        if (!part.widget || !part.captured || !isShown(part.widget))
            continue;
        const QPoint drawnFromHome = part.widget->pos() - part.home;
        const QPoint homeInRoot = part.widget->mapTo(m_root, QPoint()) - drawnFromHome;
        part.start = *part.captured - homeInRoot;
        moves = moves || !part.start.isNull();
    }
    if (!moves) {
        m_progress->jumpTo(1);
        apply();
        return;
    }
    m_progress->jumpTo(0);
    apply();
    m_progress->setTarget(1);
}

void LayoutSpring::apply()
{
    for (Part &part : m_parts) {
        if (part.widget)
            place(part);
    }
}

void LayoutSpring::place(Part &part)
{
    const qreal left = 1 - m_progress->value();
    const QPoint at = part.home + part.start * left;
    if (part.widget->pos() == at)
        return;
    m_placing = true;
    part.widget->move(at);
    m_placing = false;
}

bool LayoutSpring::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Move || m_placing)
        return QObject::eventFilter(watched, event);
    for (Part &part : m_parts) {
        if (part.widget != watched)
            continue;
        // The layout placed the part: that is its home now, and a part on its way goes on from there.
        part.home = part.widget->pos();
        if (m_progress->isRunning())
            place(part);
    }
    return QObject::eventFilter(watched, event);
}

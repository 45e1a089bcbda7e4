/*
 * Passes each read on to the source and overwrites the remembered window, even with none.
 */
#include "CommandVision/NotedActiveWindow.h"

NotedActiveWindow::NotedActiveWindow(std::shared_ptr<ActiveWindowSource> source) : m_source(std::move(source))
{
}

std::optional<ActiveWindowInfo> NotedActiveWindow::activeWindow() const
{
    m_noted = m_source ? m_source->activeWindow() : std::nullopt;
    return m_noted;
}

/*
 * Joins a window noted earlier with the clipboard as it is at the moment of capture.
 * noteActiveWindow() has to run first, because captureContext() does not ask the desktop itself
 * and reports only what was kept.
 */
#include "CommandContext/ContextEngine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

ContextEngine::ContextEngine(std::shared_ptr<ActiveWindowSource> windows) : m_windows(std::move(windows))
{
}

void ContextEngine::noteActiveWindow()
{
    // Overwrites even with none, so an application from an earlier opening is not reported again.
    m_activeWindow = m_windows ? m_windows->activeWindow() : std::nullopt;
}

KorvexCommandContext ContextEngine::captureContext() const
{
    KorvexCommandContext context;
    if (m_activeWindow) {
        context.activeAppBundleId = m_activeWindow->bundleId;
        context.activeAppName = m_activeWindow->name;
    }
    if (const QClipboard *clipboard = QGuiApplication::clipboard())
        context.clipboardText = clipboardText(*clipboard);
    return context;
}

std::optional<QString> ContextEngine::clipboardText(const QClipboard &clipboard)
{
    const QMimeData *data = clipboard.mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    // Password managers mark what they copy; a password must never travel into a model's context.
    if (data->data(QStringLiteral("x-kde-passwordManagerHint")) == "secret")
        return std::nullopt;
    // An empty text counts as absent, like a clipboard without text.
    const QString text = data->text();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

/*
 * Adds a click callback and a busy flag to the styled button; while busy it shows progress and is
 * disabled, so clicks do not reach the callback.
 */
#include "Components/KorvexButton.h"

#include "Components/KorvexTokens.h"

KorvexButton::KorvexButton(const QString &title, KorvexButtonVariant style, bool isLoading,
                           std::function<void()> action, QWidget *parent)
    : KorvexStyledButton(title, style, static_cast<int>(korvexControlHeight), parent)
{
    setFont(korvexFont(KorvexTextStyle::headline));
    setLoading(isLoading);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // An empty action is allowed; the click then calls nothing.
        if (action)
            action();
    });
}

void KorvexButton::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    setShowsProgress(loading);
    // Leaving the busy state enables the button even if a caller had disabled it separately.
    setEnabled(!loading);
    Q_EMIT isLoadingChanged();
}

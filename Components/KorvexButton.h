#pragma once

#include "Components/KorvexStyledButton.h"

#include <functional>

/// The full-width action button of the application's screens: its title in the
/// headline style on a korvexControlHeight row, in the primary or secondary
/// style. While loading it shows its progress indicator before the title and is
/// disabled, so it is drawn faded and ignores clicks.
class KorvexButton : public KorvexStyledButton
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading WRITE setLoading NOTIFY isLoadingChanged)

public:
    /// action runs on every click of the enabled button.
    KorvexButton(const QString &title, KorvexButtonVariant style, bool isLoading, std::function<void()> action,
                 QWidget *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading);

Q_SIGNALS:
    void isLoadingChanged();

private:
    bool m_isLoading = false;
};

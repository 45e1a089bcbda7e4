#pragma once

#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QToolButton;

/// One fenced code block of an assistant message: a header with the language and a copy button, and the code
/// in a monospaced font that scrolls sideways instead of wrapping. Copying puts the code on the clipboard and
/// shows "Copied" for two seconds.
class CodeBlockView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY isCopiedChanged)

public:
    static constexpr std::chrono::milliseconds defaultCopiedDuration{2000};

    CodeBlockView(const std::optional<QString> &language, const QString &code, QWidget *parent = nullptr,
                  std::chrono::milliseconds copiedDuration = defaultCopiedDuration);

    std::optional<QString> language() const { return m_language; }
    QString code() const { return m_code; }
    bool isCopied() const { return m_isCopied; }
    /// Puts the code on the clipboard; the button reads "Copied" until the duration has passed since this copy.
    void copyCode();

Q_SIGNALS:
    void isCopiedChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setCopied(bool copied);

    std::optional<QString> m_language;
    QString m_code;
    std::chrono::milliseconds m_copiedDuration;
    bool m_isCopied = false;
    QToolButton *m_copy;
};

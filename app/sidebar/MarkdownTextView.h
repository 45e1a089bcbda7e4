#pragma once

#include <QWidget>

class QVBoxLayout;

/// An assistant message's text: running text with inline markdown styles, and each fenced code block as a
/// CodeBlockView, one under the other. Links open on a click when they are web or mail addresses.
class MarkdownTextView : public QWidget
{
    Q_OBJECT

public:
    explicit MarkdownTextView(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    /// Shows another text; the same text changes nothing.
    void setText(const QString &text);

    /// Opens a link of the text when it may be opened.
    static void openLink(const QString &link);

private:
    void rebuild();

    QString m_text;
    QVBoxLayout *m_layout;
};

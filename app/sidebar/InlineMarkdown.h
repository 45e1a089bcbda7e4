#pragma once

#include <QList>
#include <QString>
#include <QUrl>

/// A stretch of an assistant message's running text in one style.
struct InlineRun
{
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strikethrough = false;
    /// The target of a link; empty outside links.
    QString link;

    friend bool operator==(const InlineRun &, const InlineRun &) = default;
};

/// The light markdown of the agent's answers: only inline syntax is read (emphasis, strong emphasis, code spans,
/// strikethrough, links and autolinks, backslash escapes); headings, lists, quotes and tables stay as typed, and
/// white space, line breaks included, is kept. The text never becomes markup: it is shown as it stands, styled.
namespace InlineMarkdown {
/// The text as styled runs, in order; neighbouring runs of one style are joined.
QList<InlineRun> parse(const QString &text);
/// The runs as rich text for a label: every character escaped, white space kept, links only for targets that
/// may be opened.
QString html(const QList<InlineRun> &runs);
/// Whether a link may be opened on a click: http, https and mailto only.
bool isOpenable(const QUrl &url);
} // namespace InlineMarkdown

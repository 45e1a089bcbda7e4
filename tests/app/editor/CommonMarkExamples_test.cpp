#include "app/editor/MarkdownStyler.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
// Installed by scripts/setup (npm ci in tests/app/editor/npm), pinned by that folder's package-lock.json.
const QString examplesFile = QStringLiteral(FOLIVO_COMMONMARK_SPEC);

/// The markdown of every example in the CommonMark text: the lines between a fence of 32 backticks with
/// "example" and the line "." that starts the expected HTML; "→" stands for a tab there.
QStringList exampleMarkdown(const QString &specText)
{
    static const QRegularExpression example(
        QStringLiteral("^`{32} example\\n([\\s\\S]*?)^\\.\\n[\\s\\S]*?^`{32}$"), QRegularExpression::MultilineOption);
    QStringList examples;
    QString text = specText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QRegularExpressionMatchIterator it = example.globalMatch(text);
    while (it.hasNext())
        examples.append(it.next().captured(1).replace(QChar(0x2192), u'\t'));
    return examples;
}

void expectWellFormed(const QString &markdown, const StyledText &styled, qint64 caret)
{
    qint64 next = 0;
    for (const StyleSpan &span : styled.spans) {
        ASSERT_EQ(span.range.location, next) << "caret " << caret;
        ASSERT_GT(span.range.length, 0) << "caret " << caret;
        next = span.range.end();
    }
    ASSERT_EQ(next, markdown.size()) << "caret " << caret;
    for (const InlineMath &math : styled.inlineMath) {
        ASSERT_GE(math.fullRange.location, 0);
        ASSERT_LE(math.fullRange.end(), markdown.size());
    }
}

TEST(CommonMarkExamples, EveryExampleStylesIntoSpansThatCoverItInOrder)
{
    QFile file(examplesFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly))
        << "missing " << examplesFile.toStdString() << ": run scripts/setup, which installs the npm package "
        << "commonmark-spec into tests/app/editor/npm";
    const QStringList examples = exampleMarkdown(QString::fromUtf8(file.readAll()));
    ASSERT_FALSE(examples.isEmpty()) << "no examples read from " << examplesFile.toStdString();
    for (qsizetype i = 0; i < examples.size(); ++i) {
        SCOPED_TRACE("example " + std::to_string(i + 1));
        const QString &markdown = examples[i];
        // The caret at the start, in the middle and at the end: each shows or hides other markers.
        for (const qint64 caret : {qint64(0), qint64(markdown.size() / 2), qint64(markdown.size())}) {
            StyleContext context;
            context.selection = {caret, 0};
            expectWellFormed(markdown, MarkdownStyler::style(markdown, context), caret);
        }
    }
}
} // namespace

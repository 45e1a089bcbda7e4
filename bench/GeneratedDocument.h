#pragma once

#include "Models/TableAttachmentModel.h"

#include <QString>
#include <QStringList>

#include <algorithm>

/// A document of the given number of words in paragraphs of 60, with headings, emphasis, lists and links, and
/// the equations (inline and display) and tables spread evenly through it.
inline QString generatedDocument(int words, int equations, int tables)
{
    static const QStringList sentence = QStringLiteral(
        "The **quick** brown fox writes *a* paragraph about [markdown](notes/md.md) and https://example.org today")
                                            .split(u' ');
    const int paragraphs = words / 60;
    QString text;
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 10 == 0)
            text += QStringLiteral("## Section %1\n\n").arg(p / 10);
        QString paragraph;
        for (int w = 0; w < 60; ++w)
            paragraph += sentence[w % sentence.size()] + u' ';
        text += (p % 7 == 0 ? QStringLiteral("- ") : QString()) + paragraph + "\n\n";
        if (equations && p % std::max(1, paragraphs / equations) == 0)
            text += p % 2 ? QStringLiteral("Inline $e^{i\\pi}+1=0$ here.\n\n") : QStringLiteral("$$\n\\int x\\,dx\n$$\n\n");
        if (tables && p % std::max(1, paragraphs / tables) == 0)
            text += TableAttachmentModel::withSize(4, 3).kvmlBlock() + "\n\n";
    }
    return text;
}

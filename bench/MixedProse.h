#pragma once

#include <QString>
#include <QStringList>

/// A document of about that many words of mixed prose, in paragraphs of 60: headings, lists, links, emphasis,
/// inline code, and words with accents, in Chinese, Japanese and Korean and with emoji among English ones.
inline QString mixedProse(int words)
{
    static const QStringList sentence =
        QStringLiteral("The **quick** café owner in Zürich wrote *naïve* notes about 東京 and 北京 with a friend 😀 "
                       "reading [the guide](https://example.org/guide) on `markdown` while Ødegaard said señor "
                       "über alles 한국어 문서 and だいじょうぶ with 👍🏽 today, déjà vu, résumé, straße 🎉 and "
                       "more")
            .split(u' ');
    const int paragraphs = words / 60;
    QString text;
    int word = 0;
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 10 == 0)
            text += QStringLiteral("## Section %1: café 東京 🎉\n\n").arg(p / 10);
        const bool listed = p % 7 == 3;
        for (int w = 0; w < 60; ++w) {
            if (listed && w % 15 == 0)
                text += QStringLiteral("\n- ");
            text += sentence[word++ % sentence.size()] + u' ';
        }
        text += QStringLiteral("\n\n");
    }
    return text;
}

#pragma once

#include "Models/TextRange.h"

#include <QString>

/// A text written with its selection between « and », as the editor's case tables give it.
struct MarkedText
{
    QString text;
    TextRange selection;

    static MarkedText of(const QString &marked)
    {
        const qint64 start = marked.indexOf(u'«');
        const qint64 end = marked.indexOf(u'»') - 1;
        QString text = marked;
        text.remove(u'«').remove(u'»');
        return {text, {start, end - start}};
    }
};

#pragma once

#include <QString>

/// A tooltip that shows the text exactly as it is: Qt would otherwise read a text that looks like markup
/// ("<b>Ann</b>", a name someone else chose) as rich text.
inline QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

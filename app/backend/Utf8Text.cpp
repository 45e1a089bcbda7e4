#include "app/backend/Utf8Text.h"

Utf8Text::Utf8Text(const QString &text)
{
    if (text.isEmpty())
        return;
    QByteArray utf8 = text.toUtf8();
    utf8.squeeze(); // the conversion reserves room for the longest encoding
    m_utf8 = SharedUtf8::shared(std::move(utf8));
}

QByteArray Utf8Text::utf8() const
{
    return m_utf8 ? m_utf8->utf8() : QByteArray();
}

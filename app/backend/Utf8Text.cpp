#include "app/backend/Utf8Text.h"

Utf8Text::Utf8Text(const QString &text) : m_utf8(text.toUtf8())
{
    m_utf8.squeeze(); // the conversion reserves room for the longest encoding
}

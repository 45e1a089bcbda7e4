/*
 * Decodes a run of records into a PageOutline: a one-character tag, then as many length-prefixed
 * fields as OutlineFormat::fieldCount gives for it. FieldReader holds the position that tag() and
 * field() both move on, so the calls must follow the order of the bytes. One malformed record
 * discards the whole outline.
 */
#include "server/PageOutline.h"

#include "server/pagereader/OutlineFormat.h"

#include <QByteArrayView>

namespace {

/// Reads the fields of the records one after another.
class FieldReader
{
public:
    explicit FieldReader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_at >= m_bytes.size(); }
    // Has no end check of its own: the caller asks atEnd() first.
    char tag() { return m_bytes.at(m_at++); }

    std::optional<QByteArrayView> field()
    {
        // From "5:Hello" the length is 5, the view is "Hello" and m_at lands just past it. The
        // length alone ends a field, so its text may hold colons.
        const qsizetype colon = m_bytes.indexOf(':', m_at);
        // A missing colon (-1) and an empty length both fail the first test.
        if (colon <= m_at || colon - m_at > 12)
            return std::nullopt;
        bool ok = false;
        const qint64 length = m_bytes.sliced(m_at, colon - m_at).toLongLong(&ok);
        if (!ok || length < 0 || length > m_bytes.size() - colon - 1)
            return std::nullopt;
        m_at = colon + 1 + length;
        return m_bytes.sliced(colon + 1, length);
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

QString text(QByteArrayView field)
{
    return QString::fromUtf8(field);
}

} // namespace

std::optional<PageOutline> PageOutline::decode(const QByteArray &bytes)
{
    PageOutline outline;
    FieldReader reader(bytes);
    while (!reader.atEnd()) {
        const char tag = reader.tag();
        const int count = OutlineFormat::fieldCount(tag);
        if (count < 0)
            return std::nullopt;
        QList<QByteArrayView> fields;
        for (int i = 0; i < count; ++i) {
            const std::optional<QByteArrayView> field = reader.field();
            if (!field)
                return std::nullopt;
            fields.append(*field);
        }
        switch (tag) {
        case OutlineFormat::title:
            // A repeated title, heading or content record replaces the earlier one; the other
            // kinds accumulate.
            outline.titleText = text(fields[0]);
            break;
        case OutlineFormat::heading:
            outline.headingText = text(fields[0]);
            break;
        case OutlineFormat::content:
            outline.contentText = text(fields[0]);
            break;
        case OutlineFormat::meta:
            outline.metas.append({text(fields[0]), text(fields[1]), text(fields[2]), text(fields[3])});
            break;
        case OutlineFormat::time:
            outline.times.append(text(fields[0]));
            break;
        case OutlineFormat::jsonLd:
            outline.scripts.append({text(fields[0]), fields[1].toByteArray()});
            break;
        }
    }
    return outline;
}

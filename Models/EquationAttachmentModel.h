#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

/// A TeX equation in a document: a display equation between "$$" markers or an inline one between "$".
class EquationAttachmentModel
{
public:
    /// An empty record (null id, empty source, zero size).
    EquationAttachmentModel() = default;
    /// Takes all five values unchanged.
    EquationAttachmentModel(QUuid id, QString latex, bool isBlock, QSizeF contentSize, QDateTime createdAt);
    /// A new random id and the current time as creation time.
    EquationAttachmentModel(QString latex, bool isBlock, QSizeF contentSize);

    /// A new display equation "E = mc^2", 400 by 60 points; every call gives a new id and time.
    static EquationAttachmentModel sampleBlock();
    /// A new inline equation "x^2 + y^2 = z^2", 300 by 60 points; every call gives a new id and time.
    static EquationAttachmentModel sampleInline();

    /// The text form: "$$", line feed, latex, line feed, "$$" for a block; "$" latex "$" inline.
    QString kvmlText() const;
    /// Reads one "$$" block (both markers included); none when it holds no TeX. The id is new on every call.
    static std::optional<EquationAttachmentModel> fromBlockText(QStringView blockText);
    /// Reads one inline equation, with or without its "$" markers; none when no TeX is left.
    static std::optional<EquationAttachmentModel> fromInlineText(const QString &inlineText);

    /// A stable id for an equation of a scan: the given occurrence (counted from 0) of its source among the
    /// scan's equations with that same source.
    static QUuid scanId(qsizetype occurrence, const QString &latex);

    /// The JSON object with the keys "id", "latex", "isBlock", "contentSize" and "createdAt"
    /// (seconds since 1 January 2001, 00:00 UTC).
    QJsonObject toJson() const;
    /// Reads the JSON object; none when a key is missing or malformed.
    static std::optional<EquationAttachmentModel> fromJson(const QJsonObject &object);

    /// All five fields equal; the size compared exactly as numbers.
    friend bool operator==(const EquationAttachmentModel &a, const EquationAttachmentModel &b);

    QUuid id;
    QString latex;
    bool isBlock = false;
    QSizeF contentSize{0.0, 0.0};
    QDateTime createdAt;
};

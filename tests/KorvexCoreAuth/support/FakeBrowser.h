#pragma once

#include "tests/support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

/// The system browser of an enterprise sign-in: it records the addresses it was asked to open, and goes back to
/// the application's redirect address (the last page's redirect_uri) when the test says so.
class FakeBrowser
{
public:
    /// Whether open() succeeds.
    bool opens = true;
    QList<QUrl> opened;

    bool open(const QUrl &url)
    {
        opened.append(url);
        return opens;
    }

    /// A query value of the last opened address.
    QString sent(const QString &name) const
    {
        return QUrlQuery(opened.last()).queryItemValue(name, QUrl::FullyDecoded);
    }

    /// Goes back to the application with this (encoded) query; the HTTP status of its answer.
    int comeBack(const QString &query)
    {
        QUrl back(sent(QStringLiteral("redirect_uri")));
        back.setQuery(query, QUrl::StrictMode);
        QNetworkReply *reply = m_network.get(QNetworkRequest(back));
        waitUntil([reply] { return reply->isFinished(); });
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    /// comeBack with the attempt's own state before the rest of the query.
    int comeBackWith(const QString &rest)
    {
        return comeBack(QStringLiteral("state=") + sent(QStringLiteral("state")) + QLatin1Char('&') + rest);
    }

private:
    QNetworkAccessManager m_network;
};

/// A token in the backend's format ("v1.<payload>.<signature>") whose payload holds the claims; the signature
/// is not one.
inline QString unsignedToken(const QJsonObject &claims)
{
    return QStringLiteral("v1.")
           + QString::fromLatin1(QJsonDocument(claims)
                                     .toJson(QJsonDocument::Compact)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           + QStringLiteral(".c2lnbmF0dXJl");
}

// folivo-backend: runs the backend as a standalone service, or mints a session token for a user.
//
//   folivo-backend [--listen HOST:PORT] [--public-url URL] [--data DIR]
//   folivo-backend mint-token [--data DIR] --user USER_ID

#include "platform/Error.h"
#include "platform/Log.h"
#include "server/BackendServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char *const usage = "usage: folivo-backend [--listen HOST:PORT] [--public-url URL] [--data DIR]\n"
                          "       folivo-backend mint-token [--data DIR] --user USER_ID\n";

struct Endpoint
{
    QHostAddress address;
    quint16 port;
};

struct Options
{
    bool mintToken = false;
    std::optional<QString> listen;
    std::optional<QString> publicUrl;
    std::optional<QString> data;
    std::optional<QString> user;
};

/// A command line that cannot be used; its message goes to standard error with the usage.
struct UsageError
{
    QString message;
};

void printError(const QString &message)
{
    std::fprintf(stderr, "folivo-backend: %s\n", qPrintable(message));
}

QString defaultDataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("folivo-backend"));
}

QString optionValue(const QStringList &arguments, qsizetype &index)
{
    const QString &name = arguments.at(index);
    if (index + 1 >= arguments.size() || arguments.at(index + 1).isEmpty())
        throw UsageError{QStringLiteral("%1 needs a value").arg(name)};
    return arguments.at(++index);
}

void setOnce(std::optional<QString> &option, const QString &name, const QString &value)
{
    if (option)
        throw UsageError{QStringLiteral("%1 is given twice").arg(name)};
    option = value;
}

Options parseOptions(const QStringList &arguments)
{
    Options options;
    qsizetype index = 1;
    if (index < arguments.size() && arguments.at(index) == QLatin1String("mint-token")) {
        options.mintToken = true;
        ++index;
    }
    for (; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        if (argument == QLatin1String("--listen"))
            setOnce(options.listen, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--public-url"))
            setOnce(options.publicUrl, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--data"))
            setOnce(options.data, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--user"))
            setOnce(options.user, argument, optionValue(arguments, index));
        else
            throw UsageError{QStringLiteral("unknown argument \"%1\"").arg(argument)};
    }
    if (options.mintToken && (options.listen || options.publicUrl))
        throw UsageError{QStringLiteral("mint-token takes no --listen or --public-url")};
    if (options.mintToken && !options.user)
        throw UsageError{QStringLiteral("mint-token needs --user USER_ID")};
    if (!options.mintToken && options.user)
        throw UsageError{QStringLiteral("--user is only for mint-token")};
    return options;
}

/// "HOST:PORT" with an IP address, "localhost" or a bracketed IPv6 address as the host.
Endpoint parseEndpoint(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool portValid = false;
    const uint port = text.mid(colon + 1).toUInt(&portValid);
    if (colon < 0 || !portValid || port > 65535)
        throw UsageError{QStringLiteral("--listen needs HOST:PORT, for example 127.0.0.1:8787")};
    const QHostAddress address(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host);
    if (address.isNull())
        throw UsageError{QStringLiteral("\"%1\" is not an IP address").arg(host)};
    return {address, quint16(port)};
}

/// The address clients reach the server by, for a server behind a proxy: http or https with a host. Upload
/// and download addresses are this address followed by their route.
QUrl parsePublicUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const bool http = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !http || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        throw UsageError{QStringLiteral("--public-url needs an http or https address with a host and no query, "
                                        "for example https://folivo.example.com")};
    return url;
}

/// 0.0.0.0 or ::, every interface: it says nothing about how clients reach the server.
bool isUnspecified(const QHostAddress &address)
{
    return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
}

int mintToken(const QString &dataDir, const QString &user)
{
    if (!QDir(dataDir).exists()) {
        printError(QStringLiteral("the data folder %1 does not exist").arg(dataDir));
        return exitFailure;
    }
    BackendServer server(dataDir);
    std::fprintf(stdout, "%s\n", qPrintable(server.issueSessionToken(user)));
    return 0;
}

int serve(QCoreApplication &app, const QString &dataDir, const Endpoint &endpoint,
          const std::optional<QUrl> &publicUrl)
{
    BackendServer server(dataDir);
    const quint16 port = server.listen(endpoint.address, endpoint.port);
    if (publicUrl)
        server.core().setHttpBaseUrl(*publicUrl);
    Log::line(QStringLiteral("[Backend] Serving %1 on %2 port %3")
                  .arg(QDir::toNativeSeparators(dataDir), endpoint.address.toString())
                  .arg(port));
    return app.exec();
}

int run(QCoreApplication &app)
{
    const Options options = parseOptions(app.arguments());
    const QString dataDir = options.data.value_or(defaultDataDir());
    if (options.mintToken) {
        const QString user = options.user->trimmed();
        if (user.isEmpty())
            throw UsageError{QStringLiteral("--user needs a user id")};
        return mintToken(dataDir, user);
    }
    const Endpoint endpoint = parseEndpoint(options.listen.value_or(QStringLiteral("127.0.0.1:8787")));
    std::optional<QUrl> publicUrl;
    if (options.publicUrl)
        publicUrl = parsePublicUrl(*options.publicUrl);
    else if (isUnspecified(endpoint.address))
        throw UsageError{QStringLiteral("listening on %1 needs --public-url URL, the address clients reach this "
                                        "server by: upload and download addresses are built from it")
                             .arg(endpoint.address.toString())};
    return serve(app, dataDir, endpoint, publicUrl);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folivo-backend"));
    if (app.arguments().contains(QLatin1String("--help"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        return run(app);
    } catch (const UsageError &error) {
        printError(error.message);
        std::fputs(usage, stderr);
        return exitUsage;
    } catch (const FolivoError &error) {
        printError(error.message());
        return exitFailure;
    }
}

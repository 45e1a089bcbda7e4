// folivo-backend: runs the backend as a standalone service, or mints a session token for a user.
//
//   folivo-backend [--listen HOST:PORT] [--public-url URL] [--data DIR] [--storage-limit BYTES]
//                  [--allow-origin ORIGIN]...
//   folivo-backend mint-token [--data DIR] --user USER_ID --email ADDRESS

#include "platform/Error.h"
#include "platform/Log.h"
#include "server/BackendServer.h"
#include "server/ImageStore.h"
#include "server/Identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <optional>

namespace {
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char *const usage = "usage: folivo-backend [--listen HOST:PORT] [--public-url URL] [--data DIR]\n"
                          "                      [--storage-limit BYTES] [--allow-origin ORIGIN]...\n"
                          "       folivo-backend mint-token [--data DIR] --user USER_ID --email ADDRESS\n";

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
    std::optional<QString> storageLimit;
    std::optional<QString> user;
    std::optional<QString> email;
    QStringList allowedOrigins;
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

/// A web page origin ("https://host[:port]") whose WebSocket connections the server takes, in the form browsers
/// send it: no path, and no port where it is the scheme's own.
QString parseOrigin(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    const bool http = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    const bool onlyOrigin = (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
                            && !url.hasFragment() && url.userInfo().isEmpty();
    if (!url.isValid() || !http || url.host().isEmpty() || !onlyOrigin)
        throw UsageError{QStringLiteral("--allow-origin needs a web page origin, for example https://app.example.com")};
    if (url.port() == (url.scheme() == QLatin1String("https") ? 443 : 80))
        url.setPort(-1);
    return url.adjusted(QUrl::RemovePath).toString();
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
        else if (argument == QLatin1String("--storage-limit"))
            setOnce(options.storageLimit, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--user"))
            setOnce(options.user, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--email"))
            setOnce(options.email, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--allow-origin"))
            options.allowedOrigins.append(parseOrigin(optionValue(arguments, index)));
        else
            throw UsageError{QStringLiteral("unknown argument \"%1\"").arg(argument)};
    }
    if (options.mintToken && (options.listen || options.publicUrl || options.storageLimit))
        throw UsageError{QStringLiteral("mint-token takes no --listen, --public-url or --storage-limit")};
    if (options.mintToken && !options.allowedOrigins.isEmpty())
        throw UsageError{QStringLiteral("mint-token takes no --allow-origin")};
    if (options.mintToken && !options.user)
        throw UsageError{QStringLiteral("mint-token needs --user USER_ID")};
    if (options.mintToken && !options.email)
        throw UsageError{QStringLiteral("mint-token needs --email ADDRESS, the user's verified e-mail address")};
    if (!options.mintToken && (options.user || options.email))
        throw UsageError{QStringLiteral("--user and --email are only for mint-token")};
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

/// A size in bytes: a whole number, optionally followed by K, M or G (KiB, MiB, GiB).
qint64 parseStorageLimit(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,18})([KMG]?)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    const QString unit = match.captured(2).toUpper();
    const int shift = unit.isEmpty() ? 0 : 10 * int(QStringLiteral("KMG").indexOf(unit) + 1);
    const qint64 number = match.captured(1).toLongLong();
    if (!match.hasMatch() || number <= 0 || number > (std::numeric_limits<qint64>::max() >> shift))
        throw UsageError{QStringLiteral("--storage-limit needs a positive size in bytes, optionally with K, M or G, "
                                        "for example 500M")};
    return number << shift;
}

/// 0.0.0.0 or ::, every interface: it says nothing about how clients reach the server.
bool isUnspecified(const QHostAddress &address)
{
    return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
}

int mintToken(const QString &dataDir, const QString &user, const QString &email)
{
    if (!QDir(dataDir).exists()) {
        printError(QStringLiteral("the data folder %1 does not exist").arg(dataDir));
        return exitFailure;
    }
    BackendServer server(dataDir);
    std::fprintf(stdout, "%s\n", qPrintable(server.issueSessionToken(user, email)));
    return 0;
}

int serve(QCoreApplication &app, const QString &dataDir, const Endpoint &endpoint,
          const std::optional<QUrl> &publicUrl, qint64 storageLimit, const QStringList &allowedOrigins)
{
    ListenOptions listenOptions;
    listenOptions.allowedOrigins = allowedOrigins;
    // The address first: one in use must fail before the data folder, its database or its key is created.
    std::unique_ptr<GuardedTcpServer> listening =
        BackendServer::bindAddress(endpoint.address, endpoint.port, listenOptions.limits);
    BackendServer server(dataDir);
    server.core().images().setStorageLimit(storageLimit);
    const quint16 port = server.serve(std::move(listening), listenOptions);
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
        const QString email = normalizedEmail(*options.email);
        if (!isValidEmail(email))
            throw UsageError{QStringLiteral("--email needs an e-mail address, for example ada@example.com")};
        return mintToken(dataDir, user, email);
    }
    const Endpoint endpoint = parseEndpoint(options.listen.value_or(QStringLiteral("127.0.0.1:8787")));
    std::optional<QUrl> publicUrl;
    if (options.publicUrl)
        publicUrl = parsePublicUrl(*options.publicUrl);
    else if (isUnspecified(endpoint.address))
        throw UsageError{QStringLiteral("listening on %1 needs --public-url URL, the address clients reach this "
                                        "server by: upload and download addresses are built from it")
                             .arg(endpoint.address.toString())};
    const qint64 storageLimit =
        options.storageLimit ? parseStorageLimit(*options.storageLimit) : ImageStore::defaultStorageLimit;
    return serve(app, dataDir, endpoint, publicUrl, storageLimit, options.allowedOrigins);
}
} // namespace

int main(int argc, char **argv)
{
    // Every file and folder the backend makes is its owner's alone.
    umask(077);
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

// folivo-backend: runs the backend as a standalone service, or mints a session token for a user.
//
//   folivo-backend [--listen HOST:PORT] [--public-url URL] [--data DIR] [--storage-limit BYTES]
//                  [--allow-origin ORIGIN]... [--trusted-proxy ADDRESS] [--smtp-url URL] [--mail-from ADDRESS] [--email-second-factor]
//                  [--oidc-issuer PROVIDER=URL]... [--oidc-client-id PROVIDER=ID]... [--oidc-secret-file
//                  PROVIDER=PATH]...
//   folivo-backend mint-token [--data DIR] --user USER_ID --email ADDRESS

#include "llm-client/LlmLog.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "server/AccountService.h"
#include "server/BackendServer.h"
#include "server/Identity.h"
#include "server/ImageStore.h"
#include "server/LinkFetcher.h"
#include "server/OidcSignIn.h"
#include "server/SmtpMailer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <optional>

namespace {
// Turns a command line into either a running backend or one session token printed to standard
// output. main() prepares the process and hands over to run(), which has parseOptions() read the
// arguments into Options and then takes the token path or the serving path. Most values stay plain
// text in Options and are checked only on the path that uses them. Helpers at any depth throw
// UsageError, which main() turns into a message, the usage text and exit code 2; a FolivoError
// gives a message and exit code 1. When serving, the port is bound first, then the server is
// built, configured and started, and the event loop runs.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Printed to standard output for --help and to standard error after a UsageError. Nothing ties
// this text to parseOptions(), so a new option has to be added in both places.
const char *const usage = "usage: folivo-backend [--listen HOST:PORT] [--public-url URL] [--data DIR]\n"
                          "                      [--storage-limit BYTES] [--allow-origin ORIGIN]... [--trusted-proxy ADDRESS]\n"
                          "                      [--llm-url URL] [--llm-key KEY] [--llm-model-map FILE]\n"
                          "                      [--llm-model ID=NAME]... [--search-url URL] [--llm-debug]\n"
                          "                      [--fetch-allow-private] [--stt-url URL] [--stt-model NAME]\n"
                          "                      [--smtp-url URL] [--mail-from ADDRESS] [--email-second-factor]\n"
                          "                      [--oidc-issuer PROVIDER=URL]... [--oidc-client-id PROVIDER=ID]...\n"
                          "                      [--oidc-secret-file PROVIDER=PATH]...\n"
                          "       folivo-backend mint-token [--data DIR] --user USER_ID --email ADDRESS\n";

// As parseEndpoint() fills it, the address is not null and the port fits 16 bits. Port 0 is
// accepted.
struct Endpoint
{
    QHostAddress address;
    quint16 port;
};

// The options as given. An empty optional means "not given" and is kept apart from any default,
// because parseOptions() refuses some combinations by presence alone; defaults are filled in
// later, where a value is used.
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
    std::optional<QString> trustedProxy;
    std::optional<QString> smtpUrl;
    std::optional<QString> mailFrom;
    bool emailSecondFactor = false;
    /// Per provider name: "issuer", "clientId" and "secretFile" given on the command line.
    QHash<QString, QHash<QString, QString>> oidc;
    std::optional<QString> llmUrl;
    std::optional<QString> llmKey;
    std::optional<QString> llmModelMap;
    QStringList llmModels;
    std::optional<QString> searchUrl;
    bool llmDebug = false;
    bool fetchAllowPrivate = false;
    std::optional<QString> sttUrl;
    std::optional<QString> sttModel;
};

/// A command line that cannot be used; its message goes to standard error with the usage.
struct UsageError
{
    QString message;
};

// The message goes in as an argument of the format, not as the format itself, so a percent sign in
// a path or address is printed as it stands.
void printError(const QString &message)
{
    std::fprintf(stderr, "folivo-backend: %s\n", qPrintable(message));
}

// GenericDataLocation does not include the application name, so this folder stays the same
// whatever setApplicationName() is given.
QString defaultDataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("folivo-backend"));
}

// Returns the argument after the option and leaves index on it, so that the loop's own ++index
// moves to the next option: with "--data" at 1 and "/srv" at 2 it returns "/srv", leaves index at
// 2, and the loop goes on at 3. An empty value counts as missing, but one that starts with dashes
// is taken as a value.
QString optionValue(const QStringList &arguments, qsizetype &index)
{
    const QString &name = arguments.at(index);
    if (index + 1 >= arguments.size() || arguments.at(index + 1).isEmpty())
        throw UsageError{QStringLiteral("%1 needs a value").arg(name)};
    return arguments.at(++index);
}

// A second use is refused even when it repeats the same value. Callers evaluate optionValue()
// before this runs, so a missing value is reported ahead of a repeated option.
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
    // A lone "/" is let through because people copy origins with it; it is taken off again when
    // the result is built.
    const bool onlyOrigin = (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
                            && !url.hasFragment() && url.userInfo().isEmpty();
    if (!url.isValid() || !http || url.host().isEmpty() || !onlyOrigin)
        throw UsageError{QStringLiteral("--allow-origin needs a web page origin, for example https://app.example.com")};
    if (url.port() == (url.scheme() == QLatin1String("https") ? 443 : 80))
        url.setPort(-1);
    return url.adjusted(QUrl::RemovePath).toString();
}

/// The command-line options of a sign-in provider, with the setting each gives.
const QHash<QString, QString> &oidcOptionKeys()
{
    // providerSettings() looks the settings up by these same names, so renaming one here alone
    // would make its option be accepted and then ignored. parseOptions() also uses the keys to
    // recognise the options.
    static const QHash<QString, QString> keys{{QStringLiteral("--oidc-issuer"), QStringLiteral("issuer")},
                                              {QStringLiteral("--oidc-client-id"), QStringLiteral("clientId")},
                                              {QStringLiteral("--oidc-secret-file"), QStringLiteral("secretFile")}};
    return keys;
}

/// "PROVIDER=VALUE" for one of the providers the sign-in routes know.
void addOidcOption(Options &options, const QString &name, const QString &text)
{
    // The first equals sign divides the text, so the value may contain more of them. Without one
    // the index is -1 and left() returns the whole text, which the check below refuses.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    const QString provider = text.left(equals);
    if (equals <= 0 || equals == text.size() - 1 || !OidcSignIn::providerNames().contains(provider))
        throw UsageError{QStringLiteral("%1 needs PROVIDER=VALUE, the provider one of %2")
                             .arg(name, OidcSignIn::providerNames().join(QStringLiteral(", ")))};
    // operator[] creates missing entries as empty strings. Since an empty value has just been
    // refused, a non-empty string here can only come from an earlier use of the same option for
    // the same provider.
    QString &value = options.oidc[provider][oidcOptionKeys().value(name)];
    if (!value.isEmpty())
        throw UsageError{QStringLiteral("%1 is given twice for %2").arg(name, provider)};
    value = text.mid(equals + 1);
}

// Reads the arguments in one pass and then checks which of them may stand together. On return,
// mint-token has both a user and an e-mail address, and run() dereferences them without testing
// again.
Options parseOptions(const QStringList &arguments)
{
    Options options;
    // Argument 0 is the program name. The word mint-token is recognised only directly after it;
    // anywhere later it ends up as an unknown argument.
    qsizetype index = 1;
    if (index < arguments.size() && arguments.at(index) == QLatin1String("mint-token")) {
        options.mintToken = true;
        ++index;
    }
    for (; index < arguments.size(); ++index) {
        // This refers to the list element, not to the position, so it still names the option after
        // optionValue() has moved index on.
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
        else if (argument == QLatin1String("--trusted-proxy"))
            setOnce(options.trustedProxy, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--llm-url"))
            setOnce(options.llmUrl, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--llm-key"))
            setOnce(options.llmKey, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--llm-model-map"))
            setOnce(options.llmModelMap, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--llm-model"))
            options.llmModels.append(optionValue(arguments, index));
        else if (argument == QLatin1String("--search-url"))
            setOnce(options.searchUrl, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--llm-debug"))
            options.llmDebug = true;
        else if (argument == QLatin1String("--fetch-allow-private"))
            options.fetchAllowPrivate = true;
        else if (argument == QLatin1String("--stt-url"))
            setOnce(options.sttUrl, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--stt-model"))
            setOnce(options.sttModel, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--smtp-url"))
            setOnce(options.smtpUrl, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--mail-from"))
            setOnce(options.mailFrom, argument, optionValue(arguments, index));
        else if (argument == QLatin1String("--email-second-factor"))
            options.emailSecondFactor = true;
        else if (oidcOptionKeys().contains(argument))
            addOidcOption(options, argument, optionValue(arguments, index));
        else
            throw UsageError{QStringLiteral("unknown argument \"%1\"").arg(argument)};
    }
    // The combinations are checked after the loop because an option may come before or after the
    // one it clashes with.
    if (options.mintToken && (options.listen || options.publicUrl || options.storageLimit))
        throw UsageError{QStringLiteral("mint-token takes no --listen, --public-url or --storage-limit")};
    if (options.mintToken
        && (options.smtpUrl || options.mailFrom || options.emailSecondFactor || !options.oidc.isEmpty()))
        throw UsageError{QStringLiteral("mint-token takes no mail or sign-in provider options")};
    if (options.mintToken && (!options.allowedOrigins.isEmpty() || options.trustedProxy))
        throw UsageError{QStringLiteral("mint-token takes no --allow-origin or --trusted-proxy")};
    if (options.mailFrom && !isValidEmail(*options.mailFrom))
        throw UsageError{QStringLiteral("--mail-from needs a plain e-mail address, for example no-reply@example.com")};
    // QHostAddress reads only literal addresses and is null for a host name, so even "localhost"
    // is refused here, although --listen takes it. serve() builds the address from the same text
    // again and relies on this check.
    if (options.trustedProxy && QHostAddress(*options.trustedProxy).isNull())
        throw UsageError{QStringLiteral("--trusted-proxy needs the proxy's IP address, for example 127.0.0.1")};
    if (options.mintToken
        && (options.llmUrl || options.llmKey || options.llmModelMap || !options.llmModels.isEmpty() || options.searchUrl
            || options.llmDebug || options.fetchAllowPrivate))
        throw UsageError{QStringLiteral("mint-token takes no language-model, search or fetch options")};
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
    // The last colon is the divider because an IPv6 address has colons of its own: "[::1]:8787"
    // gives the host "[::1]", stripped to "::1", and the port 8787.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool portValid = false;
    const uint port = text.mid(colon + 1).toUInt(&portValid);
    // Without a colon, mid(0) above is the whole text, so a bare "8787" would pass as a valid
    // port; hence the test of colon itself. The upper limit keeps the cast to quint16 below from
    // wrapping.
    if (colon < 0 || !portValid || port > 65535)
        throw UsageError{QStringLiteral("--listen needs HOST:PORT, for example 127.0.0.1:8787")};
    // "localhost" means the IPv4 loopback alone and no name is looked up. An empty host, as in
    // ":8787", gives a null address and is refused.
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
    // A path is allowed, so the server can be reached below a prefix. A query or fragment is not,
    // because the route appended to this address would become part of it.
    if (!url.isValid() || !http || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        throw UsageError{QStringLiteral("--public-url needs an http or https address with a host and no query, "
                                        "for example https://folivo.example.com")};
    return url;
}

/// A size in bytes: a whole number, optionally followed by K, M or G (KiB, MiB, GiB).
qint64 parseStorageLimit(const QString &text)
{
    // At most 18 digits stay below the largest qint64 (about 9.2 * 10^18), so toLongLong() cannot
    // overflow.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,18})([KMG]?)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    const QString unit = match.captured(2).toUpper();
    // The position in "KMG" gives the power of 1024: K shifts by 10, M by 20 and G by 30, so
    // "500M" is 500 << 20 = 524288000. Without a match the unit is empty and the number 0, which
    // the check below refuses.
    const int shift = unit.isEmpty() ? 0 : 10 * int(QStringLiteral("KMG").indexOf(unit) + 1);
    const qint64 number = match.captured(1).toLongLong();
    // The limit is shifted down instead of the number up, so that overflow is found before it
    // happens. With G the largest number accepted is 8589934591.
    if (!match.hasMatch() || number <= 0 || number > (std::numeric_limits<qint64>::max() >> shift))
        throw UsageError{QStringLiteral("--storage-limit needs a positive size in bytes, optionally with K, M or G, "
                                        "for example 500M")};
    return number << shift;
}

/// An http or https address of an endpoint the backend calls.
QUrl parseServiceUrl(const QString &option, const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const bool http = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !http || url.host().isEmpty())
        throw UsageError{QStringLiteral("%1 needs an http or https address").arg(option)};
    return url;
}

/// The language-model and search settings: the key from --llm-key or else the environment variable
/// FOLIVO_LLM_KEY; the model map from a JSON file ({"app model id": "endpoint model name"}) and then the
/// --llm-model ID=NAME entries, which take precedence.
LlmSettings parseLlmSettings(const Options &options)
{
    LlmSettings settings;
    if (options.llmUrl)
        settings.url = parseServiceUrl(QStringLiteral("--llm-url"), *options.llmUrl);
    if (options.searchUrl)
        settings.searchUrl = parseServiceUrl(QStringLiteral("--search-url"), *options.searchUrl);
    // A key given as an option is never empty, as optionValue() refuses that, so an empty key here
    // means that neither source has one.
    settings.apiKey = options.llmKey.value_or(qEnvironmentVariable("FOLIVO_LLM_KEY"));
    settings.debugLogging = options.llmDebug;
    if (options.llmModelMap) {
        QFile file(*options.llmModelMap);
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError{QStringLiteral("--llm-model-map: cannot read %1").arg(*options.llmModelMap)};
        // Text that is not JSON gives a null document, so it is refused by the same check as JSON
        // that is not an object.
        const QJsonDocument map = QJsonDocument::fromJson(file.readAll());
        if (!map.isObject())
            throw UsageError{QStringLiteral("--llm-model-map needs a JSON object of model ids and names")};
        const QJsonObject entries = map.object();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!it.value().isString() || it.value().toString().isEmpty())
                throw UsageError{QStringLiteral("--llm-model-map: the model of \"%1\" must be a name").arg(it.key())};
            settings.modelMap.insert(it.key(), it.value().toString());
        }
    }
    // This has to run after the file is read: insert() replaces an entry with the same id, and
    // that is how the command line takes precedence. The first equals sign divides an entry, so
    // "a=b=c" maps "a" to "b=c".
    for (const QString &entry : options.llmModels) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals <= 0 || equals == entry.size() - 1)
            throw UsageError{QStringLiteral("--llm-model needs ID=NAME, for example llama-3.1-8b-instant=llama3.1:8b")};
        settings.modelMap.insert(entry.left(equals), entry.mid(equals + 1));
    }
    // options.llmKey tells only of the command line. A key that comes from the environment alone
    // is therefore no error when --llm-url is not given.
    if (!settings.isConfigured() && (!settings.modelMap.isEmpty() || options.llmKey))
        throw UsageError{QStringLiteral("--llm-key and the model map need --llm-url")};
    // Speech: its own endpoint and key when given, else the language model's; recordings are taken only with a
    // model named on purpose.
    if (options.sttUrl)
        settings.sttUrl = parseServiceUrl(QStringLiteral("--stt-url"), *options.sttUrl);
    settings.sttModel = options.sttModel.value_or(QString());
    settings.sttApiKey = qEnvironmentVariable("FOLIVO_STT_KEY");
    // This check follows the assignments of both addresses, because speechUrl() answers from what
    // the settings hold by then.
    if (options.sttModel && settings.speechUrl().isEmpty())
        throw UsageError{QStringLiteral("--stt-model needs --stt-url or --llm-url")};
    return settings;
}

/// 0.0.0.0 or ::, every interface: it says nothing about how clients reach the server.
bool isUnspecified(const QHostAddress &address)
{
    return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
}

// Prints the token alone on standard output, while errors go to standard error, so that a script
// can capture it.
int mintToken(const QString &dataDir, const QString &user, const QString &email)
{
    // Tested before the server is built, since building one creates what the data folder lacks. A
    // mistyped --data thus fails instead of giving a token from a new, empty folder.
    if (!QDir(dataDir).exists()) {
        printError(QStringLiteral("the data folder %1 does not exist").arg(dataDir));
        return exitFailure;
    }
    BackendServer server(dataDir);
    std::fprintf(stdout, "%s\n", qPrintable(server.issueSessionToken(user, email)));
    return 0;
}

/// A sign-in provider's settings from the options and the environment (FOLIVO_OIDC_<PROVIDER>_ISSUER, _CLIENT_ID,
/// _CLIENT_SECRET); the options win. The secret comes from the environment or a file, never the command line.
std::optional<OidcProviderSettings> providerSettings(const Options &options, const QString &provider)
{
    const QHash<QString, QString> given = options.oidc.value(provider);
    const QString prefix = QStringLiteral("FOLIVO_OIDC_%1_").arg(provider.toUpper());
    // An option wins over its variable. For a provider called "acme" the issuer's variable would
    // be FOLIVO_OIDC_ACME_ISSUER.
    const auto setting = [&](const QString &key, const QString &variable) {
        return given.value(key, qEnvironmentVariable(qPrintable(prefix + variable)));
    };
    OidcProviderSettings settings{setting(QStringLiteral("issuer"), QStringLiteral("ISSUER")),
                                  setting(QStringLiteral("clientId"), QStringLiteral("CLIENT_ID")),
                                  qEnvironmentVariable(qPrintable(prefix + QStringLiteral("CLIENT_SECRET")))};
    if (const QString secretFile = given.value(QStringLiteral("secretFile")); !secretFile.isEmpty()) {
        QFile file(secretFile);
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError{QStringLiteral("the secret file of %1 cannot be read: %2").arg(provider, secretFile)};
        // Text files commonly end in a line break, which would otherwise become part of the
        // secret. A file given here replaces the secret from the environment.
        settings.clientSecret = QString::fromUtf8(file.readAll()).trimmed();
    }
    // A secret on its own does not make a provider configured. A secret file that was named has
    // been read by now, though, so an unreadable one is an error even then.
    if (settings.issuer.isEmpty() && settings.clientId.isEmpty())
        return std::nullopt;
    const QUrl issuer(settings.issuer, QUrl::StrictMode);
    if (!issuer.isValid() || (issuer.scheme() != QLatin1String("https") && issuer.scheme() != QLatin1String("http"))
        || settings.clientId.isEmpty())
        throw UsageError{
            QStringLiteral("the sign-in provider %1 needs an http(s) issuer and a client id").arg(provider)};
    return settings;
}

/// Mail through the relay when one is given, else to the data folder's outbox (the default); the second factor;
/// the sign-in providers that have settings.
void configureAccounts(BackendServer &server, const Options &options)
{
    // Without --smtp-url no mailer is set, which leaves the server's own default in place.
    if (options.smtpUrl) {
        const QUrl relay(*options.smtpUrl, QUrl::StrictMode);
        if (!relay.isValid() || (relay.scheme() != QLatin1String("smtp") && relay.scheme() != QLatin1String("smtps"))
            || relay.host().isEmpty())
            throw UsageError{QStringLiteral("--smtp-url needs smtp://host[:port] or smtps://host[:port]")};
        server.accounts().setMailer(
            std::make_unique<SmtpMailer>(relay, options.mailFrom.value_or(QStringLiteral("no-reply@folivo.localhost")),
                                         qEnvironmentVariable("FOLIVO_SMTP_PASSWORD")));
    }
    server.accounts().setEmailSecondFactor(options.emailSecondFactor);
    // Goes through the known providers, not only those in options.oidc, because one may be set up
    // by environment variables alone.
    for (const QString &provider : OidcSignIn::providerNames()) {
        if (const std::optional<OidcProviderSettings> settings = providerSettings(options, provider))
            server.oidc().configure(provider, *settings);
    }
}

int serve(QCoreApplication &app, const QString &dataDir, const Endpoint &endpoint, const std::optional<QUrl> &publicUrl,
          qint64 storageLimit, const Options &options)
{
    // Parsed before the port is bound, so that a mistake in these settings leaves nothing behind.
    const LlmSettings llm = parseLlmSettings(options);
    ListenOptions listenOptions;
    listenOptions.allowedOrigins = options.allowedOrigins;
    if (options.trustedProxy)
        listenOptions.trustedProxy = QHostAddress(*options.trustedProxy);
    // The address first: one in use must fail before the data folder, its database or its key is created.
    std::unique_ptr<GuardedTcpServer> listening =
        BackendServer::bindAddress(endpoint.address, endpoint.port, listenOptions.limits);
    BackendServer server(dataDir, llm);
    configureAccounts(server, options);
    server.core().images().setStorageLimit(storageLimit);
    LinkFetcher::configure(server.core(), LinkFetchSettings{.allowPrivateAddresses = options.fetchAllowPrivate});
    // The port reported by serve() is logged, not the one asked for, as the two can differ when
    // port 0 was requested.
    const quint16 port = server.serve(std::move(listening), listenOptions);
    if (publicUrl)
        server.core().setHttpBaseUrl(*publicUrl);
    Log::line(QStringLiteral("[Backend] Serving %1 on %2 port %3")
                  .arg(QDir::toNativeSeparators(dataDir), endpoint.address.toString())
                  .arg(port));
    // The server is a local object, so it lives exactly as long as this event loop and is
    // destroyed when serve() returns.
    return app.exec();
}

int run(QCoreApplication &app)
{
    const Options options = parseOptions(app.arguments());
    const QString dataDir = options.data.value_or(defaultDataDir());
    if (options.mintToken) {
        // optionValue() refuses only an empty string; trimming also catches a user id made of
        // blanks.
        const QString user = options.user->trimmed();
        if (user.isEmpty())
            throw UsageError{QStringLiteral("--user needs a user id")};
        // Normalised before it is checked and put in the token, because the accounts table stores
        // addresses in that form.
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
    return serve(app, dataDir, endpoint, publicUrl, storageLimit, options);
}
} // namespace

int main(int argc, char **argv)
{
    // Every file and folder the backend makes is its owner's alone.
    umask(077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folivo-backend"));
    LlmLog::setSink([](const QString &text) { Log::line(text); });
    // --help wins wherever it stands, even beside arguments that would be refused, because it is
    // looked for before any parsing.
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

/*
 * Asks a language model server on this machine for JSON objects that fit a schema. The constructor
 * creates the client only when the address passes refusal(), and prewarm() and generate() take a
 * null client to mean that the model is unavailable. generate() writes the schema into the system
 * message, awaits one unstreamed answer and checks it against the same schema before returning it.
 * availability() does not use the client: it probes the server's model list with a network manager
 * and a time limit of its own.
 */
#include "llm-client/OnDeviceModel.h"

#include "llm-client/JsonCoding.h"
#include "llm-client/LLMClient.h"
#include "llm-client/LLMClientError.h"
#include "llm-client/OpenAITypes.h"
#include "platform/LaterDeleted.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>

namespace {
bool isLoopback(const QUrl &url)
{
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    const QString host = url.host();
    return web
           && (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback());
}

/// Why requests may not go to the address; empty when they may.
QString refusal(const QUrl &baseUrl)
{
    if (baseUrl.isEmpty() || !baseUrl.isValid())
        return QStringLiteral("not configured");
    if (!isLoopback(baseUrl))
        return QStringLiteral("not a loopback address");
    return {};
}

QUrl modelsUrl(const QUrl &baseUrl)
{
    QString text = baseUrl.toString();
    if (!text.endsWith(u'/'))
        text += u'/';
    return QUrl(text + QStringLiteral("v1/models"));
}

bool hasType(const QJsonValue &value, const QString &type)
{
    if (type == QLatin1String("boolean"))
        return value.isBool();
    if (type == QLatin1String("string"))
        return value.isString();
    if (type == QLatin1String("number"))
        return value.isDouble();
    // JSON has a single number type, so an integer is a number without a fraction: 3.0 passes, 3.5
    // does not.
    if (type == QLatin1String("integer"))
        return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
    // Other types, such as objects and arrays, are accepted without a look at the value.
    return true;
}

bool withinGuide(const QJsonValue &value, const OpenAI::JSONSchema &property, bool checkEnum)
{
    if (checkEnum && property.enumValues && !property.enumValues->contains(value.toString()))
        return false;
    if (property.minimum && value.toDouble() < *property.minimum)
        return false;
    return !property.maximum || value.toDouble() <= *property.maximum;
}

/// One JSON value as compact text.
QString jsonText(const QJsonValue &value)
{
    // A QJsonDocument holds only an array or an object at its top, so the value is wrapped in an
    // array and the two brackets are cut off again: ["a"] becomes "a" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

/// The property names in the order the schema requires them, then any others.
QStringList propertyOrder(const OpenAI::JSONSchema &schema)
{
    // Needs a schema with properties. Required names without a property are dropped: required b,
    // a, x over the properties a, b, c gives b, a, c.
    QStringList names;
    for (const QString &name : schema.required.value_or(QStringList()))
        if (schema.properties->contains(name))
            names.append(name);
    for (const QString &name : schema.properties->keys())
        if (!names.contains(name))
            names.append(name);
    return names;
}

/// The schema as indented JSON. Written by hand because a JSON object sorts its keys: the model fills the
/// properties in the order it reads them, which is the order the schema requires them in.
QString schemaText(const OpenAI::JSONSchema &schema, const QString &indent = {})
{
    // The opening brace gets no indent because the caller has already written what precedes it;
    // only the closing brace is set at the given indent. From an empty indent, members stand at
    // two spaces, property names at four and the members of those properties at six.
    const QString inner = indent + QStringLiteral("  ");
    const auto member = [](const char *key, const QString &value) {
        return jsonText(QString::fromLatin1(key)) + QStringLiteral(": ") + value;
    };
    QStringList members{member("type", jsonText(schema.type))};
    if (schema.description)
        members.append(member("description", jsonText(*schema.description)));
    if (schema.properties) {
        const QString nested = inner + QStringLiteral("  ");
        QStringList properties;
        for (const QString &name : propertyOrder(schema))
            properties.append(nested + jsonText(name) + QStringLiteral(": ")
                              + schemaText(*schema.properties->value(name), nested));
        members.append(member("properties", QStringLiteral("{\n") + properties.join(QStringLiteral(",\n")) + u'\n'
                                                + inner + u'}'));
    }
    // A JSON array keeps its order, so unlike the properties this list can go through jsonText().
    if (schema.required)
        members.append(member("required", jsonText(QJsonArray::fromStringList(*schema.required))));
    if (schema.items)
        members.append(member("items", schemaText(*schema.items, inner)));
    if (schema.enumValues)
        members.append(member("enum", jsonText(QJsonArray::fromStringList(*schema.enumValues))));
    if (schema.minimum)
        members.append(member("minimum", jsonText(*schema.minimum)));
    if (schema.maximum)
        members.append(member("maximum", jsonText(*schema.maximum)));
    if (schema.minItems)
        members.append(member("minItems", jsonText(*schema.minItems)));
    if (schema.maxItems)
        members.append(member("maxItems", jsonText(*schema.maxItems)));
    return QStringLiteral("{\n") + inner + members.join(QStringLiteral(",\n") + inner) + u'\n' + indent + u'}';
}

/// The system message: the instructions, then the schema the answer must fill in.
QString systemMessage(const QString &instructions, const OpenAI::JSONSchema &schema)
{
    return instructions
           + QStringLiteral("\n\nAnswer with one JSON object that follows this JSON schema, and nothing else:\n")
           + schemaText(schema);
}
} // namespace

OnDeviceModel::OnDeviceModel(QUrl baseUrl, QString model) : m_baseUrl(std::move(baseUrl)), m_model(std::move(model))
{
    // Leaves m_client null, which is how the other methods recognise an address they may not use.
    if (!refusal(m_baseUrl).isEmpty())
        return;
    m_client = std::make_shared<LLMClient>(LLMHost::local(m_baseUrl, m_model));
    m_client->setTimeout(m_generationTimeout);
}

OnDeviceModel::~OnDeviceModel() = default;

std::shared_ptr<OnDeviceModel> OnDeviceModel::fromSettings(const UserDefaults &defaults)
{
    // An empty value counts as unset, and each setting falls back to its older key independently
    // of the other.
    const auto setting = [&defaults](const QString &key, const QString &olderKey) {
        const QString value = defaults.stringValue(key);
        return value.isEmpty() ? defaults.stringValue(olderKey) : value;
    };
    // The environment variable wins over both stored addresses. With no address anywhere the model
    // is still created, and availability() then answers "not configured".
    const QString variable = qEnvironmentVariable(urlVariable);
    const QString url = variable.isEmpty() ? setting(urlKey, olderUrlKey) : variable;
    return std::make_shared<OnDeviceModel>(QUrl(url), setting(modelKey, olderModelKey));
}

void OnDeviceModel::setTimeouts(std::chrono::milliseconds probe, std::chrono::milliseconds generation)
{
    m_probeTimeout = probe;
    m_generationTimeout = generation;
    // The client keeps its own copy of the limit and reads it when it builds a request, so the
    // change applies to later requests. The probe limit is read afresh by each availability()
    // call.
    if (m_client)
        m_client->setTimeout(generation);
}

QCoro::Task<OnDeviceModel::Availability> OnDeviceModel::availability() const
{
    if (const QString reason = refusal(m_baseUrl); !reason.isEmpty())
        co_return Availability{false, reason};
    // This resumes inside the reply's finished signal: the manager, and the reply with it, go once that is over.
    const LaterDeleted<QNetworkAccessManager> network(new QNetworkAccessManager);
    QNetworkRequest request(modelsUrl(m_baseUrl));
    request.setTransferTimeout(int(m_probeTimeout.count()));
    // A redirect is not followed, so the probe cannot be led away from the loopback address; its
    // 3xx status then counts as no answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    co_await reply;
    // Without an HTTP answer the attribute is invalid and gives 0, which fails the range check
    // below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the general failure because Qt reports a 503 as a reply error too; this way a
    // server that is up but not ready stays distinct from one that does not answer.
    if (status == 503)
        co_return Availability{false, QStringLiteral("not ready"), true};
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return Availability{false, QStringLiteral("no answer from ") + modelsUrl(m_baseUrl).toString()};
    co_return Availability{true, {}};
}

QCoro::Task<bool> OnDeviceModel::prewarm(QString instructions) const
{
    if (!m_client)
        co_return false;
    OpenAI::ChatCompletionRequest request;
    request.model = m_model;
    // systemMessage() puts the instructions first, so this text is also the beginning of what
    // generate() sends for the same instructions. The answer is thrown away, hence the limit of
    // one token.
    request.messages = {OpenAI::ChatMessage{QStringLiteral("system"), instructions}};
    request.max_tokens = 1;
    // The coroutine's own reference keeps the client alive during the wait, even if this model is
    // destroyed meanwhile.
    const std::shared_ptr<LLMClient> client = m_client;
    try {
        co_await client->chatCompletion(request);
    } catch (...) {
        // A failed warm-up costs only the wait it was meant to save.
        co_return false;
    }
    co_return true;
}

QCoro::Task<QJsonObject> OnDeviceModel::generate(QString instructions, QString prompt, OpenAI::JSONSchema::Node schema,
                                                 QStringList hintOnlyEnums) const
{
    if (!m_client)
        throw OnDeviceModelError(QStringLiteral("The on-device model is unavailable: ") + refusal(m_baseUrl));
    OpenAI::ChatCompletionRequest request;
    request.model = m_model;
    request.messages = {OpenAI::ChatMessage{QStringLiteral("system"), systemMessage(instructions, *schema)},
                        OpenAI::ChatMessage{QStringLiteral("user"), prompt}};
    // This asks only for some JSON object; the schema reaches the model solely as text in the
    // system message, which is why the answer is checked below.
    request.response_format = OpenAI::ResponseFormat{QStringLiteral("json_object")};
    // The answer is not streamed: the server sends nothing until it has generated all of it, so the client's
    // limit on a silent exchange limits the whole generation.
    const std::shared_ptr<LLMClient> client = m_client;
    OpenAI::ChatCompletionResponse response;
    try {
        response = co_await client->chatCompletion(request);
    } catch (const LLMClientError &error) {
        // Only a time-out is reworded. Other client errors pass through unchanged, so callers must
        // expect them beside OnDeviceModelError.
        if (error.code() != LLMClientError::Code::timedOut)
            throw;
        throw OnDeviceModelError(QStringLiteral("The on-device model did not answer in time"));
    }
    if (response.choices.isEmpty() || !response.choices.first().message.content)
        throw OnDeviceModelError(QStringLiteral("The on-device model's answer has no content"));
    // The whole content must parse: text around the object gives a null document, which is refused
    // like an array or an empty answer.
    const QJsonDocument answer = QJsonDocument::fromJson(response.choices.first().message.content->toUtf8());
    if (!answer.isObject())
        throw OnDeviceModelError(QStringLiteral("The on-device model's answer is not a JSON object"));
    if (const QString fault = schemaViolation(answer.object(), *schema, hintOnlyEnums); !fault.isEmpty())
        throw OnDeviceModelError(QStringLiteral("The on-device model's answer does not fit: ") + fault);
    co_return answer.object();
}

// Returns the first fault in the order of the required names, or an empty text when the answer
// fits. Only required members at the top level are checked: optional members, extra ones and the
// insides of nested values pass unseen.
QString OnDeviceModel::schemaViolation(const QJsonObject &value, const OpenAI::JSONSchema &schema,
                                       const QStringList &hintOnlyEnums)
{
    for (const QString &name : schema.required.value_or(QStringList())) {
        const QJsonValue member = value.value(name);
        if (member.isUndefined() || member.isNull())
            return name + QStringLiteral(" is missing");
        const OpenAI::JSONSchema::Node property = schema.properties ? schema.properties->value(name) : nullptr;
        // A required name that the schema does not describe only has to be present.
        if (!property)
            continue;
        if (!hasType(member, property->type))
            return name + QStringLiteral(" is not of type ") + property->type;
        // For a name in hintOnlyEnums the model still reads the listed values in the schema, but
        // an answer outside them is accepted; its minimum and maximum apply all the same.
        if (!withinGuide(member, *property, !hintOnlyEnums.contains(name)))
            return name + QStringLiteral(" is outside its guide");
    }
    return {};
}

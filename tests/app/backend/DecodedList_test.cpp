/*
 * Tests a list of decoded records that is kept current by whole values, patches and partial
 * messages, and the live stream built on it. The list tests hand messages straight to take(),
 * which returns nothing until the message that completes a transfer, and compare the result with
 * the JSON the records came from. The stream test uses a real WebSocket on the local machine and
 * cuts it in the middle of a transfer.
 */
#include "app/backend/DecodedList.h"
#include "app/backend/LiveFeed.h"
#include "platform/backend/ProtocolBackendClient.h"
#include "platform/backend/ValuePatch.h"
#include "platform/backend/WebSocketChannel.h"

#include "support/RunTask.h"

#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <memory>

namespace {
/// A record kept as the JSON it came as; counts its decodings.
struct Raw
{
    QJsonValue json;

    // Shared by the whole test program, so a test that counts has to reset it first.
    static inline int decodings = 0;
    static Raw fromJson(const QJsonValue &json)
    {
        // Counted before the check, so a refused record counts as a decoding too.
        ++decodings;
        if (!json.isObject())
            failToDecode(QStringLiteral("not a record"));
        return {json};
    }
};

// A missing list reads as an empty array, so a comparison notices an absent delivery just where
// the expected list has records.
QJsonArray asJson(const std::optional<QList<Raw>> &records)
{
    QJsonArray list;
    for (const Raw &record : records.value_or(QList<Raw>()))
        list.append(record.json);
    return list;
}

QJsonObject record(const QString &id, const QString &title)
{
    return {{QStringLiteral("_id"), id}, {QStringLiteral("title"), title}};
}

QJsonArray parse(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

/// The records of a value or patch, the first `partCount` in a part each, then the message that completes it.
QList<ListUpdate> inParts(ListUpdate last, qsizetype partCount)
{
    // With the records a, b, c and a partCount of 2, this gives a part with a, a part with b and a
    // last message with c. A partCount of 0 gives the original message alone.
    const bool isValue = last.kind == ListUpdate::Kind::value;
    const QJsonArray records = isValue ? last.value.toArray() : last.records;
    QList<ListUpdate> messages;
    QJsonArray rest;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i < partCount)
            messages.append(ListUpdate::part(QJsonArray{records.at(i)}));
        else
            rest.append(records.at(i));
    }
    // Only the records of the last message shrink. Its kind and, for a patch, its order stay,
    // because they tell the list how to finish.
    if (isValue)
        last.value = rest;
    else
        last.records = rest;
    messages.append(last);
    return messages;
}

std::optional<QList<Raw>> takeAll(DecodedList<Raw> &list, const QList<ListUpdate> &messages)
{
    std::optional<QList<Raw>> delivered;
    for (const ListUpdate &message : messages) {
        // Checked before each further message is taken, so only the last one may deliver a list.
        EXPECT_FALSE(delivered) << "a list was delivered before its last message";
        delivered = list.take(message);
    }
    return delivered;
}
} // namespace

TEST(DecodedList, FollowsTheListsThatValuesAndPatchesMake)
{
    const QJsonArray first{record("a", "A"), record("b", "B"), record("c", "C")};
    // Each entry is reached by a patch from the one before it, so their sequence matters: the
    // fourth, for example, brings in d and e around the c and b that the third left.
    const QJsonArray values[] = {
        {record("a", "A"), record("b", "B2"), record("c", "C")},                      // changed in place
        {record("c", "C"), record("a", "A"), record("b", "B2")},                      // moved
        {record("c", "C"), record("b", "B2")},                                        // went
        {record("d", "D"), record("c", "C"), record("b", "B3"), record("e", "E")},    // came, and changed
        {record("d", "D2"), record("c", "C2"), record("b", "B4"), record("e", "E2")}, // every one changed
    };
    // The same history runs with messages sent whole, with one record ahead and with two records
    // ahead, and must end in the same lists.
    for (qsizetype partCount : {0, 1, 2}) {
        SCOPED_TRACE(partCount);
        DecodedList<Raw> list;
        EXPECT_EQ(asJson(takeAll(list, inParts(ListUpdate::wholeValue(first), partCount))), first);
        QJsonArray previous = first;
        for (const QJsonArray &next : values) {
            // The patch comes from ValuePatch::make and not from hand-written JSON, so this also
            // checks that the maker of patches and their reader agree.
            const QJsonObject patch = *ValuePatch::make(previous, next);
            // A missing order has to stay nullopt. An order names the ids of the whole next list,
            // so an empty array would not mean "nothing moved".
            const ListUpdate update = ListUpdate::patch(
                patch.value("changed").toArray(),
                patch.contains("order") ? std::optional(patch.value("order").toArray()) : std::nullopt);
            EXPECT_EQ(asJson(takeAll(list, inParts(update, partCount))), next);
            previous = next;
        }
        // A whole value replaces the list.
        EXPECT_EQ(asJson(list.take(ListUpdate::wholeValue(first))), first);
    }
}

TEST(DecodedList, DecodesOnlyTheRecordsAMessageCarries)
{
    DecodedList<Raw> list;
    Raw::decodings = 0;
    list.take(ListUpdate::wholeValue(parse(R"([{"_id":"a"},{"_id":"b"},{"_id":"c"},{"_id":"d"}])")));
    EXPECT_EQ(Raw::decodings, 4);
    list.take(ListUpdate::patch(parse(R"([{"_id":"b","n":2}])")));
    // This patch only reorders and drops "a", so it decodes nothing: 4 records from the value, 1
    // from the changed "b" and 0 here make 5.
    list.take(ListUpdate::patch({}, parse(R"(["d","c","b"])")));
    EXPECT_EQ(Raw::decodings, 5);
}

TEST(DecodedList, RefusesMessagesThatDoNotFitTheList)
{
    // Messages that contradict the list share this text, while the last two cases name what could
    // not be read.
    const QString doesNotFit = QStringLiteral("The backend sent an update that does not fit the last value");
    const struct
    {
        const char *name;
        QList<ListUpdate> messages; // after a first value of the records "a" and "b"
        QString error;
    } cases[] = {
        {"a patch in place naming a record the list lacks", {ListUpdate::patch(parse(R"([{"_id":"z"}])"))}, doesNotFit},
        {"a changed record without an id", {ListUpdate::patch(parse(R"([{"n":1}])"))}, doesNotFit},
        {"an order naming a record the list lacks", {ListUpdate::patch({}, parse(R"(["a","z"])"))}, doesNotFit},
        {"an order after a list whose ids repeat",
         {ListUpdate::wholeValue(parse(R"([{"_id":"a"},{"_id":"a"}])")), ListUpdate::patch({}, parse(R"(["a"])"))},
         doesNotFit},
        {"parts ahead of a value that is no list",
         {ListUpdate::part(parse(R"([{"_id":"c"}])")), ListUpdate::wholeValue(5)},
         doesNotFit},
        {"a value that is no list",
         {ListUpdate::wholeValue(QJsonObject())},
         QStringLiteral("Could not read the server's response: expected a list")},
        {"a record that does not decode",
         {ListUpdate::wholeValue(QJsonArray{5})},
         QStringLiteral("Could not read the server's response: not a record")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DecodedList<Raw> list;
        list.take(ListUpdate::wholeValue(parse(R"([{"_id":"a"},{"_id":"b"}])")));
        try {
            // An error from whichever message raises it is accepted; the messages after it are not
            // sent.
            for (const ListUpdate &message : c.messages)
                list.take(message);
            // Reached only when every message was taken without an error.
            ADD_FAILURE() << "no error";
        } catch (const BackendClientError &error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
}

TEST(DecodedList, PartsOfALostTransferAreForgotten)
{
    DecodedList<Raw> list;
    EXPECT_FALSE(list.take(ListUpdate::part(parse(R"([{"_id":"a"}])"))));
    // Had the part with "a" survived this, the value that follows would come out as a and b
    // instead of b alone.
    EXPECT_FALSE(list.take(ListUpdate::partsVoid()));
    EXPECT_EQ(asJson(list.take(ListUpdate::wholeValue(parse(R"([{"_id":"b"}])")))), parse(R"([{"_id":"b"}])"));
}

// A live list over a connection that is lost while a list is on its way in parts: after the reconnection the
// list comes again whole, and the parts that came before the loss are not part of it.
TEST(LiveListStream, AListCutOffInPartsComesAgainWholeAfterTheConnectionIsBack)
{
    QWebSocketServer fake(QStringLiteral("fake"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port, which the client's address reads back below.
    ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    std::unique_ptr<QWebSocket> peer;
    QObject::connect(&fake, &QWebSocketServer::newConnection, [&] {
        // Replacing the socket also destroys the one of the lost connection, together with its
        // message handler.
        peer.reset(fake.nextPendingConnection());
        // The handler captures this number by value, so each socket keeps to its own script even
        // after the counter has moved on.
        const int connection = ++connections;
        QObject::connect(peer.get(), &QWebSocket::binaryMessageReceived, [&, connection](const QByteArray &frame) {
            const QJsonObject request = QJsonDocument::fromJson(frame).object();
            // Other messages of the client get no answer; the script needs only the subscription
            // and its request id.
            if (request.value("type") != QJsonValue("subscribe"))
                return;
            const QByteArray id = QByteArray::number(request.value("requestId").toInteger());
            if (connection == 1) {
                // The first connection delivers one complete list, then a single part, and closes
                // before the message that would complete it.
                peer->sendBinaryMessage(R"({"type":"value","requestId":)" + id + R"(,"value":[{"_id":"x"}]})");
                peer->sendBinaryMessage(R"({"type":"valuePart","requestId":)" + id + R"(,"records":[{"_id":"a"}]})");
                peer->close();
            } else {
                // The list after the reconnection shares no record with the lost part, so a
                // leftover "a" would show up in it.
                peer->sendBinaryMessage(R"({"type":"value","requestId":)" + id
                                        + R"(,"value":[{"_id":"b"},{"_id":"c"}]})");
            }
        });
    });
    auto client = std::make_shared<ProtocolBackendClient>(
        [url = QStringLiteral("ws://127.0.0.1:%1").arg(fake.serverPort())](QObject *parent) {
            return new WebSocketChannel(url, parent);
        },
        CredentialSource{},
        ConnectionTiming{std::chrono::seconds(5), std::chrono::milliseconds(5), std::chrono::milliseconds(50)});
    // The client is handed over at once, without a login step, and the lambda shares its
    // ownership.
    LiveFeedConnect connect = [client]() -> QCoro::Task<std::shared_ptr<BackendClient>> { co_return client; };
    AsyncStream<QList<Raw>> lists = makeLiveListStream<Raw>(connect, QStringLiteral("any:list"), std::nullopt);
    EXPECT_EQ(asJson(runTask(lists.next())), parse(R"([{"_id":"x"}])"));
    // The very next list is the complete one: neither the part nor an empty list comes in between.
    EXPECT_EQ(asJson(runTask(lists.next())), parse(R"([{"_id":"b"},{"_id":"c"}])"));
    EXPECT_EQ(connections, 2);
}

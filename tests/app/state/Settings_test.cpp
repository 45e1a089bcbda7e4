/*
 * Checks two settings classes against a defaults file private to each test: a suggestions switch
 * that can also be synced with a backend, and a zoom level that is kept within limits. Each test
 * puts a value into the defaults, builds the settings object over them, acts on it, then reads
 * back the level or choice, the stored value and the change signals. The backend tests add an
 * embedded server, a gateway to it and a signed-in user, and follow uploads by counting the
 * server's mutations and reading captured log lines. Sign-in state lives in a shared client that
 * outlasts a single test, so it is set up and undone around each one.
 */
#include "app/backend/ConvexModels.h"
#include "app/state/ModelSettings.h"
#include "app/state/ZoomSettings.h"

#include "app/backend/support/TestGateway.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "server/BackendServer.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>

#include <memory>

using namespace std::chrono_literals;

namespace {
// The same id goes into the minted token, the sign-in and the direct backend call, so a record
// stored directly belongs to the user the gateway reads for.
const QString userId = QStringLiteral("user_a");
const QString updateName = QStringLiteral("users:updateModelSettings");
// Tests append "true" or "false" to get the whole log line of a finished upload.
const QString syncedUp = QStringLiteral("ModelSettings: Synced suggestionsEnabled to cloud: ");

// The server pointer is copied into the coroutine, so the server must outlive any token request
// still running.
QCoro::Task<std::optional<QString>> mintToken(BackendServer *server)
{
    co_return std::optional<QString>(server->issueSessionToken(userId, QStringLiteral("a@example.com")));
}
} // namespace

/// Settings over their own defaults file.
class SettingsTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("settings.ini")));
    }

    /// The defaults as the next launch reads them from the file.
    std::unique_ptr<UserDefaults> reread()
    {
        // Pending values must be in the file before a second object opens it, otherwise the reread
        // could miss the latest change.
        defaults->sync();
        return std::make_unique<UserDefaults>(defaults->filePath());
    }

    LogCapture log;
    std::unique_ptr<UserDefaults> defaults;
};

// Model settings.

TEST_F(SettingsTest, suggestionsStartFromTheStoredChoiceWithoutWritingIt)
{
    // An invalid variant stands for a missing key. Text "false" counts as false because a value
    // read back from the file may arrive as text, while "maybe" and the number 0 are not taken as
    // a choice and give the default, true.
    struct Row
    {
        const char *name;
        QVariant stored;
        bool expected;
    } rows[] = {
        {"nothing stored", QVariant(), true},
        {"false", false, false},
        {"true", true, true},
        {"false as read from the file", QStringLiteral("false"), false},
        {"a text that is no truth value", QStringLiteral("maybe"), true},
        {"a number", 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored.isValid())
            defaults->setValue(ModelSettings::suggestionsEnabledKey, row.stored);
        else
            defaults->remove(ModelSettings::suggestionsEnabledKey);
        // Counting starts after the row's own setValue or remove, so only writes made by
        // constructing the settings would show up.
        int writes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(defaults.get(), &UserDefaults::changed, [&] { ++writes; });
        EXPECT_EQ(ModelSettings(*defaults).suggestionsEnabled(), row.expected);
        EXPECT_EQ(writes, 0);
        // The lambda refers to this iteration's counter while the defaults live on, so the
        // connection has to end before the next row writes.
        QObject::disconnect(counting);
    }
}

TEST_F(SettingsTest, aChangeWithoutABackendIsOnlyStored)
{
    ModelSettings settings(*defaults);
    int changes = 0;
    QObject::connect(&settings, &ModelSettings::suggestionsEnabledChanged, [&] { ++changes; });

    settings.setSuggestionsEnabled(false);
    settings.setSuggestionsEnabled(false);

    // Two assignments of false give one signal, since the second does not change the value.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(ModelSettings(*reread()).suggestionsEnabled());
    EXPECT_TRUE(log.lines().isEmpty());
}

/// Model settings with a real embedded backend, signed in as user_a.
class ModelSettingsBackendTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        service = makeTestGateway(QStringLiteral("local:"), *connector);
        settings = std::make_unique<ModelSettings>(*defaults);
        settings->setConvexService(service.get());
        // Counts only mutations with the settings name, so other mutations do not disturb the
        // expected numbers.
        QObject::connect(&server->core(), &BackendCore::mutated, &server->core(), [this](const QString &name) {
            updates += name == updateName ? 1 : 0;
        });
        SignInClient &signIn = SignInClient::shared();
        BackendServer *backend = server.get();
        // The shared client keeps this source with a raw pointer to the server. TearDown replaces
        // it before the server is destroyed.
        signIn.setTokenSource([backend](const QString &) { return mintToken(backend); });
        signIn.setLoaded(true);
        signIn.completeSignIn(SignInUser{userId, QStringLiteral("a@example.com"), std::nullopt},
                              SignInSession{QStringLiteral("session_a")});
    }

    void TearDown() override
    {
        // Goes from user to used: the settings hold the service, the service was made over the
        // connector, and the connector was given a raw server pointer. The token source is cleared
        // before the server goes for the same reason.
        settings.reset();
        SignInClient &signIn = SignInClient::shared();
        signIn.signOut();
        signIn.setTokenSource({});
        signIn.setLoaded(false);
        service.reset();
        connector.reset();
        server.reset();
        SettingsTest::TearDown();
    }

public:
    // Public because the table of prepare lambdas calls this and storeCloudRecord through a
    // reference to the base fixture, which protected access from a derived test class would not
    // allow.
    void signOut()
    {
        SignInClient::shared().signOut();
        SignInClient::shared().setLoaded(false);
    }

    /// Stores the user's settings record in the backend directly.
    void storeCloudRecord(const QJsonObject &fields)
    {
        runTask(server->core().call(Identity{userId}, FunctionKind::mutation, updateName, fields));
        // The direct call runs the same mutation that is being counted, so the count starts again
        // and covers only what the settings send.
        updates = 0;
    }

protected:
    bool logged(const QString &line)
    {
        return waitUntil([&] { return log.lines().contains(line); });
    }

    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : log.lines())
            if (line.startsWith(prefix))
                found.append(line);
        return found;
    }

    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    std::shared_ptr<ConvexService> service;
    std::unique_ptr<ModelSettings> settings;
    int updates = 0;
};

TEST_F(ModelSettingsBackendTest, everyChangeIsStoredAndSentAlone)
{
    int changes = 0;
    QObject::connect(settings.get(), &ModelSettings::suggestionsEnabledChanged, [&] { ++changes; });

    settings->setSuggestionsEnabled(false);
    ASSERT_TRUE(logged(syncedUp + QStringLiteral("false")));
    settings->setSuggestionsEnabled(false);
    // The second upload logs the same line as the first, which is already captured, so waiting for
    // the log would return at once. The mutation count tells the two apart.
    ASSERT_TRUE(waitUntil([&] { return updates == 2; }));

    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(ModelSettings(*reread()).suggestionsEnabled());
    const std::optional<ModelSettingsResponse> stored = runTask(ConvexModels::getModelSettings(*service));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->suggestionsEnabled, false);
    // The other fields are still unset, which shows that the upload carried the suggestions choice
    // alone.
    EXPECT_FALSE(stored->inlineEditModel);
    EXPECT_FALSE(stored->agentModel);
}

TEST_F(ModelSettingsBackendTest, aFailedUploadIsLoggedAndTheChoiceStays)
{
    signOut();
    settings->setSuggestionsEnabled(false);

    const QString prefix = QStringLiteral("ModelSettings: Failed to sync suggestionsEnabled to cloud: ");
    ASSERT_TRUE(waitUntil([&] { return !linesStartingWith(prefix).isEmpty(); }));
    EXPECT_FALSE(settings->suggestionsEnabled());
    // The fallback is true, so false can only come from the stored value.
    EXPECT_FALSE(defaults->boolValue(ModelSettings::suggestionsEnabledKey, true));
}

TEST_F(ModelSettingsBackendTest, theBackendsValueReplacesTheLocalOneWithoutGoingBack)
{
    storeCloudRecord({{"suggestionsEnabled", false}});
    // Records the syncing flag at the moment of each signal. The expected list with a single true
    // means one change, made while the sync was still running.
    QList<bool> syncingAtChange;
    QObject::connect(settings.get(), &ModelSettings::suggestionsEnabledChanged,
                     [&] { syncingAtChange.append(settings->isSyncingFromCloud()); });

    runTask(settings->syncFromCloud());

    EXPECT_FALSE(settings->suggestionsEnabled());
    EXPECT_FALSE(settings->isSyncingFromCloud());
    EXPECT_EQ(syncingAtChange, QList<bool>{true});
    EXPECT_FALSE(ModelSettings(*reread()).suggestionsEnabled());
    EXPECT_EQ(linesStartingWith(QStringLiteral("ModelSettings: ")),
              QStringList{QStringLiteral("ModelSettings: Synced suggestionsEnabled from cloud: false")});

    // A later change goes up after anything the sync would have sent.
    settings->setSuggestionsEnabled(true);
    ASSERT_TRUE(logged(syncedUp + QStringLiteral("true")));
    // Had the sync sent the received value back, the count would be 2.
    EXPECT_EQ(updates, 1);
}

TEST_F(ModelSettingsBackendTest, aSyncThatFindsNoValueKeepsTheLocalChoice)
{
    // The order of rows matters: "no record" must run before the row that stores one, and signing
    // out lasts for the rest of the test.
    struct Row
    {
        const char *name;
        void (*prepare)(ModelSettingsBackendTest &, ModelSettings &);
        QString expectedLine; // empty: no line at all
    } rows[] = {
        {"no backend service", [](ModelSettingsBackendTest &, ModelSettings &s) { s.setConvexService(nullptr); },
         QStringLiteral("ModelSettings: ConvexService not configured, skipping cloud sync")},
        {"no record", [](ModelSettingsBackendTest &, ModelSettings &) {},
         QStringLiteral("ModelSettings: No cloud settings found")},
        {"a record without the choice",
         [](ModelSettingsBackendTest &t, ModelSettings &) { t.storeCloudRecord({{"inlineEditModel", "some-model"}}); },
         QString()},
        {"signed out (last: it stays signed out)", [](ModelSettingsBackendTest &t, ModelSettings &) { t.signOut(); },
         QStringLiteral("ModelSettings: Failed to sync from cloud: ")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        resetGatewayClients(*service);
        ModelSettings rowSettings(*defaults);
        rowSettings.setConvexService(service.get());
        row.prepare(*this, rowSettings);
        // The log grows over all rows, so each row looks only at the lines added after its
        // preparation.
        const qsizetype linesBefore = linesStartingWith(QStringLiteral("ModelSettings: ")).size();

        runTask(rowSettings.syncFromCloud());

        EXPECT_TRUE(rowSettings.suggestionsEnabled());
        // The choice reads true by default, and a sync without a value must not write that default
        // into the file.
        EXPECT_FALSE(defaults->contains(ModelSettings::suggestionsEnabledKey));
        const QStringList lines = linesStartingWith(QStringLiteral("ModelSettings: ")).mid(linesBefore);
        if (row.expectedLine.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty());
        } else {
            // Stops here unless there is exactly one line, since first() needs a non-empty list.
            // Only the start is compared because the failure line goes on with the error.
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines.first().startsWith(row.expectedLine)) << lines.first().toStdString();
        }
    }
}

// Zoom settings.

TEST_F(SettingsTest, theZoomLevelStartsFromTheStoredValueBroughtIntoRange)
{
    // Positive values outside the range go to the nearer limit, 0.3 to 0.5 and 3.0 to 2.0, while
    // zero, negatives and text that is no number count as nothing stored and give 1.0. A value in
    // range is not rounded to tenths: 0.55 stays.
    struct Row
    {
        const char *name;
        QVariant stored;
        double expected;
    } rows[] = {
        {"nothing stored", QVariant(), 1.0},   {"below the range", 0.3, 0.5},    {"above the range", 3.0, 2.0},
        {"inside the range", 0.55, 0.55},      {"zero", 0.0, 1.0},               {"negative", -1.0, 1.0},
        {"not a number", QStringLiteral("large"), 1.0}, {"a number read from the file", QStringLiteral("1.25"), 1.25},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored.isValid())
            defaults->setValue(ZoomSettings::zoomLevelKey, row.stored);
        else
            defaults->remove(ZoomSettings::zoomLevelKey);
        const ZoomSettings zoom(*defaults);
        EXPECT_EQ(zoom.zoomLevel(), row.expected);
        EXPECT_FALSE(zoom.showIndicator());
        // Loading corrects only the level in memory. A stored 3.0 is still 3.0 in the defaults.
        EXPECT_EQ(defaults->value(ZoomSettings::zoomLevelKey), row.stored);
    }
}

TEST_F(SettingsTest, zoomStepsLandOnTenthsWithinTheLimitsAndShowTheIndicator)
{
    // Steps end on whole tenths: 0.55 plus 0.1 is 0.65, which rounds up to 0.7, and 0.55 minus 0.1
    // is 0.45, which rounds to 0.5.
    enum class Step { in, out, reset };
    struct Row
    {
        const char *name;
        double from;
        Step step;
        double expected;
    } rows[] = {
        {"in from 0.55 rounds half away from zero", 0.55, Step::in, 0.7},
        {"in at the top stays", 2.0, Step::in, 2.0},
        {"in from above the range comes back", 2.5, Step::in, 2.0},
        {"out at the bottom stays", 0.5, Step::out, 0.5},
        {"out from 0.6", 0.6, Step::out, 0.5},
        {"out from 0.55", 0.55, Step::out, 0.5},
        {"out from below the range comes back", 0.3, Step::out, 0.5},
        {"reset", 1.7, Step::reset, 1.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZoomSettings zoom(*defaults);
        // The rows share the defaults, so each one sets its own start over the level left by the
        // row before.
        zoom.setZoomLevel(row.from);
        switch (row.step) {
        case Step::in: zoom.zoomIn(); break;
        case Step::out: zoom.zoomOut(); break;
        case Step::reset: zoom.resetZoom(); break;
        }
        EXPECT_EQ(zoom.zoomLevel(), row.expected);
        EXPECT_EQ(defaults->doubleValue(ZoomSettings::zoomLevelKey), row.expected);
        // Also holds for rows where the level is already at a limit and the step cannot move it.
        EXPECT_TRUE(zoom.showIndicator());
    }
}

TEST_F(SettingsTest, repeatedZoomInsGiveExactTenthsUpToTheTop)
{
    ZoomSettings zoom(*defaults);
    for (int step = 1; step <= 12; ++step) {
        zoom.zoomIn();
        // Compares exactly: step 3 expects 13 / 10.0, and steps 10 to 12 all expect 2.0. Adding
        // 0.1 again and again would drift, giving 1.3000000000000003 at step 3.
        EXPECT_EQ(zoom.zoomLevel(), std::min(10 + step, 20) / 10.0) << "step " << step;
    }
    EXPECT_EQ(ZoomSettings(*reread()).zoomLevel(), 2.0);
}

TEST_F(SettingsTest, zoomingInAtTheTopWritesTheLevelThatWasNotStored)
{
    defaults->setValue(ZoomSettings::zoomLevelKey, 3.0);
    ZoomSettings zoom(*defaults);
    // The level was already brought down to 2.0 on loading, so this step changes nothing in
    // memory, yet it must replace the stored 3.0.
    zoom.zoomIn();
    EXPECT_EQ(defaults->doubleValue(ZoomSettings::zoomLevelKey), 2.0);
}

TEST_F(SettingsTest, assigningTheCurrentLevelStoresItWithoutNotifying)
{
    ZoomSettings zoom(*defaults);
    int changes = 0;
    QObject::connect(&zoom, &ZoomSettings::zoomLevelChanged, [&] { ++changes; });

    // 1.0 is the level when nothing is stored, so the assignment is no change but still creates
    // the key.
    zoom.setZoomLevel(1.0);

    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(defaults->contains(ZoomSettings::zoomLevelKey));
}

TEST_F(SettingsTest, theIndicatorHidesAfterTheDelaySinceTheLastZoom)
{
    ZoomSettings zoom(*defaults, 5ms);
    int changes = 0;
    QObject::connect(&zoom, &ZoomSettings::showIndicatorChanged, [&] { ++changes; });

    zoom.zoomIn();
    zoom.zoomOut();
    // The second zoom finds the indicator already visible, so only the first one signals. Hiding
    // then brings the count to 2.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(waitUntil([&] { return !zoom.showIndicator(); }));
    EXPECT_EQ(changes, 2);
}

// The command bar's two waits the user feels.
// - Hotkey to panel: Ctrl+Space typed through XTest until the panel's window is exposed and holds the focus,
//   warm (the panel exists), beside the show-to-exposed time of an empty frameless window in the same run.
//   Goal: under 150 ms. Needs an X server: run under `xvfb-run -a` with QT_QPA_PLATFORM=xcb.
// - Query to first streamed text: a request posted as the panel posts it until CommandBarState shows the first
//   streamed text, over a model that streams at once, so all of it is the command bar's own cost.
//   Goal: under 50 ms added to the model's time.

#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarPanel.h"
#include "CommandUI/CommandBarState.h"
#include "CommandUI/KorvexCommandFacade.h"
#include "KorvexCommand/KorvexCommand.h"
#include "KorvexCommand/NullScreenVision.h"
#include "CommandIntent/IntentEngine.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "desktop/X11Connection.h"
#include "desktop/X11Hotkey.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <benchmark/benchmark.h>

namespace {
template <typename Condition>
bool until(Condition condition)
{
    const QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

/// A model that answers every streamed request at once, in two pieces.
class InstantModel : public KorvexLLMService
{
public:
    QCoro::Task<QJsonObject> chat(QJsonArray, std::optional<QJsonArray>) override { co_return QJsonObject(); }
    QCoro::Task<QString> streamChat(QJsonArray, ChunkHandler onChunk) override
    {
        onChunk(QStringLiteral("Hel"));
        onChunk(QStringLiteral("Hello"));
        co_return QStringLiteral("Hello");
    }
    bool isAvailable() const override { return true; }
    bool supportsVision() const override { return false; }
};

/// The controller as the application builds it, with a clock that always lets the panel show.
struct CommandBar
{
    explicit CommandBar(std::shared_ptr<HotkeyRegistrar> hotkeys)
        : controller(KorvexCommand::Parts{center, chat, defaults, std::make_unique<IntentEngine>(),
                                          std::make_unique<NullScreenVision>(), nullptr, std::move(hotkeys),
                                          [this](double width, double maxHeight, double offset) {
                                              auto made = std::make_unique<CommandBarPanel>(width, maxHeight, offset,
                                                                                            chat, facade);
                                              panel = made.get();
                                              return made;
                                          },
                                          [this] { return fakeMsecs += 1000; }})
    {
        controller.configure(CommandConfiguration::defaultConfiguration());
        controller.setLLMService(std::make_shared<InstantModel>(), IntentConfiguration::defaultConfiguration());
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.ini"))};
    NotificationCenter center;
    KorvexCommandFacade facade{center};
    CommandBarState chat;
    CommandBarPanel *panel = nullptr;
    qint64 fakeMsecs = 0;
    KorvexCommand controller;
};

void typeControlSpace(xcb_connection_t *connection)
{
    constexpr quint8 control = 37;
    constexpr quint8 space = 65;
    for (auto [type, key] : {std::pair{XCB_KEY_PRESS, control},
                             {XCB_KEY_PRESS, space},
                             {XCB_KEY_RELEASE, space},
                             {XCB_KEY_RELEASE, control}})
        xcb_test_fake_input(connection, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
}

bool shownAndFocused(const QWidget *panel)
{
    return panel && panel->isVisible() && panel->windowHandle() && panel->windowHandle()->isExposed()
           && QGuiApplication::focusWindow() == panel->windowHandle();
}

void BM_HotkeyToPanel(benchmark::State &state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X server: xvfb-run -a with QT_QPA_PLATFORM=xcb");
        return;
    }
    const std::shared_ptr<X11Connection> grabs = X11Connection::open();
    const std::shared_ptr<X11Connection> keyboard = X11Connection::open();
    CommandBar bar(std::make_shared<X11HotkeyRegistrar>(grabs));
    // Warm: the panel is made by the first showing.
    bar.controller.showPanel();
    until([&] { return shownAndFocused(bar.panel); });
    bar.controller.hidePanel();
    until([&] { return !bar.panel->isVisible(); });
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        typeControlSpace(keyboard->connection());
        if (!until([&] { return shownAndFocused(bar.panel); })) {
            state.SkipWithError("the panel did not show with the focus");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        bar.controller.hidePanel();
        until([&] { return !bar.panel->isVisible(); });
    }
}
BENCHMARK(BM_HotkeyToPanel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EmptyFramelessWindowShow(benchmark::State &state)
{
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.resize(680, 52);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.show();
        window.activateWindow();
        until([&] { return window.windowHandle()->isExposed(); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        window.hide();
        until([&] { return !window.windowHandle()->isExposed(); });
    }
}
BENCHMARK(BM_EmptyFramelessWindowShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_QueryToFirstStreamedText(benchmark::State &state)
{
    CommandBar bar(nullptr);
    QElapsedTimer timer;
    qint64 firstText = -1;
    // The whole answer may arrive within one turn of the event loop: the first text is caught as it is set.
    QObject::connect(&bar.chat, &CommandBarState::streamingTextChanged, &bar.chat, [&] {
        if (firstText < 0 && !bar.chat.streamingText().isEmpty())
            firstText = timer.nsecsElapsed();
    });
    for (auto _ : state) {
        firstText = -1;
        timer.start();
        const quint64 id = bar.chat.startQuery(QStringLiteral("say hello"));
        bar.center.post(CommandBarNotifications::processNaturalLanguage, nullptr,
                        {{QStringLiteral("query"), QStringLiteral("say hello")}, {QStringLiteral("requestId"), id}});
        if (!until([&] { return firstText >= 0 && !bar.chat.isLoading(); })) {
            state.SkipWithError("no streamed text");
            return;
        }
        state.SetIterationTime(double(firstText) / 1e9);
    }
}
BENCHMARK(BM_QueryToFirstStreamedText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
} // namespace

// Pictures of the command bar's panel for the README: the empty bar, a streaming answer, an action card, an error
// and the expanded history, in the light or dark appearance.

#include "CommandUI/CommandBarPanel.h"
#include "CommandUI/CommandBarState.h"
#include "CommandUI/KorvexCommandFacade.h"
#include "CommandUI/PanelLayout.h"
#include "Components/KorvexTransition.h"
#include "app/window/Appearance.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

namespace {
// Runs the event loop for the full time given, even when nothing is pending: processEvents returns
// once its queue is empty, so the loop calls it again to catch timers that fire later.
void settle(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Builds a response with a fresh id and the current time. Card and error default to absent, so a
// plain answer passes just its text.
ChatResponse answer(const QString &text, std::optional<ActionConfirmation> card = std::nullopt,
                    std::optional<QString> error = std::nullopt)
{
    return {Uuid::random(), text, std::move(card), std::move(error), QDateTime::currentDateTimeUtc()};
}

// Drives the state through its query calls to reach the named picture. "empty" matches no branch
// and leaves the state as constructed.
void arrange(CommandBarState &state, const QString &picture)
{
    if (picture == QLatin1String("streaming")) {
        // The query is not completed, so the picture catches it with its text cut off
        // mid-sentence.
        const quint64 id = state.startQuery(QStringLiteral("What makes a good field note?"));
        state.updateStreamingText(id, QStringLiteral("A good field note records what you saw, where and when, in "
                                                     "plain words, before memory smooths it over. Note the weather,"));
    } else if (picture == QLatin1String("card")) {
        // The id startQuery returns ties the response to its question.
        state.completeQuery(state.startQuery(QStringLiteral("New note called Heron survey")),
                            answer(QStringLiteral("Created \"Heron survey\" in Field notes."),
                                   ActionConfirmation{QStringLiteral("New Note"),
                                                      QStringLiteral("Created \"Heron survey\" in Field notes."),
                                                      ActionConfirmation::ActionType::createdNote}));
    } else if (picture == QLatin1String("error")) {
        // The explicit nullopt fills the card's place so that the message lands in the error
        // parameter.
        state.completeQuery(state.startQuery(QStringLiteral("Summarise my week")),
                            answer(QString(), std::nullopt,
                                   QStringLiteral("AI is not available. Please check your configuration.")));
    } else if (picture == QLatin1String("history")) {
        const QStringList questions{QStringLiteral("When do herons nest?"), QStringLiteral("And egrets?"),
                                    QStringLiteral("Thanks!")};
        const QStringList answers{QStringLiteral("Grey herons start nesting in February, often in colonies."),
                                  QStringLiteral("Little egrets nest a little later, from March to May."),
                                  QStringLiteral("You're welcome.")};
        // Questions and answers pair up by index, so both lists must have the same length. Each
        // exchange is completed before the next starts.
        for (qsizetype index = 0; index < questions.size(); ++index)
            state.completeQuery(state.startQuery(questions.at(index)), answer(answers.at(index)));
        state.setHistoryExpanded(true);
    }
}
} // namespace

// Exits with 0 once the picture is written, 1 when it cannot be saved and 2 on wrong arguments.
int main(int argc, char *argv[])
{
    // Must come before the QApplication, which picks its platform plugin when constructed; no
    // display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QStringList pictures{QStringLiteral("empty"), QStringLiteral("streaming"), QStringLiteral("card"),
                               QStringLiteral("error"), QStringLiteral("history")};
    // Four counts the program's name: 1 is the appearance, 2 the output file and 3 the picture.
    if (arguments.size() != 4 || !pictures.contains(arguments.at(3))) {
        QTextStream(stderr) << "usage: folivo-command-bar-screenshots light|dark OUTPUT.png "
                               "empty|streaming|card|error|history\n";
        return 2;
    }
    // Holds the settings file for this run and is deleted with its contents when main returns.
    QTemporaryDir root;
    qputenv("FOLIVO_APPEARANCE", arguments.at(1).toUtf8());
    UserDefaults defaults(QDir(root.path()).filePath(QStringLiteral("window.ini")));
    Appearance::apply(app, defaults);

    // Pictures of the settled panel: every fade lands at once.
    KorvexTransition::setDurationScale(0);
    NotificationCenter center;
    KorvexCommandFacade facade(center);
    CommandBarState state;
    // Declared after the state and the facade it is given, so it is destroyed before them.
    CommandBarPanel panel(680, 400, 0.33, state, facade);
    panel.show();
    arrange(state, arguments.at(3));
    settle(100);
    // Measured after arrange, since the height depends on the state; 400 is the same limit the
    // panel was constructed with. This is the bar's size without its shadow.
    const QSize bar(680, int(PanelLayout::clampedHeight(PanelLayout::requestedHeight(state), 400)));
    // Adding a number to QMargins widens all four sides, so a shadow margin of 20 would turn the
    // width of 680 into 720.
    panel.resize(bar.grownBy(QMargins() + panel.shadowMargin()));
    settle(200);

    // The panel over a plain backdrop, as it floats over the desktop, its shadow around it.
    const int margin = 24;
    // The backdrop adds 24 pixels on each side of the bar, giving a width of 680 + 48 = 728.
    QImage image(bar.width() + 2 * margin, bar.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    image.fill(arguments.at(1) == QLatin1String("dark") ? QColor(36, 38, 44) : QColor(214, 219, 226));
    QPainter painter(&image);
    // Shifted back by the shadow's margin so that the bar itself, not its shadow, starts at (24,
    // 24). With a shadow margin of 30 the drawing would start at -6 and the outermost 6 pixels
    // would be clipped.
    painter.drawPixmap(margin - panel.shadowMargin(), margin - panel.shadowMargin(), panel.grab());
    // Ends painting before the image is saved.
    painter.end();
    // QImage takes the file format from the output name's suffix, so a name without a known one
    // fails here.
    if (!image.save(arguments.at(2))) {
        QTextStream(stderr) << "could not write " << arguments.at(2) << "\n";
        return 1;
    }
    return 0;
}

/*
 * Builds the two cards of the tab and then, given a backend service, asks it once for the names of
 * the models. The list is complete before any answer: it starts with the built-in names, and
 * showModelNames() later replaces the texts of the labels whose model ids the backend maps. The
 * request is a coroutine that runs apart from the tab, so either can end first; if it fails, the
 * list stays as it was. Roles and labels are matched by index alone.
 */
#include "app/settings/AiTab.h"

#include "app/backend/ConvexModels.h"
#include "app/settings/SettingsStyle.h"
#include "app/settings/TranscriptContextCard.h"
#include "app/transcripts/TranscriptAction.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using SettingsStyle::Tone;

QList<AiTab::ModelRole> AiTab::modelRoles()
{
    // Two roles share this id; askModelNames() sends it once.
    const QString kimi = QStringLiteral("moonshotai/kimi-k2-instruct-0905");
    return {
        {QStringLiteral("Orchestrator"), kimi, QStringLiteral("Kimi K2")},
        {QStringLiteral("Writing Agent"), kimi, QStringLiteral("Kimi K2")},
        {QStringLiteral("Context Explorer"), QStringLiteral("openai/gpt-oss-20b"), QStringLiteral("GPT OSS 20B")},
        {QStringLiteral("Quick Tasks"), QStringLiteral("llama-3.1-8b-instant"), QStringLiteral("Llama 3.1 8B")},
        {QStringLiteral("Suggestions"), QStringLiteral("groq/compound"), QStringLiteral("Groq Compound")},
    };
}

AiTab::AiTab(TranscriptPreferences &transcripts, ConvexService *convex, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Both cards are built before the backend is asked, since the answer is written into labels of
    // the second one.
    layout->addWidget(transcriptCard(transcripts));
    layout->addWidget(modelsCard());
    if (convex)
        askModelNames(*convex);
}

QWidget *AiTab::transcriptCard(TranscriptPreferences &transcripts)
{
    QVBoxLayout *content = nullptr;
    QWidget *card = SettingsStyle::card(content);
    content->addWidget(SettingsStyle::heading(tr("Transcript Processing")));
    QLabel *description = SettingsStyle::label(
        tr("Configure what \"Sort it Out\" does for different types of recordings."), KorvexTextStyle::footnote,
        QFont::Normal, Tone::tertiary, true);
    description->setContentsMargins(0, 0, 0, 4);
    content->addWidget(description);
    for (TranscriptContextType context : allTranscriptContextTypes()) {
        auto *contextCard = new TranscriptContextCard(context, transcripts);
        content->addWidget(contextCard);
        m_cards.append(contextCard);
    }
    return card;
}

QWidget *AiTab::modelsCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *card = SettingsStyle::card(content);
    content->addWidget(SettingsStyle::heading(tr("AI Models")));
    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    QLabel *intro = SettingsStyle::label(tr("Models are automatically selected for optimal performance:"),
                                         KorvexTextStyle::footnote, QFont::Normal, Tone::secondary, true);
    intro->setContentsMargins(0, 0, 0, 4);
    list->addWidget(intro);
    m_unconfigured = SettingsStyle::label(tr("No language model is configured on the backend, so these models are "
                                             "not in use."),
                                          KorvexTextStyle::footnote, QFont::Medium, Tone::primary, true);
    m_unconfigured->setObjectName(QStringLiteral("unconfiguredNote"));
    // The note keeps its place in the layout while hidden, so the answer only has to switch it on.
    m_unconfigured->setVisible(false);
    list->addWidget(m_unconfigured);
    for (const ModelRole &role : modelRoles()) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 4, 0, 4);
        row->addWidget(SettingsStyle::label(role.role, KorvexTextStyle::body));
        row->addStretch();
        QLabel *name = SettingsStyle::label(role.modelName, KorvexTextStyle::subheadline, QFont::Normal,
                                            Tone::secondary);
        row->addWidget(name);
        list->addLayout(row);
        // Appended in the order of modelRoles(), because showModelNames() finds a role's label by
        // its index.
        m_modelNames.append(name);
    }
    content->addLayout(list);
    return card;
}

void AiTab::showModelNames(bool configured, const QHash<QString, QString> &names)
{
    // The note does not depend on the names: an answer that reports no configured model can still
    // map ids, and those names are shown too.
    m_unconfigured->setVisible(!configured);
    const QList<ModelRole> roles = modelRoles();
    for (qsizetype index = 0; index < roles.size(); ++index) {
        // An id missing from the answer leaves its label as it is. Roles with the same id get the
        // same name.
        if (const auto mapped = names.constFind(roles[index].modelId); mapped != names.cend())
            m_modelNames[index]->setText(*mapped);
    }
}

namespace {
// The parameters are taken by value so that the coroutine owns them: it can still be suspended
// when the caller has returned, and a reference to the caller's `ids` would then dangle. `show` is
// passed in because showModelNames() is private to the tab and this is a free function.
QCoro::Task<void> fetchModelNames(QPointer<AiTab> tab, ConvexService *convex, QStringList ids,
                                  std::function<void(const ModelNamesResponse &)> show)
{
    try {
        const ModelNamesResponse answer = co_await ConvexModels::getModelNames(*convex, ids);
        // Null when the tab was deleted during the wait; the answer is then dropped.
        if (tab)
            show(answer);
    } catch (const std::exception &error) {
        // The list keeps the models' own names.
        Log::line(QStringLiteral("Settings: the backend's model names could not be read: ")
                  + QString::fromUtf8(error.what()));
    }
}
} // namespace

void AiTab::askModelNames(ConvexService &convex)
{
    QStringList ids;
    for (const ModelRole &role : modelRoles()) {
        // The five roles use four different ids, so four are asked for.
        if (!ids.contains(role.modelId))
            ids.append(role.modelId);
    }
    const QPointer<AiTab> self(this);
    fetchModelNames(self, &convex, ids, [self](const ModelNamesResponse &answer) {
        if (self)
            self->showModelNames(answer.configured, answer.names);
    }); // runs on by itself
}

#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

class ConvexService;
class QLabel;
class TranscriptPreferences;
class TranscriptContextCard;

/// The AI tab of the settings: "Transcript Processing" (what "Sort it Out" does per kind of recording) and
/// "AI Models", the model behind each role. A role shows the backend's name for its model where the backend
/// maps the model's id ("llm:modelNames"), else the model's own name.
class AiTab : public QWidget
{
    Q_OBJECT

public:
    /// One role of the list: the role, the model id the application sends and the model's own name.
    struct ModelRole
    {
        QString role;
        QString modelId;
        QString modelName;
    };
    /// The roles, top to bottom.
    static QList<ModelRole> modelRoles();

    /// Asks the backend for the mapped names when given a backend service.
    AiTab(TranscriptPreferences &transcripts, ConvexService *convex, QWidget *parent = nullptr);

    QList<TranscriptContextCard *> transcriptCards() const { return m_cards; }
    /// The shown model name of each role, in the order of modelRoles().
    QList<QLabel *> modelNameLabels() const { return m_modelNames; }
    /// The note over the list that the backend has no language model; hidden until the backend says so.
    QLabel *unconfiguredNote() const { return m_unconfigured; }

private:
    QWidget *transcriptCard(TranscriptPreferences &transcripts);
    QWidget *modelsCard();
    /// Shows the backend's names for the mapped ids, keeping the others, or that it has no language model.
    void showModelNames(bool configured, const QHash<QString, QString> &names);
    void askModelNames(ConvexService &convex);

    QList<TranscriptContextCard *> m_cards;
    QList<QLabel *> m_modelNames;
    QLabel *m_unconfigured = nullptr;
};

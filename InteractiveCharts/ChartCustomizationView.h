#pragma once

#include "Models/ChartAttachmentModel.h"
#include "Models/TableAttachmentModel.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <optional>

class ChartTypeButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

/// The settings panel of one chart block: chart type, title, data source (the chart's own data or one of the
/// document's tables, with table columns mapped to the axes) and display options. It edits its own copy of the
/// model live: every control changes the copy at once and reports the whole model through modelWritten; there is
/// no apply or cancel step. It never edits series data, the chart's id or its palette.
class ChartCustomizationView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize panelSize{300, 450};
    static inline const QString headerText = QStringLiteral("Chart Settings");
    static inline const QString staticDataItem = QStringLiteral("Static Data");

    /// The panel for a model and the document's tables, offered in the given order. Nothing is selected as
    /// source, the X column is 0 and the Y columns are {1} until the panel first comes on screen, which loads
    /// them from the model.
    ChartCustomizationView(ChartAttachmentModel model, QList<TableAttachmentModel> availableTables,
                           QWidget *parent = nullptr);

    const ChartAttachmentModel &model() const { return m_model; }
    const QList<TableAttachmentModel> &availableTables() const { return m_availableTables; }
    /// The table chosen as data source; none stands for "Static Data".
    const std::optional<QUuid> &selectedTableId() const { return m_selectedTableId; }
    /// The column of the horizontal axis.
    qint64 xColumn() const { return m_xColumn; }
    /// The columns of the values.
    const QSet<qint64> &yColumns() const { return m_yColumns; }
    /// The selected table when it is among the available ones: the table the column mapping is shown for.
    std::optional<TableAttachmentModel> mappedTable() const;

    /// Takes the source, X column and Y columns from the model's data source; selecting a table this way writes
    /// the reference back once, as any change of the source does.
    void loadDataSourceState();
    /// Follows a new source: "Static Data" turns a table reference into static data without series (static data
    /// is left alone); a table makes the source a reference to it with the current columns.
    void sourceChanged(const std::optional<QUuid> &selection);
    /// Writes the reference to the selected table with the current X column and the Y columns in ascending order;
    /// does nothing while "Static Data" is selected.
    void updateDataSource();
    /// The name a column goes by: its header cell when the table has a header row and that cell is not empty,
    /// else "Column " and its position counted from 1.
    static QString columnName(qint64 index, const TableAttachmentModel &table);
    /// The picker text of a table: its title (even an empty one), else "Table " and the first 8 characters of
    /// its id.
    static QString tableItemText(const TableAttachmentModel &table);

    /// What the controls do.
    void chooseChartType(ChartType type);
    /// A title edit: the empty text clears the title.
    void editTitle(const QString &text);
    /// Selects a source; a real change runs sourceChanged.
    void chooseSource(const std::optional<QUuid> &tableId);
    /// Selects the X column; a real change runs updateDataSource.
    void chooseXColumn(qint64 column);
    /// Turns a Y column on or off, then runs updateDataSource.
    void setYColumnIncluded(qint64 column, bool included);
    void setShowLegend(bool show);
    void setShowGrid(bool show);
    void setShowAxisLabels(bool show);

    QSize sizeHint() const override { return panelSize; }

Q_SIGNALS:
    /// The panel changed the model; also for a write that leaves it as it was (the same type chosen again).
    void modelWritten(const ChartAttachmentModel &model);
    /// The close button was pressed.
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void write();
    QWidget *makeHeader();
    QWidget *makeSections();
    QWidget *makeTypeRow();
    QWidget *makeSourceRow();
    QWidget *makeDisplayToggle(const QString &text, bool on, void (ChartCustomizationView::*setter)(bool));
    void showCurrentType();
    void showSelectedSource();
    void rebuildColumnMapping();
    void rebuildYToggles();

    ChartAttachmentModel m_model;
    QList<TableAttachmentModel> m_availableTables;
    std::optional<QUuid> m_selectedTableId;
    qint64 m_xColumn = 0;
    QSet<qint64> m_yColumns{1};
    bool m_loaded = false;

    QList<ChartTypeButton *> m_typeButtons;
    QLineEdit *m_titleField = nullptr;
    QComboBox *m_sourcePicker = nullptr;
    QWidget *m_columnMapping = nullptr;
    QComboBox *m_xPicker = nullptr;
    QWidget *m_yToggles = nullptr;
};

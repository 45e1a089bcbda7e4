/*
 * Builds a form that edits its own copy of a chart model and sends the whole copy out after an
 * edit. The constructor lays out the header and sections, but the table and columns are taken from
 * the model on the first show event. Controls call small methods that change m_model directly, or
 * change m_selectedTableId, m_xColumn and m_yColumns, from which sourceChanged() and
 * updateDataSource() make a new data source; write() then emits the model. Choosing a table
 * rebuilds the whole column mapping, choosing an X column just the Y toggles.
 */
#include "InteractiveCharts/ChartCustomizationView.h"

#include "InteractiveCharts/ChartSymbols.h"
#include "InteractiveCharts/ChartTypeButton.h"

#include "platform/Uuid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

/// Standard room around the header and the sections, in points.
constexpr int standardPadding = 12;
constexpr int headerBottomPadding = 12;
constexpr int sectionSpacing = 16;
constexpr int sectionContentSpacing = 8;
constexpr int typeButtonSpacing = 4;
constexpr int typeRowSidePadding = 2;
constexpr int xAxisLabelWidth = 60;
constexpr int yToggleSpacing = 4;
constexpr int closeSymbolSide = 16;
/// Headings are set this many points below the standard font.
constexpr qreal subheadlineReduction = 1;

// The colour is read when a control is built, so a later palette change does not recolour that
// control.
QColor secondaryColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// A QLabel guesses by default whether its text is markup; fixing the format stops that.
QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *heading(const QString &text, const QWidget *panel)
{
    QLabel *label = plainLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() - subheadlineReduction);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(panel));
    label->setPalette(palette);
    return label;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground role, so this sets its colour.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

/// A titled section: the heading in the secondary colour, then the content, 8 apart.
QWidget *section(const QString &title, const QList<QWidget *> &content, const QWidget *panel)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionContentSpacing);
    column->addWidget(heading(title, panel));
    for (QWidget *widget : content)
        column->addWidget(widget);
    return box;
}

// A QSet has no fixed order, so equal choices could give differing lists; sorted, {4, 1, 2}
// becomes 1, 2, 4 whatever the order of ticking.
QList<qint64> ascending(const QSet<qint64> &columns)
{
    QList<qint64> sorted(columns.cbegin(), columns.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

/// Replaces a holder's content widget with a new one; the old one goes once control returns to the event loop,
/// since one of its own controls may be reporting right now.
void replaceContent(QWidget *holder, QWidget *content)
{
    // Direct children are enough, as nested controls go with their parent. Hiding comes first
    // because a layout skips hidden widgets, so the old content takes no room beside the new while
    // it waits to be deleted.
    for (QWidget *old : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    // The holder needs a layout already; emptyHolder() supplies it.
    holder->layout()->addWidget(content);
}

QWidget *emptyHolder()
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    return holder;
}

} // namespace

ChartCustomizationView::ChartCustomizationView(ChartAttachmentModel model, QList<TableAttachmentModel> availableTables,
                                               QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_availableTables(std::move(availableTables))
{
    setFixedSize(panelSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider());
    layout->addWidget(makeSections(), 1);
}

// ---- Layout ----

QWidget *ChartCustomizationView::makeHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(standardPadding, standardPadding, standardPadding, headerBottomPadding);
    QLabel *title = plainLabel(headerText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    row->addWidget(title);
    row->addStretch();

    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    close->setIcon(ChartSymbols::pixmap(QStringLiteral("xmark.circle.fill"), closeSymbolSide, secondaryColor(this),
                                        devicePixelRatioF()));
    close->setIconSize(QSize(closeSymbolSide, closeSymbolSide));
    // The panel does not close itself; whoever hosts it acts on the signal.
    connect(close, &QToolButton::clicked, this, &ChartCustomizationView::dismissRequested);
    row->addWidget(close);
    return header;
}

QWidget *ChartCustomizationView::makeSections()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(standardPadding, standardPadding, standardPadding, standardPadding);
    column->setSpacing(sectionSpacing);

    column->addWidget(section(QStringLiteral("Chart Type"), {makeTypeRow()}, this));

    m_titleField = new QLineEdit(m_model.title.value_or(QString()));
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setPlaceholderText(QStringLiteral("Chart title"));
    // textEdited reports typing by the user and not setText(), so filling the field from code
    // writes no model.
    connect(m_titleField, &QLineEdit::textEdited, this, &ChartCustomizationView::editTitle);
    column->addWidget(section(QStringLiteral("Title"), {m_titleField}, this));

    column->addWidget(section(QStringLiteral("Data Source"), {makeSourceRow()}, this));

    // The holder keeps the mapping's place in the column while its content is swapped or hidden.
    // It has to exist before rebuildColumnMapping() runs.
    m_columnMapping = emptyHolder();
    m_columnMapping->setObjectName(QStringLiteral("columnMapping"));
    column->addWidget(m_columnMapping);
    rebuildColumnMapping();

    column->addWidget(divider());
    column->addWidget(section(
        QStringLiteral("Display Options"),
        {makeDisplayToggle(QStringLiteral("Show Legend"), m_model.style.showLegend,
                           &ChartCustomizationView::setShowLegend),
         makeDisplayToggle(QStringLiteral("Show Grid"), m_model.style.showGrid, &ChartCustomizationView::setShowGrid),
         makeDisplayToggle(QStringLiteral("Show Axis Labels"), m_model.style.showAxisLabels,
                           &ChartCustomizationView::setShowAxisLabels)},
        this));
    column->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

QWidget *ChartCustomizationView::makeTypeRow()
{
    auto *row = new QWidget;
    auto *buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(typeRowSidePadding, 0, typeRowSidePadding, 0);
    buttons->setSpacing(typeButtonSpacing);
    for (ChartType type : allChartTypes()) {
        auto *button = new ChartTypeButton(type);
        connect(button, &ChartTypeButton::clicked, this, [this, type] { chooseChartType(type); });
        buttons->addWidget(button);
        m_typeButtons.append(button);
    }
    buttons->addStretch();
    showCurrentType();

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Both bars stay hidden so that they take nothing from the height, which is fixed to one tile;
    // a row wider than the panel can still be scrolled.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(row);
    scroll->setFixedHeight(ChartTypeButton::tileSize.height());
    return scroll;
}

QWidget *ChartCustomizationView::makeSourceRow()
{
    m_sourcePicker = new QComboBox;
    m_sourcePicker->setObjectName(QStringLiteral("sourcePicker"));
    // This item carries no data, so its QVariant is invalid and reads below as no table. Being
    // item 0, it puts table i at index i + 1, which showSelectedSource() relies on.
    m_sourcePicker->addItem(staticDataItem);
    for (const TableAttachmentModel &table : m_availableTables)
        m_sourcePicker->addItem(tableItemText(table), table.id);
    // activated comes from the user's choice and not from setCurrentIndex(), so
    // showSelectedSource() can move the picker without calling back into chooseSource().
    connect(m_sourcePicker, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_sourcePicker->itemData(index);
        chooseSource(value.isValid() ? std::optional<QUuid>(value.toUuid()) : std::nullopt);
    });
    showSelectedSource();

    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(QStringLiteral("Source")));
    layout->addWidget(m_sourcePicker, 1);
    return row;
}

QWidget *ChartCustomizationView::makeDisplayToggle(const QString &text, bool on,
                                                   void (ChartCustomizationView::*setter)(bool))
{
    auto *toggle = new QCheckBox(text);
    // Set before connecting, because toggled also fires on setChecked() and would write the model
    // while the panel is being built.
    toggle->setChecked(on);
    connect(toggle, &QCheckBox::toggled, this, setter);
    return toggle;
}

void ChartCustomizationView::showCurrentType()
{
    for (ChartTypeButton *button : m_typeButtons)
        button->setCurrent(button->type() == m_model.chartType);
}

void ChartCustomizationView::showSelectedSource()
{
    // No table means item 0. An id that matches no table in the list leaves -1, which shows the
    // picker with nothing chosen; an id found at i = 1 gives index 2.
    int index = m_selectedTableId ? -1 : 0;
    for (qsizetype i = 0; m_selectedTableId && i < m_availableTables.size(); ++i) {
        if (m_availableTables.at(i).id == *m_selectedTableId) {
            index = int(i) + 1;
            break;
        }
    }
    m_sourcePicker->setCurrentIndex(index);
}

void ChartCustomizationView::rebuildColumnMapping()
{
    const std::optional<TableAttachmentModel> table = mappedTable();
    // The old controls are about to be replaced, so the pointers are cleared first. Without a
    // table they stay null, and rebuildYToggles() returns early.
    m_xPicker = nullptr;
    m_yToggles = nullptr;
    if (!table) {
        replaceContent(m_columnMapping, new QWidget);
        m_columnMapping->hide();
        return;
    }
    auto *xRow = new QWidget;
    auto *xLayout = new QHBoxLayout(xRow);
    xLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *xLabel = plainLabel(QStringLiteral("X-Axis:"));
    xLabel->setFixedWidth(xAxisLabelWidth);
    xLayout->addWidget(xLabel);
    m_xPicker = new QComboBox;
    m_xPicker->setObjectName(QStringLiteral("xColumnPicker"));
    m_xPicker->setAccessibleName(QStringLiteral("X Column"));
    for (int column = 0; column < table->columnCount(); ++column)
        m_xPicker->addItem(columnName(column, *table), column);
    // The range is checked on the 64-bit value before it is cut to int. A column the table lacks
    // shows as no choice, while m_xColumn keeps its value.
    m_xPicker->setCurrentIndex(m_xColumn >= 0 && m_xColumn < table->columnCount() ? int(m_xColumn) : -1);
    connect(m_xPicker, &QComboBox::activated, this,
            [this](int index) { chooseXColumn(m_xPicker->itemData(index).toLongLong()); });
    xLayout->addWidget(m_xPicker, 1);

    auto *yColumn = new QWidget;
    auto *yLayout = new QVBoxLayout(yColumn);
    yLayout->setContentsMargins(0, 0, 0, 0);
    yLayout->setSpacing(yToggleSpacing);
    yLayout->addWidget(plainLabel(QStringLiteral("Y-Axis:")));
    m_yToggles = emptyHolder();
    m_yToggles->setObjectName(QStringLiteral("yColumnToggles"));
    yLayout->addWidget(m_yToggles);

    replaceContent(m_columnMapping, section(QStringLiteral("Column Mapping"), {xRow, yColumn}, this));
    rebuildYToggles();
    m_columnMapping->show();
}

void ChartCustomizationView::rebuildYToggles()
{
    const std::optional<TableAttachmentModel> table = mappedTable();
    if (!table || !m_yToggles)
        return;
    auto *toggles = new QWidget;
    auto *layout = new QVBoxLayout(toggles);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(yToggleSpacing);
    for (int column = 0; column < table->columnCount(); ++column) {
        // The X column gets no toggle: with four columns and X at 1, the toggles stand for 0, 2
        // and 3. A toggle's place therefore does not tell its column, so the index is stored on it
        // and captured.
        if (column == m_xColumn)
            continue;
        auto *toggle = new QCheckBox(columnName(column, *table));
        toggle->setProperty("column", column);
        // Ticked before connecting, so that rebuilding does not call setYColumnIncluded().
        toggle->setChecked(m_yColumns.contains(column));
        connect(toggle, &QCheckBox::toggled, this,
                [this, column](bool included) { setYColumnIncluded(column, included); });
        layout->addWidget(toggle);
    }
    replaceContent(m_yToggles, toggles);
}

// ---- State ----

std::optional<TableAttachmentModel> ChartCustomizationView::mappedTable() const
{
    if (!m_selectedTableId)
        return std::nullopt;
    for (const TableAttachmentModel &table : m_availableTables) {
        if (table.id == *m_selectedTableId)
            return table;
    }
    // The chosen table is not in the list; callers treat this like static data and show no
    // columns.
    return std::nullopt;
}

void ChartCustomizationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag makes later show events skip the load, which would rebuild the mapping.
    if (m_loaded)
        return;
    m_loaded = true;
    loadDataSourceState();
}

void ChartCustomizationView::loadDataSourceState()
{
    const ChartDataSource::TableReference *reference = m_model.dataSource.asTableReference();
    if (!reference) {
        // With no table chosen yet this returns without writing, so static data stays as it is.
        chooseSource(std::nullopt);
        return;
    }
    // The columns first, so that the change of source writes them back.
    m_xColumn = reference->xColumn;
    // A set drops repeats, so Y columns 3, 1, 3 are written back as 1, 3 when the source is chosen
    // below.
    m_yColumns = QSet<qint64>(reference->yColumns.cbegin(), reference->yColumns.cend());
    if (m_selectedTableId == reference->tableId)
        rebuildColumnMapping(); // no change of source, but the columns may have changed
    else
        chooseSource(reference->tableId);
}

void ChartCustomizationView::sourceChanged(const std::optional<QUuid> &selection)
{
    if (!selection) {
        // Static data already in the model is left alone; a table reference is replaced by an
        // empty static source.
        if (m_model.dataSource.asTableReference()) {
            m_model.dataSource = ChartDataSource::staticData({});
            write();
        }
        return;
    }
    m_model.dataSource = ChartDataSource::tableReference(*selection, m_xColumn, ascending(m_yColumns));
    write();
}

void ChartCustomizationView::updateDataSource()
{
    // Without a table the column choices have no source to go into.
    if (!m_selectedTableId)
        return;
    m_model.dataSource = ChartDataSource::tableReference(*m_selectedTableId, m_xColumn, ascending(m_yColumns));
    write();
}

QString ChartCustomizationView::columnName(qint64 index, const TableAttachmentModel &table)
{
    const bool inRange = index >= 0 && index < table.columnCount();
    // The range test guards both the cast to int and the lookup of the cell.
    const std::optional<TableCell> header = inRange ? table.cell(0, int(index)) : std::nullopt;
    if (table.hasHeaderRow && header && !header->content.isEmpty())
        return header->content;
    // Numbers shown to the user start at 1: index 2 without a usable header reads "Column 3".
    return QStringLiteral("Column ") + QString::number(index + 1);
}

QString ChartCustomizationView::tableItemText(const TableAttachmentModel &table)
{
    // The first 8 characters of the id's text help to tell untitled tables apart in the picker.
    return table.title.value_or(QStringLiteral("Table ") + Uuid::text(table.id).left(8));
}

// ---- What the controls do ----

void ChartCustomizationView::write()
{
    // The whole model goes out, so a receiver can replace its copy instead of merging one field.
    Q_EMIT modelWritten(m_model);
}

// Clicking the type already chosen writes the same model again; there is no check for a change.
void ChartCustomizationView::chooseChartType(ChartType type)
{
    m_model.chartType = type;
    showCurrentType();
    write();
}

void ChartCustomizationView::editTitle(const QString &text)
{
    // An emptied field is stored as no title; a lone space counts as text and is kept.
    m_model.title = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    write();
}

void ChartCustomizationView::chooseSource(const std::optional<QUuid> &tableId)
{
    if (tableId == m_selectedTableId)
        return;
    // The id is set first, since showSelectedSource() and mappedTable() read it. The write comes
    // last, so the panel already shows the new source when listeners hear of it.
    m_selectedTableId = tableId;
    showSelectedSource();
    rebuildColumnMapping();
    sourceChanged(tableId);
}

void ChartCustomizationView::chooseXColumn(qint64 column)
{
    if (column == m_xColumn)
        return;
    m_xColumn = column;
    // The column left out of the toggles has changed. The X picker, whose signal may be in
    // progress, is not replaced.
    rebuildYToggles();
    updateDataSource();
}

void ChartCustomizationView::setYColumnIncluded(qint64 column, bool included)
{
    // Including a column twice leaves the set as it was, though the model is written either way.
    if (included)
        m_yColumns.insert(column);
    else
        m_yColumns.remove(column);
    updateDataSource();
}

void ChartCustomizationView::setShowLegend(bool show)
{
    // The style is changed in place, so the data source and the column controls need no
    // rebuilding.
    m_model.style.showLegend = show;
    write();
}

void ChartCustomizationView::setShowGrid(bool show)
{
    m_model.style.showGrid = show;
    write();
}

void ChartCustomizationView::setShowAxisLabels(bool show)
{
    m_model.style.showAxisLabels = show;
    write();
}

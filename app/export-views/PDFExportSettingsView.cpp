/*
 * Builds the export sheet and keeps its controls in step with the chosen paper size, the
 * custom-size switch and the typed texts. The constructor creates the widgets from top to bottom,
 * fills in the name and only then connects it, because updateState reaches into nearly all of
 * them. Later changes to the name, a chip, the checkbox or a dimension end in updateState, which
 * works out selection, visibility and the export button afresh instead of adjusting them piece by
 * piece. Exporting checks the state once more, emits the result and closes the sheet.
 */
#include "app/export-views/PDFExportSettingsView.h"

#include "app/export-views/PageSizeChip.h"
#include "app/import-export/PdfExportNames.h"

#include "Components/KorvexButtonStyle.h"
#include "Components/KorvexGlassPanel.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int exportButtonHeight = 48;

// The font must be sized in points, since Qt reports a point size of -1 for one sized in pixels.
// The weight is replaced too: without an argument a bold font comes back normal.
QFont scaled(QFont font, qreal factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// The placeholder serves three times: as the hint in the empty field, as its accessible name, and
// as the caption that captioned reads back from it.
QLineEdit *dimensionField(const QString &text, const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setTextMargins(12, 10, 12, 10);
    return field;
}

/// A dimension field under its caption ("Width", "Height") in the caption style and the tertiary colour.
QLayout *captioned(QLineEdit *field, QWidget *parent)
{
    // Has no parent yet; the caller must add it to a layout, which then owns it.
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *caption = new QLabel(field->placeholderText(), parent);
    caption->setFont(scaled(caption->font(), 0.85));
    QPalette palette = caption->palette();
    QColor tertiary = palette.color(QPalette::PlaceholderText);
    // Scales the alpha the theme already gives instead of setting a fixed one: 0.5 becomes 0.3.
    tertiary.setAlphaF(tertiary.alphaF() * 0.6);
    palette.setColor(QPalette::WindowText, tertiary);
    caption->setPalette(palette);
    caption->setBuddy(field);
    column->addWidget(caption, 0, Qt::AlignLeft);
    column->addWidget(field);
    return column;
}

} // namespace

PDFExportSettingsView::PDFExportSettingsView(const QString &documentTitle, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Export as PDF"));
    // The sheet grows past its height rather than squeeze its fields when the platform's fonts are larger.
    setFixedWidth(sheetWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 32);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addSpacing(16);
    column->addWidget(makeCard());
    column->addStretch();
    // Filled before the connection below, so the state is first worked out by the explicit call.
    m_filename->setText(PdfExportNames::suggestedFilename(documentTitle));
    connect(m_filename, &KorvexTextField::textChanged, this, &PDFExportSettingsView::updateState);
    updateState();
    // Measured after updateState has hidden the custom fields, which therefore do not count. A
    // layout needing 490 leaves the sheet at 520; one needing 560 raises it to 560.
    setMinimumHeight(std::max(sheetHeight, column->minimumSize().height()));
}

QWidget *PDFExportSettingsView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 32, 0, 0);
    layout->setSpacing(16);
    auto *icon = new QLabel(header);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QIcon(QStringLiteral(":/folivo/export-pdf.svg")).pixmap(48, 48));
    auto *title = new QLabel(tr("Export as PDF"), header);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(scaled(title->font(), 1.4, QFont::DemiBold));
    layout->addWidget(icon);
    layout->addWidget(title);
    return header;
}

QLabel *PDFExportSettingsView::sectionLabel(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setFont(scaled(label->font(), 0.95, QFont::Medium));
    // Naming a role instead of copying its colour lets the label follow a later palette change.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Creates the name field and both buttons, so it has to run before the constructor fills the name
// and calls updateState. Labels made with the sheet as parent move to the card once their
// section's layout is added to the card's.
QWidget *PDFExportSettingsView::makeCard()
{
    auto *card = new KorvexGlassPanel(24, false, this);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);

    auto *nameSection = new QVBoxLayout;
    nameSection->setSpacing(8);
    nameSection->addWidget(sectionLabel(tr("Filename")));
    m_filename = new KorvexTextField(tr("Document name"), false, QString(), card);
    nameSection->addWidget(m_filename);
    layout->addLayout(nameSection);

    auto *sizeSection = new QVBoxLayout;
    sizeSection->setSpacing(8);
    sizeSection->addWidget(sectionLabel(tr("Page Size")));
    sizeSection->addWidget(makeChips());
    layout->addLayout(sizeSection);

    layout->addWidget(makeCustomSize());

    m_exportButton = new KorvexStyledButton(tr("Export PDF"), KorvexButtonVariant::primary, exportButtonHeight, card);
    m_exportButton->setAccessibleName(tr("Export PDF"));
    connect(m_exportButton, &QAbstractButton::clicked, this, &PDFExportSettingsView::exportPDF);
    layout->addWidget(m_exportButton);
    m_cancelButton = new QPushButton(tr("Cancel"), card);
    m_cancelButton->setFlat(true);
    // Push buttons in a dialog are auto-default, so Enter pressed while typing could otherwise
    // trigger Cancel.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(m_cancelButton);
    return card;
}

QWidget *PDFExportSettingsView::makeChips()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Chips and sizes are parallel lists: updateState compares the size at an index to decide
    // about the chip at the same index, so both must keep the same order and length.
    m_chipSizes = {PDFPageSize::a4(), PDFPageSize::a5(), PDFPageSize::letter(), PDFPageSize::legal()};
    for (const PDFPageSize &size : m_chipSizes) {
        auto *chip = new PageSizeChip(size.displayName(), row);
        // The size is captured by value, so the handler does not depend on the list element the
        // loop refers to.
        connect(chip, &QAbstractButton::clicked, this, [this, size] { selectPageSize(size); });
        m_chips.append(chip);
        layout->addWidget(chip);
    }
    layout->addStretch();
    return row;
}

QWidget *PDFExportSettingsView::makeCustomSize()
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_customToggle = new QCheckBox(tr("Custom dimensions"), section);
    connect(m_customToggle, &QCheckBox::toggled, this, &PDFExportSettingsView::setUseCustomSize);
    layout->addWidget(m_customToggle);

    m_customFields = new QWidget(section);
    auto *fields = new QVBoxLayout(m_customFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // The starting texts lie within the 1 to 50 inch limits, so switching the custom size on does
    // not begin with the warning.
    m_customWidth = dimensionField(QStringLiteral("8.5"), tr("Width"), m_customFields);
    m_customHeight = dimensionField(QStringLiteral("11.0"), tr("Height"), m_customFields);
    auto *times = new QLabel(QStringLiteral("\u00D7"), m_customFields);
    times->setFont(scaled(times->font(), 1.3));
    row->addLayout(captioned(m_customWidth, m_customFields));
    row->addWidget(times);
    row->addLayout(captioned(m_customHeight, m_customFields));
    row->addWidget(new QLabel(tr("in"), m_customFields));
    fields->addLayout(row);
    m_invalid = new QLabel(invalidDimensionsText, m_customFields);
    m_invalid->setFont(scaled(m_invalid->font(), 0.85));
    m_invalid->setStyleSheet(QStringLiteral("color: #FF3B30;"));
    fields->addWidget(m_invalid);
    layout->addWidget(m_customFields);
    // updateState also uses the export button, which makeCard creates after this method returns,
    // so nothing may change these texts before then.
    connect(m_customWidth, &QLineEdit::textChanged, this, &PDFExportSettingsView::updateState);
    connect(m_customHeight, &QLineEdit::textChanged, this, &PDFExportSettingsView::updateState);
    return section;
}

QString PDFExportSettingsView::filename() const
{
    return m_filename->text();
}

// The size is stored first, so a listener to useCustomSizeChanged already reads the new one. The
// final updateState is needed when the custom size was off already, as in going from A4 to Letter:
// setUseCustomSize then returns without refreshing.
void PDFExportSettingsView::selectPageSize(const PDFPageSize &pageSize)
{
    m_selectedPageSize = pageSize;
    setUseCustomSize(false);
    updateState();
}

void PDFExportSettingsView::setUseCustomSize(bool use)
{
    if (m_useCustomSize == use)
        return;
    // Stored before the checkbox is set, because setChecked emits toggled, which calls this method
    // again; the second call finds the value equal and returns. The checkbox and callers in code
    // can thus share this one setter.
    m_useCustomSize = use;
    m_customToggle->setChecked(use);
    updateState();
    Q_EMIT useCustomSizeChanged(use);
}

// No value means either that the custom size is off or that its texts give no valid size; callers
// that must tell the two apart also look at m_useCustomSize.
std::optional<PDFPageSize> PDFExportSettingsView::customPageSize() const
{
    if (!m_useCustomSize)
        return std::nullopt;
    return PdfExportNames::customPageSize(m_customWidth->text(), m_customHeight->text());
}

bool PDFExportSettingsView::canExport() const
{
    // Texts left in the hidden fields do not count: a width of 60 blocks the export while the
    // custom size is on and is ignored once it is off.
    return !filename().isEmpty() && (!m_useCustomSize || customPageSize());
}

void PDFExportSettingsView::exportPDF()
{
    if (!canExport())
        return;
    // The fallback is reached only with the custom size off: canExport has already turned away an
    // invalid custom size, which would otherwise be exported silently as the last chip's size.
    const PDFPageSize pageSize = customPageSize().value_or(m_selectedPageSize);
    // Emitted before accept, so receivers run while the sheet is still open.
    Q_EMIT exportRequested(pageSize, PdfExportNames::exportFilename(filename()));
    accept();
}

void PDFExportSettingsView::updateState()
{
    // With the custom size on no chip is marked, yet the last choice is kept, and its chip is
    // marked again when the custom size goes off.
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(!m_useCustomSize && m_chipSizes[i] == m_selectedPageSize);
    m_customFields->setVisible(m_useCustomSize);
    m_invalid->setVisible(m_useCustomSize && !customPageSize());
    m_exportButton->setEnabled(canExport());
}

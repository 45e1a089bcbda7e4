#pragma once

#include "Models/PDFPageSize.h"

#include <QDialog>
#include <QList>

#include <optional>

class KorvexStyledButton;
class KorvexTextField;
class PageSizeChip;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

/// The sheet in which the user names the PDF and picks its page size: one of four paper sizes as chips, or a custom
/// size typed in inches. It makes nothing itself: Export hands the page size and the file name (ending in ".pdf")
/// to exportRequested and closes the sheet; Cancel only closes it.
class PDFExportSettingsView : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool useCustomSize READ useCustomSize WRITE setUseCustomSize NOTIFY useCustomSizeChanged)

public:
    static constexpr int sheetWidth = 400;
    static constexpr int sheetHeight = 520;
    /// Shown under the custom fields while they do not give a size.
    static inline const QString invalidDimensionsText = QStringLiteral("Invalid dimensions (min: 1 in, max: 50 in)");

    /// The file name starts as the title without ".md" and ".txt"; the size as A4; the custom size as 8.5 × 11.
    explicit PDFExportSettingsView(const QString &documentTitle, QWidget *parent = nullptr);

    QString filename() const;
    PDFPageSize selectedPageSize() const { return m_selectedPageSize; }
    /// Selects the chip's size and turns the custom size off.
    void selectPageSize(const PDFPageSize &pageSize);
    bool useCustomSize() const { return m_useCustomSize; }
    void setUseCustomSize(bool use);
    /// The custom size in points while it is on and both sides read as 1 to 50 inches; none otherwise.
    std::optional<PDFPageSize> customPageSize() const;
    /// Whether Export may be pressed: a file name, and a valid size while the custom one is on.
    bool canExport() const;

    KorvexTextField *filenameField() const { return m_filename; }
    const QList<PageSizeChip *> &chips() const { return m_chips; }
    QCheckBox *customToggle() const { return m_customToggle; }
    QLineEdit *customWidthField() const { return m_customWidth; }
    QLineEdit *customHeightField() const { return m_customHeight; }
    QLabel *invalidDimensionsLabel() const { return m_invalid; }
    KorvexStyledButton *exportButton() const { return m_exportButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    /// Hands the chosen size and the file name to exportRequested, then closes the sheet.
    void exportPDF();

Q_SIGNALS:
    /// The user pressed Export; the file name ends in ".pdf".
    void exportRequested(const PDFPageSize &pageSize, const QString &fileName);
    void useCustomSizeChanged(bool use);

private:
    QWidget *makeHeader();
    QWidget *makeCard();
    QWidget *makeChips();
    QWidget *makeCustomSize();
    QLabel *sectionLabel(const QString &text);
    void updateState();

    PDFPageSize m_selectedPageSize = PDFPageSize::a4();
    bool m_useCustomSize = false;
    KorvexTextField *m_filename = nullptr;
    QList<PageSizeChip *> m_chips;
    QList<PDFPageSize> m_chipSizes;
    QCheckBox *m_customToggle = nullptr;
    QWidget *m_customFields = nullptr;
    QLineEdit *m_customWidth = nullptr;
    QLineEdit *m_customHeight = nullptr;
    QLabel *m_invalid = nullptr;
    KorvexStyledButton *m_exportButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

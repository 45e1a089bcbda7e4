#pragma once

#include "app/window/NavigatorTree.h"

#include <QStyledItemDelegate>

#include <optional>

/// Draws the navigator's rows: folders with their disclosure chevron, coloured folder mark and count
/// capsule, indented by level; documents with their title (wrapping) and, under a search hit, why it
/// matched; the shared groups and entries with their permission badges; the invitation row; the section
/// title and the search's progress, status and empty rows. In edit mode document rows start with a tick.
class NavigatorRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    /// How far each level of nesting moves a row's content.
    static constexpr int indentPerLevel = 24;

    /// The second line of a document row.
    struct MatchLine
    {
        /// True for the reason of a natural-language hit (after a sparkle), false for a snippet.
        bool semantic = false;
        /// "Content match:" before a snippet; empty before a reason.
        QString label;
        QString text;
    };

    explicit NavigatorRowDelegate(QObject *parent = nullptr);

    /// The line under a document's title for its match type; none for title hits and rows outside search.
    static std::optional<MatchLine> matchLine(const std::optional<SearchMatchType> &matchType);
    /// The line under a shared document's title: "3 collaborators" for the user's own, "by " and the owner
    /// for others'; none when there is nothing to say.
    static std::optional<QString> sharedSubtitle(const SharedDocumentInfo &info, bool isOwner);
    /// The part of a row that opens and closes its folder or group.
    static QRect chevronRect(const QRect &rowRect, int depth);

    /// Turns the progress row's spinner one step further.
    void advanceSpinner();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintDocument(QPainter &painter, const QStyleOptionViewItem &option, const NavigatorRow &row, bool editMode,
                       bool ticked) const;
    void paintFolder(QPainter &painter, const QStyleOptionViewItem &option, const NavigatorRow &row) const;
    void paintGroup(QPainter &painter, const QStyleOptionViewItem &option, const NavigatorRow &row) const;
    void paintSharedEntry(QPainter &painter, const QStyleOptionViewItem &option, const NavigatorRow &row) const;
    void paintInvitations(QPainter &painter, const QStyleOptionViewItem &option, const NavigatorRow &row) const;
    void paintSearchRow(QPainter &painter, const QStyleOptionViewItem &option, const NavigatorRow &row) const;
    void paintNoResults(QPainter &painter, const QStyleOptionViewItem &option) const;
    void paintSpinner(QPainter &painter, const QRect &rect, const QColor &color) const;
    int documentHeight(const QStyleOptionViewItem &option, const NavigatorRow &row, bool editMode) const;

    int m_spinnerAngle = 0;
};

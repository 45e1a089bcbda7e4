#pragma once

#include <QHashFunctions>

#include <compare>

/// A cell of the grid by row and column. Positions are put in order by row, then by column.
struct CellPosition
{
    int row = 0;
    int col = 0;

    bool operator==(const CellPosition &other) const = default;
    auto operator<=>(const CellPosition &other) const = default;
};

inline size_t qHash(const CellPosition &position, size_t seed = 0) noexcept
{
    return qHashMulti(seed, position.row, position.col);
}

/// Which part of the grid editor holds keyboard focus.
enum class FocusElement {
    /// The grid as a whole, which receives the Delete keys.
    grid,
    /// The open cell editor.
    editingCell,
};

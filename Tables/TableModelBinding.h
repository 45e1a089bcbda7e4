#pragma once

#include "Models/TableAttachmentModel.h"

#include <functional>

/// Two-way access to the table a grid edits. The table lives in the grid's host: the grid reads it through `get`
/// and writes every change back, whole, through `set`.
struct TableModelBinding
{
    std::function<TableAttachmentModel()> get;
    std::function<void(const TableAttachmentModel &)> set;
};

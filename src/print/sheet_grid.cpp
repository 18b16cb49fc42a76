/*
 * Holds a sheet's non-empty cells in one vector that set() appends to, remembering whether the
 * appends came in row-then-column order. finish() sorts and removes duplicates when that order was
 * broken, then builds a per-row index of where each row's cells start. at() uses that index for a
 * two-step binary search, falling back to a search over all cells when no index has been built.
 */
#include "print/sheet_grid.h"

#include <algorithm>

namespace orvane::print {

void SheetGrid::set(int row, int column, CellValue value) {
  if (value.kind == CellValue::Kind::Empty) return;
  if (!cells_.empty()) {
    const Entry& last = cells_.back();
    // A cell that is not strictly after the previous one (an earlier row, or the same row at an
    // equal or lower column) breaks the order; an exact repeat of a cell also clears sorted_, so
    // the duplicate is removed in sortCells.
    if (row < last.row || (row == last.row && column <= last.column)) sorted_ = false;
  }
  cells_.push_back({row, column, std::move(value)});
  indexed_ = false;
  lastRow_ = std::max(lastRow_, row);
  lastColumn_ = std::max(lastColumn_, column);
}

void SheetGrid::finish() {
  sortCells();
  rows_.clear();
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    // Records the index of each row's first cell. For cells (1,1), (1,3), (2,2) this gives rows_ =
    // {(1,0), (2,2)}.
    if (rows_.empty() || rows_.back().row != cells_[i].row) rows_.push_back({cells_[i].row, i});
  }
  indexed_ = true;
}

void SheetGrid::sortCells() {
  if (sorted_) return;
  // Stable, so that of two values for one cell the later one stays last and wins below.
  std::stable_sort(cells_.begin(), cells_.end(), [](const Entry& a, const Entry& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  std::vector<Entry> unique;
  unique.reserve(cells_.size());
  // Equal cells are adjacent after sorting, so each later one overwrites the one kept. For
  // set(2,1,"a"), set(1,1,"b"), set(2,1,"c") the order becomes (1,1 b), (2,1 a), (2,1 c), and the
  // kept (2,1) is "c".
  for (auto& e : cells_) {
    if (!unique.empty() && unique.back().row == e.row && unique.back().column == e.column)
      unique.back() = std::move(e);
    else
      unique.push_back(std::move(e));
  }
  cells_ = std::move(unique);
  sorted_ = true;
}

const CellValue& SheetGrid::at(int row, int column) const {
  static const CellValue kEmpty;
  // Finds the row first, then searches only between that row's start and the next row's start. For
  // at(1,3) with the index above, the search runs over cells 0 to 1 and finds column 3 at index 1.
  if (indexed_) {
    auto r = std::lower_bound(rows_.begin(), rows_.end(), row,
                              [](const RowStart& e, int key) { return e.row < key; });
    if (r == rows_.end() || r->row != row) return kEmpty;
    const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(r->first);
    const auto last = std::next(r) == rows_.end() ? cells_.end()
                                                  : cells_.begin() + static_cast<std::ptrdiff_t>(std::next(r)->first);
    auto c = std::lower_bound(first, last, column, [](const Entry& e, int key) { return e.column < key; });
    if (c == last || c->column != column) return kEmpty;
    return c->value;
  }
  // Without the index the lookup relies on cells_ being in row-then-column order, as it is after
  // finish() or when set() was called in order.
  auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(row, column),
                             [](const Entry& e, const std::pair<int, int>& key) {
                               return e.row != key.first ? e.row < key.first : e.column < key.second;
                             });
  if (it == cells_.end() || it->row != row || it->column != column) return kEmpty;
  return it->value;
}

}  // namespace orvane::print

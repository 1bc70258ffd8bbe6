#pragma once
// Bounded walk over every cell of a SQLite 2.1 B-tree, at any depth. Every page of a SQLite 2 B-tree
// holds whole cells (interior pages too), so every page's cells are rows.
#include "engine/v2/Sqlite2Pages.h"

#include <functional>
#include <string>

namespace varnel::v2 {

// Receives one cell; returns false to end the walk (a stop request).
using CellVisitor = std::function<bool(const PageImage& page, std::uint32_t offset, const CellHeader& header)>;
// Receives the page and the text of each damage met on the walk (a page out of range or met twice, a
// broken chain).
using DamageReporter = std::function<void(std::uint32_t page, const std::u16string& text)>;

// Visits the cells of the B-tree rooted at root in key order: a cell's left child before the cell, the
// page's right child after its last cell. Bounded: a page is entered once per walk, a cell chain stops
// at the page's capacity or a repeated offset; the walk keeps its own stack, so depth costs no recursion.
// Returns false when the visitor ended the walk.
bool WalkBtree(const Sqlite2Pages& pages, std::uint32_t root, const CellVisitor& visit,
               const DamageReporter& report);

// Number of cells in the B-tree rooted at root (same bounds as WalkBtree).
std::uint64_t CountBtreeCells(const Sqlite2Pages& pages, std::uint32_t root, const DamageReporter& report);

} // namespace varnel::v2

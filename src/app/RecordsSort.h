#pragma once
// Sorting the records list by one column, off the GUI thread: the rows are read from a snapshot of the
// packed store (no lock), compared in SQLite's order (NULL, then numbers by value, then texts, then
// blobs, texts and blobs byte by byte), and rows of equal values keep the list's own order.
#include "ui/RecordStore.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace varnel::app {

struct SortRequest
{
    std::vector<RecordStore::SharedChunk> chunks; // the rows, in decoding order
    std::size_t rows = 0;                         // sort rows [0, rows) of the chunks
    std::size_t column = 0;
    bool descending = false;
    // Rows from this one on are carved deleted rows, after the live ones in the list's own order.
    std::size_t firstDeleted = static_cast<std::size_t>(-1);
};

// <0, 0, >0 as a sorts before, with or after b in ascending order.
int ComparePackedValues(const PackedValue& a, const PackedValue& b);

// Decoding indexes of the rows in sorted order; empty when cancel was set on the way.
std::vector<std::uint32_t> SortRows(const SortRequest& request, const std::atomic<bool>& cancel);

} // namespace varnel::app

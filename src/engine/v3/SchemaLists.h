#pragma once
// Puts what the statement analysis found into the engine's typed schema: per table its name, root page,
// columns, statement texts and generated CREATE statement (and, in the engine's own lists, the shape its
// rows must have), per index word an index entry, per view and trigger its text; logs tables and
// indexes as they come.
#include "engine/v3/StatementAnalysis.h"
#include "engine/v3/VirtualTableAnalysis.h"

#include <cstdint>
#include <string>

namespace varnel {

class EngineHost;
class sqlite_ver3;

// schemaRecordIntact: the table's schema record was read as the library writes it.
template <class C>
void AppendTable(sqlite_ver3& engine, EngineHost& host, const TableAnalysis<C>& table, std::uint32_t rootPage,
                 bool schemaRecordIntact);
// A virtual table enters the table lists with its module, no root page and its argument columns.
template <class C> void AppendVirtualTable(sqlite_ver3& engine, EngineHost& host, const VirtualTableAnalysis<C>& table);
template <class C>
void AppendIndex(sqlite_ver3& engine, EngineHost& host, const IndexAnalysis<C>& index, bool unique);
// View and trigger texts from their keyword to the end of the schema text.
template <class C> void AppendView(sqlite_ver3& engine, std::basic_string<C> text);
template <class C> void AppendTrigger(sqlite_ver3& engine, std::basic_string<C> text);

} // namespace varnel

#pragma once
// Texts the record recovery shows or logs. A box text is shown once per preview or save (the host's
// ReportOnce); its repeats go to the log followed by the page they concern.
#include "platform/TextConvert.h"

#include <cstdint>
#include <string>

namespace varnel::v3 {

inline constexpr char16_t kMsgFileCorrupted[] = u"File is corrupted";
inline constexpr char16_t kMsgCellContentCorruption[] = u"Corruption in file Cell content area";
inline constexpr char16_t kMsgErrorInReading[] = u"Error in reading";

inline std::u16string PageDetail(std::uint64_t page)
{
    return u" (page " + ToU16(static_cast<unsigned long long>(page)) + u")";
}

inline std::u16string PageCellText(std::uint64_t page, std::size_t cell)
{
    return u"page " + ToU16(static_cast<unsigned long long>(page)) + u", cell " +
           ToU16(static_cast<unsigned long long>(cell + 1));
}

inline std::u16string NotATablePageLine(std::uint64_t page)
{
    return u"Page " + ToU16(static_cast<unsigned long long>(page)) + u" is not a table page; it was skipped";
}

inline std::u16string PageRevisitedLine(std::uint64_t page)
{
    return u"Page " + ToU16(static_cast<unsigned long long>(page)) +
           u" was already read on this walk; it was skipped";
}

inline std::u16string DamagedCellLine(std::uint64_t page, std::size_t cell)
{
    return u"Damaged cell skipped: " + PageCellText(page, cell);
}

inline std::u16string RowCutShortLine(std::uint64_t page, std::size_t cell, int values)
{
    return u"Damaged record kept up to its value " + ToU16(values) + u": " + PageCellText(page, cell);
}

inline std::u16string HeaderlessPageLine(std::uint64_t page, std::size_t cells)
{
    return u"Page " + ToU16(static_cast<unsigned long long>(page)) + u" has lost its B-tree header: " +
           ToU16(static_cast<unsigned long long>(cells)) + u" intact cells found on it are read";
}

inline std::u16string RepeatedKeysLine(std::size_t rows)
{
    return ToU16(static_cast<unsigned long long>(rows)) +
           u" rows outside their page's key range repeat row ids already read (a page copied over another); "
           u"they were left out";
}

inline std::u16string RowsOutsideKeyRangeLine(std::uint64_t page, std::size_t rows)
{
    return u"Page " + ToU16(static_cast<unsigned long long>(page)) + u": " +
           ToU16(static_cast<unsigned long long>(rows)) +
           u" rows carry keys outside the range of their parent page; they are written after the others";
}

inline std::u16string PageDoesNotFitLine(std::uint64_t page, const std::u16string& table)
{
    return u"Page " + ToU16(static_cast<unsigned long long>(page)) + u" holds rows that do not fit table " + table +
           u"; it was skipped";
}

inline std::u16string RowsDoNotFitLine(std::uint64_t page, std::size_t rows, const std::u16string& table)
{
    return u"Page " + ToU16(static_cast<unsigned long long>(page)) + u": " + ToU16(static_cast<unsigned long long>(rows)) +
           u" damaged rows do not fit table " + table + u"; they were left out";
}

// Most rows of a page must fit its table for the page to be the table's own: a page of another tree
// fits rarely, one damaged record on a sound page must not cost the page's other rows.
inline bool PageIsTheTablesOwn(std::size_t fittingRows, std::size_t rows) { return fittingRows * 2 >= rows; }

// A damaged child pointer of table's tree leads to a page of another tree.
inline std::u16string ForeignPageLine(std::uint64_t page, const std::u16string& table)
{
    return u"Page " + ToU16(static_cast<unsigned long long>(page)) + u" belongs to another tree: table " + table +
           u" does not read it";
}

} // namespace varnel::v3

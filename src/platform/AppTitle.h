#pragma once
// The application title: the caption of the main window and of every message box.

namespace varnel {

inline constexpr char16_t kAppTitle[] = u"VarnelTools SQLite Database Recovery v2.0";

} // namespace varnel

#pragma once
// SQLite 2.1 recovery engine.
#include "engine/sqlite_base.h"

namespace varnel {

class sqlite_ver2 : public sqlite_base
{
public:
    sqlite_ver2() = default;
    ~sqlite_ver2() override = default;

    std::u16string MapColumnType(std::u16string type) override;
    bool IsKnownColumnType(std::u16string type) override;
    std::u16string CleanColumnName(std::u16string name) override;
};

} // namespace varnel

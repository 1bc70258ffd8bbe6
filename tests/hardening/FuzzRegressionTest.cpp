// Replays every input the fuzz targets once failed on (fuzz/regressions/<target>/): each must now run
// through its stage of the headless process and end without a fault.
#include "support/FileBytes.h"
#include "support/RecoveryDrivers.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace varnel::test;

TEST(FuzzRegressions, EveryKeptInputEndsNormally)
{
    namespace fs = std::filesystem;
    const fs::path root = VARNEL_FUZZ_REGRESSIONS_DIR;
    ASSERT_TRUE(fs::is_directory(root));
    for (const fs::directory_entry& folder : fs::directory_iterator(root))
    {
        if (!folder.is_directory())
            continue;
        FuzzStage stage{};
        ASSERT_TRUE(FuzzStageByName(folder.path().filename().string(), stage)) << folder.path();
        for (const fs::directory_entry& input : fs::directory_iterator(folder))
        {
            SCOPED_TRACE(input.path().string());
            const std::string bytes = ReadFileBytes(input.path().string());
            const RecoveryOutcome outcome =
                RunFuzzStage(stage, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            EXPECT_FALSE(outcome.faulted);
        }
    }
}

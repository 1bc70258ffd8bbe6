// One libFuzzer target: the input bytes run through one stage of the headless process
// (VARNEL_FUZZ_STAGE names it). An exception that escapes a worker is a finding like a crash.
#include "support/RecoveryDrivers.h"

#include <cstdio>
#include <cstdlib>

using namespace varnel::test;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzStage stage = [] {
        FuzzStage s{};
        if (!FuzzStageByName(VARNEL_FUZZ_STAGE, s))
            std::abort();
        return s;
    }();
    if (RunFuzzStage(stage, data, size).faulted)
    {
        std::fprintf(stderr, "fuzz: a worker ended with an unexpected error\n");
        std::abort();
    }
    return 0;
}

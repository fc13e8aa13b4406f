/*
 * Passes each libFuzzer input unchanged to the sparse-file AVI reader harness.
 */
#include "fuzz/harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvimo::fuzz::run_avi_reader_sparse(data, size);
    return 0;
}

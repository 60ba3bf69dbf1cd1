/*
 * Feeds each libFuzzer input to the compound-document check; refused input is normal.
 */
#include "CfbFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  xlsfuzz::RunCompoundDocument(data, size);
  return 0;
}

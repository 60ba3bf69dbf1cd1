/*
 * Runs one workbook read per fuzzer input and returns StopOnFinding's result.
 */
#include "XlsFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return xlsfuzz::StopOnFinding(xlsfuzz::RunWorkbookRead(data, size));
}

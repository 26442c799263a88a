// The fuzz targets: each takes one input and returns 0. A broken promise of
// the code under test (beyond a crash or a sanitizer report) aborts through
// FuzzCheck. The libFuzzer programs and the regression test call the same
// functions.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzLinkReply(const uint8_t* data, size_t size);
int FuzzDbfRead(const uint8_t* data, size_t size);
int FuzzProfileText(const uint8_t* data, size_t size);
int FuzzReportPeriod(const uint8_t* data, size_t size);
int FuzzTcpEndpoint(const uint8_t* data, size_t size);
int FuzzPublishQueue(const uint8_t* data, size_t size);
int FuzzNumberText(const uint8_t* data, size_t size);

// Aborts with the failed condition, so that the fuzzer keeps the input.
void FuzzCheck(bool condition, const char* what);

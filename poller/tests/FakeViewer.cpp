// A stand-in viewer library: _ShowView counts its calls, and the test reads
// the count through ShowViewCalls.
extern "C" {
__attribute__((visibility("default"))) int ShowViewCalls = 0;
__attribute__((visibility("default"))) void _ShowView() { ++ShowViewCalls; }
}

#pragma once
// Test seam of the archive layer. Not for production code.
namespace plat::sevenzip {

// Whether the handler is told to decode on the calling thread (default true).
// Off, a multi-block archive makes the library call back on its own threads,
// which the layer refuses: tests use it to show their fixture would notice.
void SetDecodeOnCallingThread(bool on);

}  // namespace plat::sevenzip

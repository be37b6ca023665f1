#pragma once
// SIGTERM and SIGINT as a readable descriptor, so shutdown runs on the main thread.

namespace vok {

// Blocks both signals for this thread and every thread started after it, and ignores
// SIGPIPE. Call before any thread starts. Returns the signalfd, or -1.
int takeTerminationSignals();

// Reads one pending signal off the descriptor.
void consumeSignal(int signalFd);

}  // namespace vok

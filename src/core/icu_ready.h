#pragma once
// ICU sets up its shared data lazily behind atomics that race detectors cannot
// see into. Every ICU user calls this first: one thread does that set-up behind
// a C++ static, which orders it before any other thread's use.

namespace vok {

void prepareIcu();

}  // namespace vok

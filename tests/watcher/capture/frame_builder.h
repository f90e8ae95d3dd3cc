// The frame builders moved to the test support, where the demo capture's
// tool finds them too; the capture tests keep including them from here.
#ifndef TESSA_TESTS_WATCHER_CAPTURE_FRAME_BUILDER_H
#define TESSA_TESTS_WATCHER_CAPTURE_FRAME_BUILDER_H

#include "support/frame_builder.h"

#endif  // TESSA_TESTS_WATCHER_CAPTURE_FRAME_BUILDER_H

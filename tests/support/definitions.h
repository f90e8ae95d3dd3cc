// The action definitions the library ships, read once for the tests.
#ifndef TESSA_TESTS_SUPPORT_DEFINITIONS_H
#define TESSA_TESTS_SUPPORT_DEFINITIONS_H

#include "engine/actions/w3g_action_detectors.h"

namespace tessa::test {

/// The list read from data/ini/w3g_actions.txt of this source tree.
engine::TactionDetectorList& shippedActionDefinitions();

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_DEFINITIONS_H

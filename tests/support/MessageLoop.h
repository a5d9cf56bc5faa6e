#pragma once
#include <functional>

// The message loop of the tests' main thread, which is JUCE's message thread there.

// Runs the loop until condition holds. False when it still does not hold after a limit far
// beyond any wait of the code under test, so that a hang fails the test instead of stopping
// the run.
bool pumpUntil(const std::function<bool()>& condition);
// Runs the loop until every message posted so far has run (messages run in the order posted).
bool runPostedMessages();

/*
 * Runs the second briefing program through the shared screen runner.
 */
#include "briefing/intros.h"
#include "screens/run.h"

int main() { return screens::run(briefing::intro2); }

/*
 * Runs the ending program through the shared screen runner.
 */
#include "ending/ending.h"
#include "screens/run.h"

int main() { return screens::run(ending::program); }

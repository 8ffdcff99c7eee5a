/*
 * Runs the lobby program through the shared screen runner.
 */
#include "lobby/lobby.h"
#include "screens/run.h"

int main() { return screens::run(lobby::program); }

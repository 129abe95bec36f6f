#pragma once
// The start-up sequence of the station, from the command line to the hand-over
// to the input set-up.

namespace talo {
struct Talo;
}

namespace talo::program {

// Runs start-up: help screen, traps, graphics probe, date check, defaults,
// skeleton file, options file, "TALO Started", start-up checks, then hands over
// to the input set-up. Never returns: every way on ends the program.
[[noreturn]] void RunStartup(Talo& talo);

}  // namespace talo::program

// Pauses of the GUI thread that keep the window alive: the pause runs its
// full length while pending events are processed, so received data, timers
// and the user's input are handled during it.
#pragma once

// Processes events until `ms` milliseconds have passed.
void PauseProcessingEvents(int ms);

#pragma once
// One instance of the program at a time.

// True when another instance holds the single-instance mutex. Otherwise this instance holds it
// for the rest of the process.
bool AlreadyRunning();
// True when the caller shall wait 2000 ms before taking the mutex: this start is a restart, or
// another instance's main window exists.
bool CheckRestart(const char* mutexName);

#pragma once
// One instance of the program at a time.

// True when another instance holds the single-instance mutex or the lock file Kx24UDCvt.lock in
// the program folder (the working folder at start). Otherwise this instance holds both for the
// rest of the process. Called before the log or any setting is written, so a refused start
// changes nothing.
// restartRequested: the command line asks for a restart.
bool AlreadyRunning(bool restartRequested);
// True when the caller shall wait 2000 ms before taking the mutex: this start is a restart, or
// another instance's main window exists.
bool CheckRestart(const char* mutexName, bool restartRequested);

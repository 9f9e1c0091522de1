#pragma once
// The program's globals back to what a fresh process holds: the managers deleted, the modes and
// flags cleared. The fixtures' destructors call it, so that no test leaves a mode or a manager to
// the next one.
void ResetProgramGlobals();

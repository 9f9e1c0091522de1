#pragma once
// The windowed program, built as a module that the program loads only when it runs with windows:
// a headless station never maps the widget toolkit, its fonts or the X libraries.

// The module's one entry point, bound by this name: runs the program with its main window and
// returns the exit code.
extern "C" int Kx24RunWindowedProgram(int argc, char** argv);
inline constexpr const char* kWindowedProgramEntry = "Kx24RunWindowedProgram";
inline constexpr const char* kWindowedProgramModule = "Kx24UDCvtWindows.so";
